#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace TestSupport
{
// Brings the framework up for the whole test binary (message manager on the main thread).
class JuceTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    juce::File documents;
    juce::File config;
    juce::File data;
};

// Makes a new, empty folder in the temporary folder whose name starts with prefix, or nothing when it cannot.
// Choosing a free name and creating it happen at once: test programs that ctest starts side by side never get
// the same folder. Any thread.
std::optional<juce::File> makeTemporaryFolder (const juce::String& prefix);

// Runs the message loop until the predicate holds or the time runs out. True when it held.
bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs);

// Runs the message loop for a while, delivering timers and posted calls.
void pumpMessages (int milliseconds);

// Runs the message loop until every call posted before this one has run (bounded to 10 s). True when it got there.
bool deliverPostedCalls();
} // namespace TestSupport
