#pragma once

#include <JuceHeader.h>

#include "core/DetachedJobs.h"
#include "gui/UpdateGates.h"
#include "gui/UpdateTarget.h"
#include "platform/OpenInBrowser.h"

#include <memory>

// The update check. The editor makes one per opening and calls checkForUpdateInBackground() at once: at most
// once a local calendar day, and not while the user has put the offer off (30 days after "Cancel"), the
// maker's page is read on a thread of its own and a newer installer is offered in a message window. The
// device menu's "Check for available Updates" calls ManuelUpdate(), which always says what it found.
//
//     callHome = std::make_unique<CallHome> ("2.2.0", UpdateTarget::fromBuildSettings());
//     callHome->checkForUpdateInBackground();
//
// The background request belongs to the process-wide DetachedJobs, not to this object: it may finish (and
// offer) after the editor has gone, and is ended before the library can be unloaded.
class CallHome
{
public:
    // What the check reaches outside itself: the system's for the program, stand-ins in tests.
    struct Environment
    {
        juce::File dataFolder; // the user's data folder; the files lie in "Kovarin Audio"/folderName below it
        UpdateGates::Clock clock;
        Platform::BrowserLauncher openInBrowser;

        static Environment system();
    };

    CallHome (juce::String currentVersion, UpdateTarget target);
    CallHome (juce::String currentVersion, UpdateTarget target, Environment environment);
    ~CallHome();

    // Message thread. The automatic check: passes the two gates (their files are read and written here),
    // then returns at once; a newer version is offered later on the message thread.
    void checkForUpdateInBackground();

    // Message thread; blocks until the page has been read or the connection has failed (connection time-out
    // 10 s). Opens one window: the offer, "Software Update", "Update check failed" or "Server is
    // unavailable". The argument has no effect and the result is always 1.
    int ManuelUpdate (bool);

    // The update folder, "Kovarin Audio"/folderName in the data folder; none when that is unknown.
    juce::File getUpdateFolder() const;

private:
    juce::String currentVersion;
    UpdateTarget target;
    Environment environment;
    std::shared_ptr<KOV::DetachedJobs> jobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CallHome)
};
