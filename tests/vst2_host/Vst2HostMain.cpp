#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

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

// Like many hosts, this one ends on any X error: the plug-in must cause none, also on an X server without
// a window manager (bare Xvfb).
int exitOnXError (Display* display, XErrorEvent* event)
{
    char text[128] {};
    XGetErrorText (display, event->error_code, text, sizeof (text));
    std::fprintf (stderr, "X error: %s (request %d.%d, value %lu): ending the host\n", text,
                  (int) event->request_code, (int) event->minor_code, event->resourceid);
    std::fflush (stderr);
    std::_Exit (3);
}
} // namespace

int main (int argc, char** argv)
{
    // The plug-in runs its own message thread with its own display connection.
    XInitThreads();
    XSetErrorHandler (exitOnXError);

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
