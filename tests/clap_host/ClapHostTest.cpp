// Loads the built Morvexv2.clap as a host does and checks what a host sees of it.
#include "ChunkedStream.h"
#include "DeviceSimulator.h"
#include "support/EventQueue.h"
#include "support/PluginLibrary.h"
#include "RealtimeWatch.h"
#include "support/TestHost.h"
#include "support/WaitFor.h"
#include "support/X11TestWindow.h"
#include "support/X11TestTools.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>

#include <gtest/gtest.h>

#include "support/NetworkSandbox.h"
#include "support/RunAllTests.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace ClapTest;
using namespace std::chrono_literals;
using TestSupport::waitFor;

// The built plug-in, or another copy of it (an installed one) named by MORVEX_CLAP_FILE.
const char* pluginFile()
{
    const char* other = std::getenv ("MORVEX_CLAP_FILE");
    return other != nullptr && *other != 0 ? other : MORVEX_CLAP_FILE;
}

PluginLibrary* library = nullptr;

class LibraryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        library = new PluginLibrary (pluginFile());
        ASSERT_TRUE (library->isOpen()) << library->error();
    }

    void TearDown() override
    {
        // Every instance is gone by now: the file must unload cleanly, as hosts unload it after a scan.
        EXPECT_TRUE (library->close());
        delete library;
        library = nullptr;
    }
};

// process(), start_processing() and stop_processing() belong to the audio thread.
template <typename Fn>
void onAudioThread (Fn&& fn)
{
    std::thread audio (std::forward<Fn> (fn));
    audio.join();
}

class Instance
{
public:
    explicit Instance (TestHost& h) : host (h)
    {
        plugin = library->factory()->create_plugin (library->factory(), host.get(), MORVEX_CLAP_ID);
        if (plugin == nullptr)
            return;
        initialised = plugin->init (plugin);
        if (! initialised)
            return;

        params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
        state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
        audioPorts = extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
        latency = extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
        gui = extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        timer = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
    }

    ~Instance()
    {
        if (plugin == nullptr)
            return;
        if (processing)
            onAudioThread ([this] { plugin->stop_processing (plugin); });
        if (active)
            plugin->deactivate (plugin);
        plugin->destroy (plugin);
    }

    bool ok() const { return plugin != nullptr && initialised; }

    template <typename T>
    const T* extension (const char* id) const
    {
        return static_cast<const T*> (plugin->get_extension (plugin, id));
    }

    double value (clap_id id) const
    {
        double v = -1.0;
        EXPECT_TRUE (params->get_value (plugin, id, &v)) << "id " << id;
        return v;
    }

    bool activate (uint32_t maxFrames)
    {
        active = plugin->activate (plugin, 48000.0, 1, maxFrames);
        if (active)
            onAudioThread ([this] { processing = plugin->start_processing (plugin); });
        return active && processing;
    }

    void flush (EventQueue& events) { params->flush (plugin, events.in(), events.out()); }

    // What a host's main loop does: call on_main_thread once for the requests made since the last time.
    bool serviceCallbacks()
    {
        const auto requested = host.callbackRequests.load();
        if (requested == callbacksServiced)
            return false;
        callbacksServiced = requested;
        plugin->on_main_thread (plugin);
        return true;
    }

    bool deactivate()
    {
        if (processing)
            onAudioThread ([this] { plugin->stop_processing (plugin); });
        processing = false;
        if (active)
            plugin->deactivate (plugin);
        const auto wasActive = active;
        active = false;
        return wasActive;
    }

    bool save (ChunkedStream& stream) { return state->save (plugin, stream.out()); }
    bool load (ChunkedStream& stream) { return state->load (plugin, stream.in()); }

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timer = nullptr;

private:
    TestHost& host;
    int callbacksServiced = 0;
    bool initialised = false, active = false, processing = false;
};

// A stereo block with separate input and output buffers, or one shared buffer for in-place processing.
struct StereoBlock
{
    StereoBlock (uint32_t frames, bool inPlace)
        : inputs (2, std::vector<float> (frames)), outputs (2, std::vector<float> (frames, 99.0f))
    {
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < frames; ++i)
                inputs[ch][i] = std::sin (0.01f * (float) i * (float) (ch + 1)) * 0.5f + (float) ch * 0.25f;

        for (size_t ch = 0; ch < 2; ++ch)
        {
            inPtrs[ch] = inputs[ch].data();
            outPtrs[ch] = inPlace ? inputs[ch].data() : outputs[ch].data();
        }
        expected = inputs;

        in.data32 = inPtrs;
        in.channel_count = 2;
        out.data32 = outPtrs;
        out.channel_count = 2;
        out.constant_mask = 3;
    }

    std::vector<std::vector<float>> inputs, outputs, expected;
    float* inPtrs[2] {};
    float* outPtrs[2] {};
    clap_audio_buffer_t in {};
    clap_audio_buffer_t out {};
};

// What the plug-in did on the audio thread inside process() (or flush()), seen by a RealtimeWatch.
struct AudioThreadCost
{
    int allocations = -1;
    int locks = -1;
    int threadStarts = -1;

    static AudioThreadCost of (const RealtimeWatch& watch) { return { watch.allocations(), watch.locks(), watch.threadStarts() }; }
};

// One process() call on the calling thread.
clap_process_status processHere (Instance& instance, StereoBlock& block, EventQueue& events, uint32_t frames)
{
    clap_process_t process {};
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_inputs = &block.in;
    process.audio_outputs = &block.out;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = events.in();
    process.out_events = events.out();
    return instance.plugin->process (instance.plugin, &process);
}

clap_process_status runProcess (Instance& instance, StereoBlock& block, EventQueue& events, uint32_t frames,
                                AudioThreadCost* cost = nullptr)
{
    clap_process_status status = CLAP_PROCESS_ERROR;
    onAudioThread ([&]
    {
        if (cost == nullptr)
        {
            status = processHere (instance, block, events, frames);
            return;
        }
        const RealtimeWatch watch;
        status = processHere (instance, block, events, frames);
        *cost = AudioThreadCost::of (watch);
    });
    return status;
}

struct ParamRow
{
    clap_id id;
    const char* name;
    double max;
    bool stepped;
};

// The front panel in host order: nine knobs (0..255), then four switches.
const ParamRow frontPanel[] = {
    { 1, "Low Boost", 255.0, false }, { 3, "Low Freq", 255.0, false },  { 5, "High Freq", 255.0, false },
    { 7, "Hi Boost", 255.0, false },  { 9, "Output", 255.0, false },    { 2, "Threshold", 255.0, false },
    { 4, "Attack", 255.0, false },    { 6, "Release", 255.0, false },   { 8, "Ratio", 255.0, false },
    { 0, "Bypass", 1.0, true },       { 10, "60 Hz", 1.0, true },       { 11, "120 Hz", 1.0, true },
    { 12, "Routing", 1.0, true },
};

