#pragma once

#include <juce_core/juce_core.h>

// What the update check looks for: the page searched for the installer link, the beginning of the
// installer's file name, and the sub-folder (under "Kovarin Audio" in the user's data folder) that holds its
// two files. The maker's host is the build setting MORVEX_VENDOR_HOST.
struct UpdateTarget
{
    juce::String url;
    juce::String filePrefix;
    juce::String folderName;

    // "https://<host>/en-US/Morvex", "Morvex_", "MORVEX".
    static UpdateTarget fromBuildSettings();

    // "https://<host>": the root that download links are appended to.
    static juce::String siteRoot();

    // The host without a leading "www.", as the user knows the maker.
    static juce::String domain();
};
