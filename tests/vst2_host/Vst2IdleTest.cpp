// The plug-in as the least host of the 2.x interface runs it: loaded by hand, its editor closed or opened in a
// window of the host's, events driven by effEditIdle only while the editor is open. While it idles, its message
// thread sleeps; the framework's own looks for work every millisecond.
#include "support/ThreadWakeUps.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace
{
using namespace std::chrono_literals;

constexpr const char* hostThreadName = "vst2 idle host";

t_fstPtrInt hostCallback (AEffect*, int opcode, int, t_fstPtrInt, void*, float)
{
    switch (opcode)
    {
        case audioMasterVersion: return 2400;
        case audioMasterGetSampleRate: return 48000;
        case audioMasterGetBlockSize: return 256;
        default: return 0;
    }
}

// Voluntary and forced context switches of the threads that carry the host thread's name, this one aside: the
// plug-in's message thread is made by the first call into the plug-in and keeps the name it inherits, the
// framework's name for it being too long for the system.
long switchesOfInheritingThreads()
{
    return TestSupport::totalContextSwitchesOfThreadsNamed (hostThreadName);
}

class Vst2Idle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::pthread_setname_np (::pthread_self(), hostThreadName);
        handle = ::dlopen (MORVEX_VST2_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << ::dlerror();
        auto entry = reinterpret_cast<AEffect* (*) (audioMasterCallback)> (::dlsym (handle, "VSTPluginMain"));
        ASSERT_NE (entry, nullptr);
        effect = entry (hostCallback);
        ASSERT_NE (effect, nullptr);
        dispatch (effOpen);
        dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch (effSetBlockSize, 0, 256);
        dispatch (effMainsChanged, 0, 1);
    }

    void TearDown() override
    {
        if (effect != nullptr)
        {
            dispatch (effMainsChanged, 0, 0);
            dispatch (effClose);
        }
        // Left loaded, as hosts leave plug-ins they have run.
    }

    t_fstPtrInt dispatch (int opcode, int index = 0, t_fstPtrInt value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    // How often the plug-in's message thread woke up in a second of idling.
    static long wakeUpsInASecond()
    {
        const auto before = switchesOfInheritingThreads();
        std::this_thread::sleep_for (1s);
        return switchesOfInheritingThreads() - before;
    }

    void* handle = nullptr;
    AEffect* effect = nullptr;
};
} // namespace

// A millisecond's look for work is a thousand wake-ups a second; what is left is the framework's timers, a few.
TEST_F (Vst2Idle, TheMessageThreadSleepsWhileNothingHappens)
{
    std::this_thread::sleep_for (1s); // what the start-up posted
    EXPECT_LT (wakeUpsInASecond(), 100);
}

// While its editor is open the host drives events; once it is closed, the plug-in's thread sleeps again.
TEST_F (Vst2Idle, TheMessageThreadSleepsAgainAfterTheEditorClosed)
{
    auto* display = ::XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto window = ::XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 600, 0, 0, 0);
    ::XMapWindow (display, window);
    ::XFlush (display);

    ASSERT_EQ (dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (window)), 1);
    for (int i = 0; i < 50; ++i)
    {
        dispatch (effEditIdle);
        std::this_thread::sleep_for (20ms);
    }
    dispatch (effEditClose);
    ::XDestroyWindow (display, window);
    ::XCloseDisplay (display);

    std::this_thread::sleep_for (1500ms); // the editor's leftovers, and the next look on the plug-in's own tick
    EXPECT_LT (wakeUpsInASecond(), 100);
}
