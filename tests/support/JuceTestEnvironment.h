#pragma once

#include "support/TemporaryFolder.h"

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

// Runs the message loop until the predicate holds or the time runs out. True when it held.
bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs);

// Runs the message loop for a while, delivering timers and posted calls.
void pumpMessages (int milliseconds);

// Runs the message loop until every call posted before this one has run (bounded to 10 s). True when it got there.
bool deliverPostedCalls();
} // namespace TestSupport