//==============================================================================
TEST (ClapEntry, ExportsEntryAndOneFactory)
{
    const auto* entry = library->entry();
    ASSERT_NE (entry, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (entry->clap_version));
    EXPECT_EQ (entry->get_factory ("no.such.factory"), nullptr);

    const auto* factory = library->factory();
    ASSERT_NE (factory, nullptr);
    EXPECT_EQ (factory->get_plugin_count (factory), 1u);
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);

    // init may be called again by scanners; it stays cheap and succeeds.
    EXPECT_TRUE (entry->init (pluginFile()));
    entry->deinit();
}

TEST (ClapEntry, DescriptorCarriesTheProductIdentity)
{
    const auto* d = library->factory()->get_plugin_descriptor (library->factory(), 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, MORVEX_CLAP_ID);
    EXPECT_STREQ (d->name, "Morvexv2");
    EXPECT_STREQ (d->vendor, "Kovarin");
    EXPECT_STREQ (d->url, "");
    EXPECT_STREQ (d->manual_url, "");
    EXPECT_STREQ (d->support_url, "");
    EXPECT_STREQ (d->version, MORVEX_VERSION);
    EXPECT_STREQ (d->description, "A remote Control for Morva Audio Compressors by Kovarin Audio");

    ASSERT_NE (d->features, nullptr);
    ASSERT_NE (d->features[0], nullptr);
    EXPECT_STREQ (d->features[0], "audio-effect");
    EXPECT_EQ (d->features[1], nullptr);
}

TEST (ClapEntry, RefusesUnknownIdsAndIncompatibleHosts)
{
    TestHost host;
    const auto* factory = library->factory();
    EXPECT_EQ (factory->create_plugin (factory, host.get(), "com.example.other"), nullptr);
    EXPECT_EQ (factory->create_plugin (factory, host.get(), nullptr), nullptr);

    host.setVersion ({ 0, 9, 0 });
    EXPECT_EQ (factory->create_plugin (factory, host.get(), MORVEX_CLAP_ID), nullptr);
}

//==============================================================================
class ClapPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instance = std::make_unique<Instance> (host);
        ASSERT_TRUE (instance->ok());
    }

    void TearDown() override
    {
        instance.reset();
        EXPECT_EQ (host.wrongThreadCalls.load(), 0);
    }

    TestHost host;
    std::unique_ptr<Instance> instance;
};

TEST_F (ClapPlugin, OffersTheExpectedExtensions)
{
    EXPECT_NE (instance->params, nullptr);
    EXPECT_NE (instance->state, nullptr);
    EXPECT_NE (instance->audioPorts, nullptr);
    EXPECT_NE (instance->latency, nullptr);
    EXPECT_NE (instance->gui, nullptr);
    EXPECT_NE (instance->timer, nullptr);
    EXPECT_EQ (instance->extension<void> (CLAP_EXT_NOTE_PORTS), nullptr);
    EXPECT_EQ (instance->extension<void> ("clap.unknown"), nullptr);
}

TEST_F (ClapPlugin, HasOneStereoInputAndOutputAndNoLatency)
{
    const auto* ports = instance->audioPorts;
    for (const bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        ASSERT_EQ (ports->count (instance->plugin, isInput), 1u);

        clap_audio_port_info_t info {};
        ASSERT_TRUE (ports->get (instance->plugin, 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_TRUE (info.flags & CLAP_AUDIO_PORT_IS_MAIN);
        ASSERT_NE (info.port_type, nullptr);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_STREQ (info.name, isInput ? "Input" : "Output");
        EXPECT_FALSE (ports->get (instance->plugin, 1, isInput, &info));
    }

    EXPECT_EQ (instance->latency->get (instance->plugin), 0u);
}

TEST_F (ClapPlugin, ListsTheThirteenFrontPanelParameters)
{
    const auto* params = instance->params;
    ASSERT_EQ (params->count (instance->plugin), 13u);

    for (uint32_t i = 0; i < 13; ++i)
    {
        const auto& row = frontPanel[i];
        SCOPED_TRACE (row.name);

        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (instance->plugin, i, &info));
        EXPECT_EQ (info.id, row.id);
        EXPECT_STREQ (info.name, row.name);
        EXPECT_DOUBLE_EQ (info.min_value, 0.0);
        EXPECT_DOUBLE_EQ (info.max_value, row.max);
        EXPECT_DOUBLE_EQ (info.default_value, 0.0);
        EXPECT_TRUE (info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, row.stepped);
        EXPECT_FALSE (info.flags & (CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_READONLY | CLAP_PARAM_IS_HIDDEN));
        EXPECT_DOUBLE_EQ (instance->value (row.id), 0.0);
    }

    clap_param_info_t info {};
    EXPECT_FALSE (params->get_info (instance->plugin, 13, &info));
    double v = 0.0;
    EXPECT_FALSE (params->get_value (instance->plugin, 13, &v)); // the brightness position is no parameter
}

TEST_F (ClapPlugin, ConvertsValuesToTextAndBack)
{
    const auto* params = instance->params;
    char text[256] {};

    ASSERT_TRUE (params->value_to_text (instance->plugin, 9, 127.5, text, sizeof (text)));
    EXPECT_NE (std::string (text).find ("127.5"), std::string::npos) << text;

    double v = 0.0;
    ASSERT_TRUE (params->text_to_value (instance->plugin, 9, "200.25", &v));
    EXPECT_NEAR (v, 200.25, 1e-3);

    ASSERT_TRUE (params->value_to_text (instance->plugin, 0, 1.0, text, sizeof (text)));
    const std::string on = text;
    ASSERT_TRUE (params->value_to_text (instance->plugin, 0, 0.0, text, sizeof (text)));
    EXPECT_NE (on, std::string (text));
    ASSERT_TRUE (params->text_to_value (instance->plugin, 0, on.c_str(), &v));
    EXPECT_DOUBLE_EQ (v, 1.0);

    // A tiny display buffer is filled, terminated and not overrun.
    char tiny[4] = { 'x', 'x', 'x', 'x' };
    ASSERT_TRUE (params->value_to_text (instance->plugin, 9, 127.5, tiny, 3));
    EXPECT_EQ (tiny[3], 'x');
    EXPECT_LT (std::strlen (tiny), 3u);

    EXPECT_FALSE (params->value_to_text (instance->plugin, 77, 1.0, text, sizeof (text)));
    EXPECT_FALSE (params->text_to_value (instance->plugin, 77, "1", &v));
}

TEST_F (ClapPlugin, PassesAudioThroughUnchanged)
{
    ASSERT_TRUE (instance->activate (256));

    for (const bool inPlace : { false, true })
    {
        for (const uint32_t frames : { 256u, 100u, 1u })
        {
            SCOPED_TRACE (std::string (inPlace ? "in place, " : "separate, ") + std::to_string (frames));
            StereoBlock block (frames, inPlace);
            EventQueue events;
            EXPECT_EQ (runProcess (*instance, block, events, frames), CLAP_PROCESS_CONTINUE);

            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < frames; ++i)
                    ASSERT_EQ (block.outPtrs[ch][i], block.expected[ch][i]) << "channel " << ch << " frame " << i;
            EXPECT_EQ (block.out.constant_mask, 0u);
        }
    }
}

