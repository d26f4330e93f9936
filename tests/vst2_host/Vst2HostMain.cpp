#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "support/RunAllTests.h"
#include "support/X11TestTools.h"

#include <X11/Xlib.h>

namespace
{
// Brings the framework up for the whole binary; gtest_discover_tests-style runs must not touch it statically.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace

int main (int argc, char** argv)
{
    // The plug-in runs its own message thread with its own display connection.
    XInitThreads();
    // Like many hosts, this one ends on any X error: the plug-in must cause none, also on an X server without
    // a window manager (bare Xvfb).
    X11TestTools::exitOnAnyXError();

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return TestSupport::runAllTests();
}
