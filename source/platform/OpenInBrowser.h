#pragma once

#include <JuceHeader.h>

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
} // namespace Platform