TEST_F (ClapPlugin, HostParameterEventsReachTheProcessorWithoutEcho)
{
    ASSERT_TRUE (instance->activate (64));

    EventQueue events;
    events.addGesture (3, true);
    events.addParamValue (3, 200.25);
    events.addGesture (3, false);
    events.addParamValue (0, 1.0);
    events.addParamValue (12, 1.0);
    events.addParamValue (5, 1000.0);   // beyond the range: clamped
    events.addParamValue (999, 1.0);    // unknown id: ignored
    events.addParamValue (7, 50.0, 1);  // another event space: ignored

    StereoBlock block (64, false);
    EXPECT_EQ (runProcess (*instance, block, events, 64), CLAP_PROCESS_CONTINUE);

    // The values hold at once; the processor hears of them on the main thread the plug-in asked for.
    EXPECT_NEAR (instance->value (3), 200.25, 1e-3);
    EXPECT_DOUBLE_EQ (instance->value (0), 1.0);
    EXPECT_DOUBLE_EQ (instance->value (12), 1.0);
    EXPECT_DOUBLE_EQ (instance->value (5), 255.0);
    EXPECT_DOUBLE_EQ (instance->value (7), 0.0);
    EXPECT_EQ (host.callbackRequests.load(), 1);
    EXPECT_TRUE (instance->serviceCallbacks());

    // The host made these changes itself: nothing comes back, now or on the next block.
    EXPECT_TRUE (events.received().empty());
    EventQueue next;
    StereoBlock block2 (64, false);
    runProcess (*instance, block2, next, 64);
    EXPECT_TRUE (next.received().empty());
    EXPECT_EQ (host.flushRequests.load(), 0);
    EXPECT_FALSE (instance->serviceCallbacks()); // a block without changes owes nothing

    // The processor's own state has them: a new instance loaded from it shows the same values.
    ChunkedStream saved (256);
    ASSERT_TRUE (instance->save (saved));
    TestHost otherHost;
    Instance other (otherHost);
    ASSERT_TRUE (other.ok());
    ChunkedStream restore (256, saved.contents());
    ASSERT_TRUE (other.load (restore));
    for (const clap_id id : { 3u, 0u, 12u, 5u, 7u })
        EXPECT_NEAR (other.value (id), instance->value (id), 1e-4) << "id " << id;
}

TEST_F (ClapPlugin, AudioThreadChangesAreDeliveredAtEveryMainThreadChance)
{
    // After each of these the delivery is done: the next change on the audio thread asks for a new one. A flush
    // while active is an audio-thread call even where the host runs it on its main thread (marked as the audio
    // thread for now): no delivery there, the request already made stands.
    struct Chance
    {
        std::string name;
        std::function<void()> deliver;
        bool delivers = true;
    };
    const std::vector<Chance> deliveries = {
        { "on_main_thread", [this] { EXPECT_TRUE (instance->serviceCallbacks()); } },
        { "timer tick", [this] { instance->timer->on_timer (instance->plugin, 12345); } },
        { "flush on the main thread counted as the audio thread", [this]
          {
              host.mainThreadIsAudioThread = true;
              EventQueue none;
              instance->flush (none);
              host.mainThreadIsAudioThread = false;
          }, false },
        { "deactivate", [this] { ASSERT_TRUE (instance->deactivate()); ASSERT_TRUE (instance->activate (32)); } },
        { "state save", [this] { ChunkedStream s (4096); ASSERT_TRUE (instance->save (s)); } },
    };

    ASSERT_TRUE (instance->activate (32));
    double v = 1.0;
    for (const auto& [name, deliver, delivers] : deliveries)
    {
        SCOPED_TRACE (name);
        instance->serviceCallbacks(); // start with nothing owed
        const auto before = host.callbackRequests.load();

        EventQueue first;
        first.addParamValue (8, v += 1.0);
        StereoBlock block (32, false);
        runProcess (*instance, block, first, 32);
        EXPECT_EQ (host.callbackRequests.load(), before + 1);

        // Still owed: more changes ride on the request already made.
        EventQueue more;
        more.addParamValue (8, v += 1.0);
        runProcess (*instance, block, more, 32);
        EXPECT_EQ (host.callbackRequests.load(), before + 1);

        deliver();

        EventQueue after;
        after.addParamValue (8, v += 1.0);
        runProcess (*instance, block, after, 32);
        EXPECT_EQ (host.callbackRequests.load(), before + (delivers ? 2 : 1));
        EXPECT_NEAR (instance->value (8), v, 1e-3);
    }
}

TEST_F (ClapPlugin, AudioThreadTakesNoLockAndAllocatesNothing)
{
    if (! RealtimeWatch::isAvailable())
        GTEST_SKIP() << "no allocation and lock watch on this platform";

    // The watch sees into the plug-in: a main-thread flush tells the processor's listeners, which lock;
    // a value's text is built in a string.
    {
        EventQueue events;
        events.addParamValue (9, 33.0);
        const RealtimeWatch watch;
        instance->flush (events);
        EXPECT_GT (watch.locks(), 0);
    }
    {
        char text[64] {};
        const RealtimeWatch watch;
        ASSERT_TRUE (instance->params->value_to_text (instance->plugin, 9, 33.0, text, sizeof (text)));
        EXPECT_GT (watch.allocations(), 0);
    }

    ASSERT_TRUE (instance->activate (64));
    double last[13] {};
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        EventQueue events;
        events.reserveOutput (256);
        for (const auto& row : frontPanel)
        {
            const auto value = row.stepped ? (double) ((round + (int) row.id) % 2) : 10.0 * round + row.id + 0.5;
            events.addParamValue (row.id, value);
            last[row.id] = value;
        }
        events.addParamValue (4, last[4] = 100.0 + round); // a second value for one parameter in the block

        StereoBlock block (64, round % 2 == 0);
        AudioThreadCost cost;
        EXPECT_EQ (runProcess (*instance, block, events, 64, &cost), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ (cost.allocations, 0);
        EXPECT_EQ (cost.locks, 0);
        EXPECT_EQ (cost.threadStarts, 0);

        // flush() while active comes on the audio thread too.
        EventQueue flushed;
        flushed.reserveOutput (256);
        flushed.addParamValue (2, last[2] = 200.0 + round);
        AudioThreadCost flushCost;
        onAudioThread ([&]
        {
            const RealtimeWatch watch;
            instance->flush (flushed);
            flushCost = AudioThreadCost::of (watch);
        });
        EXPECT_EQ (flushCost.allocations, 0);
        EXPECT_EQ (flushCost.locks, 0);
        EXPECT_EQ (flushCost.threadStarts, 0);

        if (round % 2 == 1)
            EXPECT_TRUE (instance->serviceCallbacks());
    }

    instance->serviceCallbacks();
    for (const auto& row : frontPanel)
        EXPECT_NEAR (instance->value (row.id), last[row.id], 1e-3) << row.name;
}

