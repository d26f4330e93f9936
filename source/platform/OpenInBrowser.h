#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace Platform
{
// Opens an http or https address in the user's default web browser through xdg-open (else Debian's
// x-www-browser), started with an argument vector (no shell reads the address), detached from this process and without its open files.
// Any other scheme, or an address with white space, control characters or quotes, is refused.
// Any thread; does not wait for the browser (only for an intermediate process that exits at once).
juce::Result openInBrowser (const juce::URL& url);

// Something that opens an address in a browser: openInBrowser, or a stand-in that records it.
using BrowserLauncher = std::function<juce::Result (const juce::URL&)>;

// Opens a folder in the user's file manager: xdg-open with the folder's absolute path as its one argument, the
// same way. Anything but an existing folder is refused. Any thread; does not wait for the file manager.
juce::Result revealInFileManager (const juce::File& folder);
} // namespace Platform