// One instance connected to a simulated unit and through its initial sync (its editor made once, which lets it
// connect): from here on the host's parameter changes go to the unit.
class ConnectedClapPlugin : public ::testing::Test
{
protected:
    static constexpr clap_id knob = 3;
    static constexpr double unitValue = 77.0;

    void SetUp() override
    {
        DeviceSim::Config config;
        config.bindAddress = "127.0.0.2";
        config.httpPort = 0;
        config.streamPort = 50141;
        config.serial = "MVXWATCH01";
        config.announceIntervalMs = 300; // found by listening: an instance on loopback has nowhere to broadcast
        unit = std::make_unique<DeviceSim::DeviceSimulator> (config);
        ASSERT_TRUE (unit->start()) << unit->lastError();
        unit->setControl ((int) knob, unitValue);

        ::setenv ("KOV_DEVICE_HTTP_PORT", std::to_string (unit->httpPort()).c_str(), 1); // read when it is made
        instance = std::make_unique<Instance> (host);
        ::unsetenv ("KOV_DEVICE_HTTP_PORT");
        ASSERT_TRUE (instance->ok());
        ASSERT_TRUE (instance->gui->create (instance->plugin, CLAP_WINDOW_API_X11, false));
        instance->gui->destroy (instance->plugin);

        ASSERT_TRUE (waitFor ([&] { return std::abs (instance->value (knob) - unitValue) < 1e-3; }, 30s))
            << "the instance did not take the unit's first report in";
        std::this_thread::sleep_for (100ms); // the report's echo windows close
    }

    void TearDown() override
    {
        instance.reset();
        unit.reset();
        EXPECT_EQ (host.wrongThreadCalls.load(), 0);
    }

    TestHost host;
    std::unique_ptr<DeviceSim::DeviceSimulator> unit;
    std::unique_ptr<Instance> instance;
};

// A host changes parameters on whatever thread it counts as an audio thread: the one that ran the last block, a
// fresh one before any block, one of several, or its main thread for a while. None of them may lock, allocate or
// start a thread in the plug-in; the change still reaches the unit.
TEST_F (ConnectedClapPlugin, ParameterChangesOnAnyAudioThreadTakeNoLockAllocationOrThreadStart)
{
    if (! RealtimeWatch::isAvailable())
        GTEST_SKIP() << "no allocation and lock watch on this platform";

    ASSERT_TRUE (instance->activate (64)); // processing starts on a thread of its own, without a block

    const auto processWith = [this] (EventQueue& events, bool blockBefore)
    {
        StereoBlock block (64, false);
        EventQueue none;
        none.reserveOutput (256);
        if (blockBefore)
            processHere (*instance, block, none, 64);
        const RealtimeWatch watch;
        processHere (*instance, block, events, 64);
        return AudioThreadCost::of (watch);
    };
    const auto flushWith = [this] (EventQueue& events)
    {
        const RealtimeWatch watch;
        instance->flush (events);
        return AudioThreadCost::of (watch);
    };
    const auto onThreadOfItsOwn = [] (const std::function<AudioThreadCost()>& call)
    {
        AudioThreadCost cost;
        onAudioThread ([&] { cost = call(); });
        return cost;
    };
    const auto onMainThreadCountedAsAudio = [this] (const std::function<AudioThreadCost()>& call)
    {
        host.mainThreadIsAudioThread = true;
        const auto cost = call();
        host.mainThreadIsAudioThread = false;
        return cost;
    };

    struct Origin
    {
        const char* name;
        std::function<AudioThreadCost (EventQueue&)> change;
    };
    const Origin origins[] = {
        { "flush() before the first block", [&] (EventQueue& e) { return onThreadOfItsOwn ([&] { return flushWith (e); }); } },
        { "process() on the thread of the last block", [&] (EventQueue& e) { return onThreadOfItsOwn ([&] { return processWith (e, true); }); } },
        { "process() on another audio thread", [&] (EventQueue& e) { return onThreadOfItsOwn ([&] { return processWith (e, false); }); } },
        { "flush() on another audio thread", [&] (EventQueue& e) { return onThreadOfItsOwn ([&] { return flushWith (e); }); } },
        { "flush() on the main thread counted as an audio thread", [&] (EventQueue& e) { return onMainThreadCountedAsAudio ([&] { return flushWith (e); }); } },
        { "process() on the main thread counted as an audio thread", [&] (EventQueue& e) { return onMainThreadCountedAsAudio ([&] { return processWith (e, true); }); } },
    };

    double value = 100.5;
    for (const auto& origin : origins)
    {
        SCOPED_TRACE (origin.name);
        value += 1.0;
        EventQueue events;
        events.reserveOutput (256);
        events.addParamValue (knob, value);

        const auto cost = origin.change (events);
        EXPECT_EQ (cost.allocations, 0);
        EXPECT_EQ (cost.locks, 0);
        EXPECT_EQ (cost.threadStarts, 0);

        instance->serviceCallbacks(); // the host's main loop
        EXPECT_TRUE (waitFor ([&] { return std::abs (unit->control ((int) knob) - value) < 1e-3; }, 5s))
            << "the unit has " << unit->control ((int) knob) << ", not " << value;
    }
}

TEST_F (ClapPlugin, FlushAppliesEventsWhileInactive)
{
    EventQueue events;
    events.addParamValue (1, 12.34);
    events.addParamValue (11, 1.0);
    instance->flush (events);

    EXPECT_NEAR (instance->value (1), 12.34, 1e-3);
    EXPECT_DOUBLE_EQ (instance->value (11), 1.0);
    EXPECT_TRUE (events.received().empty());
}

TEST_F (ClapPlugin, StateSurvivesShortStreamsIntoANewInstance)
{
    EventQueue events;
    const std::pair<clap_id, double> settings[] = { { 1, 10.5 }, { 2, 255.0 }, { 8, 0.01 }, { 9, 128.0 }, { 0, 1.0 }, { 11, 1.0 } };
    for (const auto& [id, v] : settings)
        events.addParamValue (id, v);
    instance->flush (events);

    ChunkedStream saved (7);
    ASSERT_TRUE (instance->save (saved));
    ASSERT_GT (saved.contents().size(), 7u);
    EXPECT_GT (saved.calls, 1);

    TestHost otherHost;
    Instance other (otherHost);
    ASSERT_TRUE (other.ok());

    ChunkedStream restore (5, saved.contents());
    ASSERT_TRUE (other.load (restore));

    for (const auto& row : frontPanel)
        EXPECT_NEAR (other.value (row.id), instance->value (row.id), 1e-4) << row.name;

    // The loaded values reach the host as a value rescan, not as recorded automation.
    ASSERT_FALSE (otherHost.rescans.empty());
    EXPECT_TRUE (otherHost.rescans.back() & CLAP_PARAM_RESCAN_VALUES);
    EventQueue after;
    other.flush (after);
    EXPECT_TRUE (after.received().empty());
    EXPECT_EQ (otherHost.wrongThreadCalls.load(), 0);
}

TEST_F (ClapPlugin, RefusesEmptyGarbageAndBrokenStateWithoutHarm)
{
    EventQueue events;
    events.addParamValue (4, 42.0);
    instance->flush (events);

    ChunkedStream good (64);
    ASSERT_TRUE (instance->save (good));
    const auto& valid = good.contents();

    std::vector<uint8_t> random (3000);
    uint32_t seed = 12345;
    for (auto& b : random)
        b = (uint8_t) ((seed = seed * 1103515245u + 12345u) >> 16);

    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        { "empty", {} },
        { "text", { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd' } },
        { "random bytes", random },
        { "first half of a valid state", std::vector<uint8_t> (valid.begin(), valid.begin() + (long) valid.size() / 2) },
        { "valid state with its header cut", std::vector<uint8_t> (valid.begin() + 8, valid.end()) },
    };

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        ChunkedStream stream (13, bytes);
        EXPECT_FALSE (instance->load (stream));
        EXPECT_NEAR (instance->value (4), 42.0, 1e-4);
    }

    // Streams that fail part-way.
    ChunkedStream failingRead (16, valid);
    failingRead.failAfter (2, -1);
    EXPECT_FALSE (instance->load (failingRead));

    ChunkedStream failingWrite (16);
    failingWrite.failAfter (1, -1);
    EXPECT_FALSE (instance->save (failingWrite));

    ChunkedStream stuckWrite (16);
    stuckWrite.failAfter (0, 0);
    EXPECT_FALSE (instance->save (stuckWrite));

    // Still a working instance.
    ASSERT_TRUE (instance->activate (32));
    StereoBlock block (32, false);
    EventQueue none;
    EXPECT_EQ (runProcess (*instance, block, none, 32), CLAP_PROCESS_CONTINUE);
    EXPECT_NEAR (instance->value (4), 42.0, 1e-4);
}

// Ends the whole test program when a call has not returned in time: a hung call cannot be abandoned.
class HangWatch
{
public:
    HangWatch (std::string what, std::chrono::seconds limit)
        : watcher ([this, what = std::move (what), limit]
          {
              std::unique_lock<std::mutex> lock (mutex);
              if (! done.wait_for (lock, limit, [this] { return finished; }))
              {
                  std::fprintf (stderr, "FAILED: %s did not return within %d s\n", what.c_str(), (int) limit.count());
                  std::fflush (stderr);
                  std::_Exit (1);
              }
          })
    {
    }

    ~HangWatch()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        done.notify_all();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watcher;
};

// A block in the framework's format ("VC2!", the text's length, the text, a zero byte) around any text.
std::vector<uint8_t> frameworkBlock (const std::string& xml)
{
    std::vector<uint8_t> block { 'V', 'C', '2', '!' };
    const auto length = (uint32_t) xml.size();
    for (int i = 0; i < 4; ++i)
        block.push_back ((uint8_t) (length >> (8 * i)));
    block.insert (block.end(), xml.begin(), xml.end());
    block.push_back (0);
    return block;
}

// Blocks whose XML the framework's reader cannot take: it loops for good on a processing instruction inside an
// element with text after it, and reads past the end of text that is not UTF-8. Refused at once, changing nothing.
TEST_F (ClapPlugin, RefusesStateTheXmlReaderCannotTakePromptly)
{
    EventQueue events;
    events.addParamValue (1, 42.0);
    events.addParamValue (2, 7.0);
    instance->flush (events);
    std::vector<double> before;
    for (const auto& row : frontPanel)
        before.push_back (instance->value (row.id));
    const auto rescans = host.rescans.size();

    const std::pair<const char*, std::string> cases[] = {
        { "processing instruction", "<MORVEX SERIAL=\"\"><PARAM id=\"1\" value=\"200\"/><?x?>text</MORVEX>" },
        { "not UTF-8", "<MORVEX SERIAL=\"\"><PARAM id=\"1\" value=\"200\"/><PARAM id=\"2\" value=\"7\xff\xfe\xfd\"/></MORVEX>" },
    };
    for (const auto& [name, xml] : cases)
    {
        SCOPED_TRACE (name);
        ChunkedStream stream (13, frameworkBlock (xml));
        {
            const HangWatch watch (std::string ("state load (") + name + ")", std::chrono::seconds (20));
            EXPECT_FALSE (instance->load (stream));
        }
        for (size_t i = 0; i < std::size (frontPanel); ++i)
            EXPECT_EQ (instance->value (frontPanel[i].id), before[i]) << frontPanel[i].name;
        EXPECT_EQ (host.rescans.size(), rescans);
    }

    // The same block with good text is taken.
    ChunkedStream good (13, frameworkBlock ("<MORVEX SERIAL=\"\"><PARAM id=\"1\" value=\"200\"/></MORVEX>"));
    EXPECT_TRUE (instance->load (good));
    EXPECT_DOUBLE_EQ (instance->value (1), 200.0);
}

TEST_F (ClapPlugin, OffersAnEmbeddedX11Editor)
{
    const auto* gui = instance->gui;
    EXPECT_TRUE (gui->is_api_supported (instance->plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (instance->plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (instance->plugin, CLAP_WINDOW_API_WAYLAND, false));

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (instance->plugin, &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);

    EXPECT_FALSE (gui->create (instance->plugin, CLAP_WINDOW_API_WAYLAND, false));

    X11TestWindow parent (800, 600);
    if (! parent.isValid())
        GTEST_SKIP() << "no X display: embedding not tried";

    ASSERT_TRUE (gui->create (instance->plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_EQ (host.timers.size(), 1u);
    const auto timerId = host.timers.front().id;

    uint32_t w = 0, h = 0;
    ASSERT_TRUE (gui->get_size (instance->plugin, &w, &h));
    EXPECT_GT (w, 0u);
    EXPECT_GT (h, 0u);

    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent.id();
    ASSERT_TRUE (gui->set_parent (instance->plugin, &window));
    EXPECT_TRUE (gui->show (instance->plugin));
    for (int i = 0; i < 20; ++i)
        instance->timer->on_timer (instance->plugin, timerId);
    EXPECT_EQ (parent.childCount(), 1);

    // Host automation while the editor is open still reaches the processor.
    EventQueue events;
    events.addParamValue (6, 77.0);
    instance->flush (events);
    instance->timer->on_timer (instance->plugin, timerId);
    EXPECT_NEAR (instance->value (6), 77.0, 1e-4);

    EXPECT_TRUE (gui->hide (instance->plugin));
    gui->destroy (instance->plugin);
    EXPECT_TRUE (host.timers.empty());
    EXPECT_EQ (parent.childCount(), 0);

    // A second editor after the first one closed.
    ASSERT_TRUE (gui->create (instance->plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (gui->set_parent (instance->plugin, &window));
    gui->destroy (instance->plugin);
}

// The product's editor: 2587:510, at least 646 x 127. Sizes match the ratio when one side is within one
// unit of its exact value for the other.
bool hasFrontPanelShape (X11TestTools::Size s)
{
    return std::abs (s.height - s.width * 510.0 / 2587.0) < 1.0 || std::abs (s.width - s.height * 2587.0 / 510.0) < 1.0;
}

// The editor embedded in a 1400 x 400 host window of its own, as an X11 host opens it. The editor goes before the
// window it is in, also when a test stops early. Call open() inside the test, with ASSERT_NO_FATAL_FAILURE.
struct EmbeddedEditor
{
    EmbeddedEditor (X11TestTools::Connection& c, Instance& i, TestHost& h) : x11 (c), instance (i), host (h) {}

    ~EmbeddedEditor()
    {
        if (created)
            instance.gui->destroy (instance.plugin);
        x11.destroyWindow (parent);
    }

    void open()
    {
        ASSERT_TRUE (X11TestTools::waitFor ([&] { return x11.isViewable (parent); }, [] {}, 10000));
        ASSERT_TRUE (instance.gui->create (instance.plugin, CLAP_WINDOW_API_X11, false));
        created = true;
        ASSERT_EQ (host.timers.size(), 1u);
        timerId = host.timers.front().id;
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE (instance.gui->set_parent (instance.plugin, &window));
        ASSERT_TRUE (instance.gui->show (instance.plugin));
        ASSERT_TRUE (X11TestTools::waitFor ([&] { return x11.isViewable (embedded()); }, pump(), 10000));
    }

    // The host's timer, as a host drives it while waiting.
    std::function<void()> pump() const
    {
        return [this] { instance.timer->on_timer (instance.plugin, timerId); };
    }

    // The plug-in's own window inside the host window, once there is exactly one.
    X11TestTools::WindowId embedded() const
    {
        const auto c = x11.childrenOf (parent);
        return c.size() == 1 ? c.front() : 0ul;
    }

    X11TestTools::Connection& x11;
    Instance& instance;
    TestHost& host;
    const X11TestTools::WindowId parent = x11.createHostWindow (1400, 400);
    bool created = false;
    clap_id timerId {};
};

// The plug-in's editor embedded in a host window of the test's, as a host on X shows it.
class ClapPluginEditor : public ClapPlugin
{
protected:
    void SetUp() override
    {
        ClapPlugin::SetUp();
        if (HasFatalFailure())
            return;
        if (! x11.isOpen())
            GTEST_SKIP() << "no X display: embedding not tried";
        X11TestTools::exitOnAnyXError();
        editor = std::make_unique<EmbeddedEditor> (x11, *instance, host);
        ASSERT_NO_FATAL_FAILURE (editor->open());
    }

    void TearDown() override
    {
        editor.reset();
        ClapPlugin::TearDown();
    }

    X11TestTools::Connection x11;
    std::unique_ptr<EmbeddedEditor> editor;
};

TEST_F (ClapPluginEditor, HostResizesTheEmbeddedEditorWithinItsHints)
{
    using X11TestTools::Size;
    const auto* gui = instance->gui;
    const auto pump = editor->pump();
    const auto embedded = [&] { return editor->embedded(); };

    ASSERT_TRUE (gui->can_resize (instance->plugin));
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (gui->get_resize_hints (instance->plugin, &hints));
    EXPECT_TRUE (hints.can_resize_horizontally);
    EXPECT_TRUE (hints.can_resize_vertically);
    // The front panel keeps its shape; an editor without one (the generic editor) takes any size.
    const auto keepsShape = hints.preserve_aspect_ratio;
    if (keepsShape)
    {
        EXPECT_EQ (hints.aspect_ratio_width, 2587u);
        EXPECT_EQ (hints.aspect_ratio_height, 510u);
    }

    const auto adjust = [&] (Size proposal)
    {
        auto w = (uint32_t) proposal.width, h = (uint32_t) proposal.height;
        EXPECT_TRUE (gui->adjust_size (instance->plugin, &w, &h));
        return Size { (int) w, (int) h };
    };
    if (keepsShape)
        EXPECT_EQ (adjust ({ 1, 1 }), (Size { 646, 127 }));

    // What a host does while the user drags its window's corner (ending at a size that fits on the screen).
    for (const auto proposal : { Size { 2000, 394 }, Size { 1000, 1000 }, Size { 1300, 200 }, Size { 700, 300 } })
    {
        SCOPED_TRACE (proposal);
        const auto size = adjust (proposal);
        EXPECT_EQ (adjust (size), size) << "adjusting again";
        if (keepsShape)
            EXPECT_TRUE (hasFrontPanelShape (size)) << size;
        ASSERT_TRUE (gui->set_size (instance->plugin, (uint32_t) size.width, (uint32_t) size.height));
        uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (instance->plugin, &w, &h));
        EXPECT_EQ ((Size { (int) w, (int) h }), size);
        EXPECT_TRUE (X11TestTools::waitFor ([&] { return x11.sizeOf (embedded()) == size; }, pump, 5000))
            << x11.sizeOf (embedded());
    }
    if (keepsShape)
        EXPECT_FALSE (gui->set_size (instance->plugin, 1000, 1000)) << "a size off the editor's shape";
    EXPECT_TRUE (host.resizeRequests.empty()) << "the host's own sizes are not asked back";

    // The user drags the editor's own resize corner: the editor asks the host.
    const auto before = x11.sizeOf (embedded());
    x11.resizeWindow (editor->parent, before);
    ASSERT_TRUE (x11.drag (embedded(), before.width - 4, before.height - 4, 200, 40, pump)) << "no XTest extension, or the corner is off the screen";
    ASSERT_FALSE (host.resizeRequests.empty()) << "the editor (" << before << ") did not ask to be resized";
    const Size asked { (int) host.resizeRequests.back().first, (int) host.resizeRequests.back().second };
    EXPECT_GT (asked.width, before.width);
    if (keepsShape)
        EXPECT_TRUE (hasFrontPanelShape (asked)) << asked;
    EXPECT_TRUE (X11TestTools::waitFor ([&] { return x11.sizeOf (embedded()) == asked; }, pump, 5000));

    // Neither the host's largest proposal nor the corner dragged to the screen's bottom-right corner takes the
    // editor past the screen's edge.
    const auto screen = x11.screenSize();
    const auto place = x11.boundsOnRoot (embedded());
    const auto onScreen = [&] (Size s) { return place.x + s.width <= screen.width && place.y + s.height <= screen.height; };
    if (keepsShape)
        EXPECT_TRUE (onScreen (adjust ({ 40000, 9000 }))) << adjust ({ 40000, 9000 }) << " at " << place;
    host.resizeRequests.clear();
    x11.resizeWindow (editor->parent, asked); // as the host would have done
    ASSERT_TRUE (X11TestTools::waitFor ([&] { return x11.sizeOf (editor->parent) == asked; }, pump, 5000));
    ASSERT_TRUE (x11.drag (embedded(), asked.width - 4, asked.height - 4, 5000, 5000, pump));
    ASSERT_FALSE (host.resizeRequests.empty());
    const Size last { (int) host.resizeRequests.back().first, (int) host.resizeRequests.back().second };
    EXPECT_GT (last.width, asked.width);
    EXPECT_TRUE (onScreen (last)) << last << " at " << place;
}

// A host's proposals and the editor's own resize corner are judged from where the host's window is when they
// come, not from where it was at the editor's last resize: moved to the right, the largest proposal stops at the
// screen's edge; moved back to the left, the editor can grow again at once.
TEST_F (ClapPluginEditor, ResizesAreJudgedFromWhereTheHostsWindowIsNow)
{
    using X11TestTools::Size;
    const auto* gui = instance->gui;
    const auto pump = editor->pump();
    const auto embedded = [&] { return editor->embedded(); };
    const auto screen = x11.screenSize();
    const auto adjust = [&] (Size proposal)
    {
        auto w = (uint32_t) proposal.width, h = (uint32_t) proposal.height;
        EXPECT_TRUE (gui->adjust_size (instance->plugin, &w, &h));
        return Size { (int) w, (int) h };
    };
    // As a host does it: the editor's size, then its own window's around it.
    const auto resize = [&] (Size size)
    {
        ASSERT_TRUE (gui->set_size (instance->plugin, (uint32_t) size.width, (uint32_t) size.height)) << size;
        x11.resizeWindow (editor->parent, size);
        ASSERT_TRUE (X11TestTools::waitFor ([&] { return x11.sizeOf (editor->parent) == size
                                                         && x11.sizeOf (embedded()) == size; }, pump, 5000));
    };
    // The host moves its window; a window manager may put it a few pixels off, by its frame.
    const auto moveTo = [&] (int x, int y)
    {
        x11.moveWindow (editor->parent, x, y);
        ASSERT_TRUE (X11TestTools::waitFor ([&]
        {
            const auto at = x11.boundsOnRoot (embedded());
            return std::abs (at.x - x) <= 10 && std::abs (at.y - y) <= 10;
        }, pump, 5000)) << "the host's window did not move to " << x << ", " << y;
    };
    const auto keepPicture = [&] (const char* name)
    {
        if (const char* folder = std::getenv ("MORVEX_SCREENSHOT_DIR"); folder != nullptr && *folder != 0)
        {
            X11TestTools::waitFor ([] { return false; }, pump, 300); // painted at its new size
            x11.writeScreenPicture (std::string (folder) + "/" + name + ".ppm");
        }
    };
    // Largest size that fits from the place: up to the screen's right or bottom edge, within the rounding of
    // the aspect ratio.
    const auto reachesTheEdge = [&] (Size s, X11TestTools::Rect at)
    {
        return at.x + s.width <= screen.width && at.y + s.height <= screen.height
            && (at.x + s.width >= screen.width - 6 || at.y + s.height >= screen.height - 2);
    };

    const Size small { 700, 138 };
    ASSERT_NO_FATAL_FAILURE (resize (small));
    moveTo (screen.width / 3, 100);
    const auto right = adjust ({ 40000, 9000 });
    auto at = x11.boundsOnRoot (embedded());
    EXPECT_TRUE (reachesTheEdge (right, at)) << right << " at " << at;
    ASSERT_NO_FATAL_FAILURE (resize (right));
    keepPicture ("clap-editor-moved-right-grown");

    moveTo (0, 100);
    const auto left = adjust ({ 40000, 9000 });
    at = x11.boundsOnRoot (embedded());
    EXPECT_GT (left.width, right.width) << "moved to the left, the editor did not grow";
    EXPECT_TRUE (reachesTheEdge (left, at)) << left << " at " << at;
    ASSERT_NO_FATAL_FAILURE (resize (left));
    keepPicture ("clap-editor-moved-left-grown");

    // Up to the screen's right edge, then moved to the left: the resize corner makes it larger.
    ASSERT_NO_FATAL_FAILURE (resize (small));
    moveTo (screen.width - small.width, 100);
    ASSERT_NO_FATAL_FAILURE (resize ({ 650, 128 }));
    ASSERT_NO_FATAL_FAILURE (resize (small));
    moveTo (100, 100);
    host.resizeRequests.clear();
    ASSERT_TRUE (x11.drag (embedded(), small.width - 4, small.height - 4, 400, 80, pump))
        << "no XTest extension, or the corner is off the screen";
    ASSERT_FALSE (host.resizeRequests.empty()) << "the corner did not ask for a size";
    const Size dragged { (int) host.resizeRequests.back().first, (int) host.resizeRequests.back().second };
    EXPECT_GT (dragged.width, small.width + 300) << dragged;
    EXPECT_TRUE (hasFrontPanelShape (dragged)) << dragged;
    X11TestTools::waitFor ([&] { return x11.sizeOf (embedded()) == dragged; }, pump, 5000);
    x11.resizeWindow (editor->parent, dragged);
    X11TestTools::waitFor ([&] { return x11.sizeOf (editor->parent) == dragged; }, pump, 5000);
    keepPicture ("clap-editor-moved-left-corner-dragged");
}

TEST_F (ClapPluginEditor, TheEditorShowsNoWindowButTheHostsOne)
{
    const auto pump = editor->pump();
    // Whatever the opening posted has run, and a window manager has handled what was asked of it.
    X11TestTools::waitFor ([] { return false; }, pump, 1000);

    // The editor lives inside the host's window; nothing of the plug-in's own is on the screen.
    const auto windows = x11.viewableTopLevelWindows();
    std::ostringstream seen;
    for (const auto& w : windows)
        seen << "\n  " << w;
    ASSERT_EQ (windows.size(), 1u) << seen.str();
    EXPECT_EQ (windows.front().id, editor->parent) << seen.str();
}

// The XML text of a saved block (after the framework's 8-byte header, without the closing zero).
std::string savedText (const std::vector<uint8_t>& block)
{
    return block.size() > 9 ? std::string (block.begin() + 8, block.end() - 1) : std::string ("(no state)");
}

// A host that does its main-thread work on a worker for a while, its own main thread (the plug-in's message thread
// while the editor is open) joined on that worker. A save holds what it holds while the message thread is free; a
// load's values are what the host reads at its rescan and what a save holds at once; the load's changes reach the
// processor once the message thread runs again and never come back to the host as the plug-in's own.
TEST_F (ClapPluginEditor, SaveAndLoadWhileTheMessageThreadWaitsForTheHostsWorker)
{
    const auto pump = editor->pump();
    X11TestTools::waitFor ([] { return false; }, pump, 1000); // whatever the opening posted has run

    EventQueue events;
    for (const auto& [id, v] : { std::pair<clap_id, double> { 1, 10.0 }, { 4, 42.0 }, { 11, 1.0 } })
        events.addParamValue (id, v);
    instance->flush (events);
    ChunkedStream whenFree (64);
    ASSERT_TRUE (instance->save (whenFree));

    const std::pair<clap_id, double> loaded[] = { { 1, 200.0 }, { 4, 17.0 }, { 11, 0.0 } };
    std::string xml = "<MORVEX SERIAL=\"\">";
    for (const auto& [id, v] : loaded)
        xml += "<PARAM id=\"" + std::to_string (id) + "\" value=\"" + std::to_string (v) + "\"/>";
    const auto block = frameworkBlock (xml + "</MORVEX>");

    std::vector<double> atRescan;
    host.onRescan = [&] (clap_param_rescan_flags flags)
    {
        if ((flags & CLAP_PARAM_RESCAN_VALUES) == 0)
            return;
        atRescan.clear();
        for (const auto& [id, v] : loaded)
            atRescan.push_back (instance->value (id));
    };

    ChunkedStream whileBusy (64), afterLoad (64);
    bool saved = false, accepted = false, savedAfterLoad = false;
    std::thread worker ([&]
    {
        host.setMainThread (std::this_thread::get_id());
        saved = instance->save (whileBusy);
        ChunkedStream in (13, block);
        accepted = instance->load (in);
        savedAfterLoad = instance->save (afterLoad);
    });
    worker.join();
    host.setMainThread (std::this_thread::get_id());

    ASSERT_TRUE (saved);
    EXPECT_EQ (savedText (whileBusy.contents()), savedText (whenFree.contents()));
    ASSERT_TRUE (accepted);
    ASSERT_TRUE (savedAfterLoad);

    // The host drives the message thread again and answers what the plug-in asked of it.
    X11TestTools::waitFor ([] { return false; }, pump, 500);
    instance->serviceCallbacks();
    host.onRescan = nullptr;

    ASSERT_EQ (atRescan.size(), std::size (loaded)) << "no value rescan";
    for (size_t i = 0; i < std::size (loaded); ++i)
    {
        EXPECT_NEAR (atRescan[i], loaded[i].second, 1e-4) << "id " << loaded[i].first << " at the rescan";
        EXPECT_NEAR (instance->value (loaded[i].first), loaded[i].second, 1e-4) << "id " << loaded[i].first;
    }
    EventQueue after;
    instance->flush (after);
    EXPECT_TRUE (after.received().empty()) << "the load's values came back as the plug-in's own changes";

    ChunkedStream settled (64);
    ASSERT_TRUE (instance->save (settled));
    EXPECT_EQ (savedText (afterLoad.contents()), savedText (settled.contents()));
}

TEST (ClapGuiWithoutHostTimer, EmbedsWithThePluginsOwnMessageThread)
{
    TestHost host;
    host.offerTimerSupport = false;
    Instance instance (host);
    ASSERT_TRUE (instance.ok());

    X11TestWindow parent (800, 600);
    if (! parent.isValid())
        GTEST_SKIP() << "no X display: embedding not tried";

    const auto* gui = instance.gui;
    ASSERT_TRUE (gui->create (instance.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_TRUE (host.timers.empty());

    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent.id();
    ASSERT_TRUE (gui->set_parent (instance.plugin, &window));
    EXPECT_TRUE (gui->show (instance.plugin));
    EXPECT_EQ (parent.childCount(), 1);

    uint32_t w = 0, h = 0;
    EXPECT_TRUE (gui->get_size (instance.plugin, &w, &h));
    EXPECT_GT (w, 0u);
    gui->destroy (instance.plugin);
    EXPECT_EQ (parent.childCount(), 0);
}

//==============================================================================
// An input event list whose size() holds the plug-in inside process() until released (at most 10 s).
struct HeldInput
{
    std::atomic<bool> entered { false };
    std::atomic<bool> released { false };
    clap_input_events_t list { this, size, get };

    bool waitUntilEntered() const
    {
        for (int i = 0; i < 1000 && ! entered; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return entered;
    }

    static uint32_t CLAP_ABI size (const clap_input_events_t* l)
    {
        auto& self = *static_cast<HeldInput*> (l->ctx);
        self.entered = true;
        for (int i = 0; i < 1000 && ! self.released; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return 0;
    }

    static const clap_event_header_t* CLAP_ABI get (const clap_input_events_t*, uint32_t) { return nullptr; }
};

// A reset() while another thread is inside process(): two audio threads at once.
void resetWhileProcessing (Instance& instance)
{
    HeldInput held;
    EventQueue none;
    StereoBlock block (64, false);
    clap_process_t process {};
    process.steady_time = -1;
    process.frames_count = 64;
    process.audio_inputs = &block.in;
    process.audio_outputs = &block.out;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &held.list;
    process.out_events = none.out();

    std::thread audio ([&] { instance.plugin->process (instance.plugin, &process); });
    if (held.waitUntilEntered())
        onAudioThread ([&] { instance.plugin->reset (instance.plugin); });
    held.released = true;
    audio.join();
}

// Where the build checks CLAP's thread rules, a call on the wrong thread names itself and ends the process.
TEST (ClapThreadRules, ACallOnTheWrongThreadEndsTheProcess)
{
    if (! MORVEX_CLAP_THREAD_CHECKS)
        GTEST_SKIP() << "this build does not check the thread rules";

    // Each case runs in a fresh copy of this program: the plug-in starts threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    struct Case
    {
        const char* name;
        bool hostOffersThreadCheck;
        void (*call) (Instance&);
        const char* report;
    };
    const Case cases[] = {
        { "main-thread function on another thread", true,
          [] (Instance& i) { onAudioThread ([&] { i.params->count (i.plugin); }); },
          "clap_plugin_params\\.count off the main thread" },
        { "same, to a host without thread-check: the main thread is init's", false,
          [] (Instance& i) { onAudioThread ([&] { i.gui->can_resize (i.plugin); }); },
          "clap_plugin_gui\\.can_resize off the main thread" },
        { "audio-thread function on the main thread", true,
          [] (Instance& i) { i.plugin->reset (i.plugin); },
          "clap_plugin\\.reset off the audio thread" },
        { "flush while active on the main thread", true,
          [] (Instance& i) { EventQueue none; i.flush (none); },
          "clap_plugin_params\\.flush off the audio thread" },
        { "two audio threads at once, to a host without thread-check", false,
          resetWhileProcessing,
          "clap_plugin\\.reset while another thread was inside an audio-thread function" },
    };

    for (const auto& c : cases)
    {
        EXPECT_DEATH (
            {
                TestHost host;
                host.offerThreadCheck = c.hostOffersThreadCheck;
                Instance instance (host);
                if (instance.ok() && instance.activate (64))
                    c.call (instance);
            },
            c.report)
            << c.name;
    }
}

TEST (ClapInstances, SeveralLiveSideBySideAndGoInAnyOrder)
{
    TestHost host;
    auto a = std::make_unique<Instance> (host);
    auto b = std::make_unique<Instance> (host);
    ASSERT_TRUE (a->ok());
    ASSERT_TRUE (b->ok());

    EventQueue events;
    events.addParamValue (2, 99.0);
    a->flush (events);
    EXPECT_NEAR (a->value (2), 99.0, 1e-4);
    EXPECT_DOUBLE_EQ (b->value (2), 0.0);

    a.reset();
    EXPECT_DOUBLE_EQ (b->value (2), 0.0);
    b.reset();

    Instance c (host);
    EXPECT_TRUE (c.ok());
}
} // namespace

int main (int argc, char** argv)
{
    // Before any thread exists: a host of the plug-in never runs on the machine's own network.
    TestSupport::enterPrivateNetworkOrSkip();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new LibraryEnvironment());
    return TestSupport::runAllTests();
}
