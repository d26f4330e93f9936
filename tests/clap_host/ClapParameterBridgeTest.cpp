// Parameter events between the real processor and a CLAP host, without the plug-in file around them.
#include "ClapParameterBridge.h"

#include "core/ControlPath.h"
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// One event as the host received it: its type, parameter id and, only for value events, the plain
// value; gesture events are stored with a value of 0.0.
struct Captured
{
    uint16_t type;
    clap_id id;
    double value;
};

// The host's side of one flush: collects what the bridge pushes, refusing beyond a limit.
struct OutputEvents
{
    // ctx holds this object's address, so the callback writes into this instance; a copy of the
    // object would still push into the original.
    OutputEvents()
    {
        out.ctx = this;
        out.try_push = [] (const clap_output_events_t* list, const clap_event_header_t* e)
        {
            auto& self = *static_cast<OutputEvents*> (list->ctx);
            // Returning false is how a host refuses an event;
            // EventsTheHostRefusesWaitForTheNextCall relies on this to stop a push part-way.
            if (self.events.size() >= self.limit)
                return false;
            // Any event that is not a value event is read as a gesture event, whose param_id sits
            // in a different struct.
            const auto value = e->type == CLAP_EVENT_PARAM_VALUE ? reinterpret_cast<const clap_event_param_value_t*> (e)->value : 0.0;
            const auto id = e->type == CLAP_EVENT_PARAM_VALUE ? reinterpret_cast<const clap_event_param_value_t*> (e)->param_id
                                                              : reinterpret_cast<const clap_event_param_gesture_t*> (e)->param_id;
            self.events.push_back ({ e->type, id, value });
            return true;
        };
    }

    clap_output_events_t out {};
    std::vector<Captured> events;
    // The default is the largest size_t, so nothing is refused unless a test lowers the limit.
    size_t limit = (size_t) -1;
};

// The host's incoming list for one call, built only from parameter value events.
struct InputEvents
{
    InputEvents()
    {
        in.ctx = this;
        in.size = [] (const clap_input_events_t* l) { return (uint32_t) static_cast<const InputEvents*> (l->ctx)->events.size(); };
        // Returns the address of the stored event's header; an add() after this call may
        // reallocate the vector and leave that address dangling.
        in.get = [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t*
        { return &static_cast<const InputEvents*> (l->ctx)->events[i].header; };
    }

    // Builds a core-space value event whose note id, port, channel and key are -1, the CLAP
    // wildcard, so it targets the parameter as a whole.
    void add (clap_id id, double value)
    {
        clap_event_param_value_t ev {};
        ev.header.size = sizeof (ev);
        ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        ev.header.type = CLAP_EVENT_PARAM_VALUE;
        ev.param_id = id;
        ev.note_id = -1;
        ev.port_index = ev.channel = ev.key = -1;
        ev.value = value;
        events.push_back (ev);
    }

    clap_input_events_t in {};
    std::vector<clap_event_param_value_t> events;
};

// The processor keeps its default device outlet here; the bridge's flush-request callback only
// counts how often it is called.
class ClapParameterBridgeTest : public ::testing::Test
{
protected:
    juce::AudioProcessorParameter& param (const char* id) { return *processor.apvts.getParameter (id); }

    KOV::PluginProcessor processor;
    std::atomic<int> flushRequests { 0 };
    // Declared after processor and flushRequests, so both exist before the bridge is constructed
    // with them.
    KOV::ClapParameterBridge bridge { processor, [this] { ++flushRequests; } };
};

TEST_F (ClapParameterBridgeTest, ProcessorChangesReachTheHostWrappedInGestures)
{
    param ("3").setValueNotifyingHost (0.5f); // a device report or preset: no gesture of its own
    param ("10").setValueNotifyingHost (1.0f);

    // Each change may ask for a flush, so the test asks for at least one rather than an exact
    // count.
    EXPECT_GE (flushRequests.load(), 1);
    ASSERT_TRUE (bridge.hasPendingEvents());

    OutputEvents host;
    bridge.pushPendingEvents (&host.out);
    // Two parameters, each changed without a gesture, become three events apiece: begin, value and
    // end.
    ASSERT_EQ (host.events.size(), 6u);
    EXPECT_EQ (host.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (host.events[0].id, 3u);
    EXPECT_EQ (host.events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (host.events[1].id, 3u);
    EXPECT_NEAR (host.events[1].value, 127.5, 0.01); // plain value, as the parameter info gives the range
    EXPECT_EQ (host.events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ (host.events[3].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (host.events[4].id, 10u);
    // A normalized 1.0 comes out as plain 1.0 for parameter 10.
    EXPECT_DOUBLE_EQ (host.events[4].value, 1.0);
    EXPECT_EQ (host.events[5].type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_FALSE (bridge.hasPendingEvents());
}

TEST_F (ClapParameterBridgeTest, AnEditorDragIsOneGesture)
{
    auto& p = param ("7");
    // The explicit begin and end group both values into one gesture, giving 4 events instead of
    // the 6 that two separately wrapped changes would give.
    p.beginChangeGesture();
    p.setValueNotifyingHost (0.1f);
    p.setValueNotifyingHost (0.2f);
    p.endChangeGesture();

    OutputEvents host;
    bridge.pushPendingEvents (&host.out);
    ASSERT_EQ (host.events.size(), 4u);
    EXPECT_EQ (host.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (host.events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (host.events[2].type, CLAP_EVENT_PARAM_VALUE);
    // The last value, 0.2 normalized, is sent as 0.2 × 255 = 51.
    EXPECT_NEAR (host.events[2].value, 0.2 * 255.0, 0.01);
    EXPECT_EQ (host.events[3].type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& e : host.events)
        EXPECT_EQ (e.id, 7u);
}

TEST_F (ClapParameterBridgeTest, HostChangesReachTheParameterStateButAreNotEchoed)
{
    InputEvents in;
    // Host events carry plain values (200, not a 0..1 value); the bridge converts them for the
    // parameter state.
    in.add (9, 200.0);
    in.add (0, 1.0);
    in.add (9, 200.0); // repeated value: nothing new for the processor
    bridge.applyHostEvents (&in.in);

    EXPECT_NEAR (processor.apvts.getRawParameterValue ("9")->load(), 200.0f, 0.01f);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("0")->load(), 1.0f);
    // A value set by the host is neither queued back to it nor the cause of a flush request.
    EXPECT_FALSE (bridge.hasPendingEvents());
    EXPECT_EQ (flushRequests.load(), 0);

    // The same thread's own changes afterwards are reported again.
    param ("9").setValueNotifyingHost (0.0f);
    // The host-change marking ended with applyHostEvents, so this change is queued again.
    EXPECT_TRUE (bridge.hasPendingEvents());
}

TEST_F (ClapParameterBridgeTest, ChangesFromOtherThreadsDuringAHostChangeAreStillReported)
{
    // The scope marks host changes only on the thread that created it, so a change made on the
    // other thread is still queued.
    const KOV::ClapParameterBridge::ScopedHostChange hostChange (bridge);
    std::thread other ([this] { param ("2").setValueNotifyingHost (0.25f); });
    other.join();

    OutputEvents host;
    bridge.pushPendingEvents (&host.out);
    // Begin, value and end for parameter 2.
    ASSERT_EQ (host.events.size(), 3u);
    EXPECT_EQ (host.events[1].id, 2u);
}

TEST_F (ClapParameterBridgeTest, NoFlushRequestWhileTheHostIsProcessing)
{
    // While the host is processing, changes are queued without a flush request, since process()
    // can collect them.
    bridge.setProcessing (true);
    param ("4").setValueNotifyingHost (0.5f);
    EXPECT_EQ (flushRequests.load(), 0);
    EXPECT_TRUE (bridge.hasPendingEvents()); // the next process() takes them

    bridge.setProcessing (false);
    param ("4").setValueNotifyingHost (0.6f);
    // After leaving the processing state, the next change asks for exactly one flush.
    EXPECT_EQ (flushRequests.load(), 1);
}

TEST_F (ClapParameterBridgeTest, EventsTheHostRefusesWaitForTheNextCall)
{
    param ("1").setValueNotifyingHost (0.1f);
    param ("5").setValueNotifyingHost (0.2f);

    OutputEvents first;
    // Four slots take parameter 1's three events and parameter 5's begin; parameter 5's value and
    // end stay queued.
    first.limit = 4;
    bridge.pushPendingEvents (&first.out);
    ASSERT_EQ (first.events.size(), 4u);

    OutputEvents second;
    bridge.pushPendingEvents (&second.out);
    ASSERT_EQ (second.events.size(), 2u);
    EXPECT_EQ (second.events[0].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (second.events[0].id, 5u);
    EXPECT_EQ (second.events[1].type, CLAP_EVENT_PARAM_GESTURE_END);
}

TEST_F (ClapParameterBridgeTest, AFloodOfChangesEndsWithTheCurrentValues)
{
    // More changes than the queue holds between two host calls: the host still ends up with every current value.
    for (int i = 0; i < 3000; ++i)
        param ("6").setValueNotifyingHost ((float) (i % 255) / 255.0f);
    param ("12").setValueNotifyingHost (1.0f);

    OutputEvents host;
    bridge.pushPendingEvents (&host.out);

    // last keeps each parameter's final value; open adds 1 per begin and subtracts 1 per end.
    std::map<clap_id, double> last;
    int open = 0;
    for (const auto& e : host.events)
    {
        if (e.type == CLAP_EVENT_PARAM_VALUE)
            last[e.id] = e.value;
        open += e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : e.type == CLAP_EVENT_PARAM_GESTURE_END ? -1 : 0;
    }
    // Zero means every gesture the host saw was closed, even if values in between were dropped.
    EXPECT_EQ (open, 0);
    // The final change is i = 2999, 2999 % 255 = 194, sent to the host as plain 194.
    EXPECT_NEAR (last[6], (double) (2999 % 255), 0.01);
    EXPECT_DOUBLE_EQ (last[12], 1.0);
    EXPECT_FALSE (bridge.hasPendingEvents());
}

//==============================================================================
// What reaches the device from the processor's parameter listener, and on which thread.
class RecordingOutlet : public KOV::ControlOutlet
{
public:
    // One call to queueForDevice: the control index parsed from the id, its value and the calling
    // thread.
    struct Sent
    {
        int index;
        float value;
        std::thread::id thread;
    };

    // Returns a copy taken under the lock, so a test can read while another thread is still
    // sending.
    std::vector<Sent> sent()
    {
        const std::lock_guard<std::mutex> lock (sentLock);
        return sentValues;
    }

    void queueForDevice (const juce::String& id, float value, const juce::String&, int) override
    {
        const std::lock_guard<std::mutex> lock (sentLock);
        // Parameter ids in these tests are numeric strings, so getIntValue gives the control
        // index.
        sentValues.push_back ({ id.getIntValue(), value, std::this_thread::get_id() });
    }

    juce::int64 echoClockMs() const override { return (juce::int64) juce::Time::getMillisecondCounter(); }

private:
    std::mutex sentLock;
    std::vector<Sent> sentValues;
};

class ClapHostChangeDelivery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.apvts.state.setProperty (StateIds::PLUGIN_INIT, false, nullptr); // past the device's first report
    }

    // Runs the deferred apply on a separate thread so a later delivery can be checked against the
    // main thread; the result says whether this call asked for a delivery.
    bool onAudioThread (InputEvents& in)
    {
        bool requested = false;
        std::thread audio ([&] { requested = bridge.applyHostEventsDeferred (&in.in); });
        audio.join();
        return requested;
    }

    // The parameter's current 0..1 value converted to its plain range.
    float plain (const char* id) { return processor.apvts.getParameter (id)->convertFrom0to1 (processor.apvts.getParameter (id)->getValue()); }

    // A raw pointer is kept after ownership passes to the processor; it stays valid as long as the
    // processor does, and being declared first it is set before the processor is built.
    RecordingOutlet* recorded = new RecordingOutlet(); // owned by the processor
    KOV::PluginProcessor processor { std::unique_ptr<KOV::ControlOutlet> (recorded) };
    std::atomic<int> flushRequests { 0 };
    KOV::ClapParameterBridge bridge { processor, [this] { ++flushRequests; } };
};

TEST_F (ClapHostChangeDelivery, AudioThreadChangesReachTheDeviceFromTheMainThreadWithTheirLatestValue)
{
    InputEvents block1;
    block1.add (9, 100.0);
    block1.add (9, 200.0);
    block1.add (0, 1.0);
    block1.add (4, 50.0);
    // The first deferred block with new changes asks for a delivery.
    EXPECT_TRUE (onAudioThread (block1));

    InputEvents block2;
    block2.add (4, 60.0);
    EXPECT_FALSE (onAudioThread (block2)); // the delivery asked for above is still to come

    // The values hold at once; nobody has been told yet.
    EXPECT_FLOAT_EQ (plain ("9"), 200.0f);
    EXPECT_FLOAT_EQ (plain ("4"), 60.0f);
    EXPECT_TRUE (recorded->sent().empty());
    EXPECT_TRUE (bridge.hasOwedChanges());

    // Delivery happens on the test's main thread and sends each owed control once with its newest
    // value, so control 9 arrives as 200, not 100.
    bridge.deliverOwedChanges();
    const auto sent = recorded->sent();
    std::map<int, float> byIndex;
    for (const auto& s : sent)
    {
        EXPECT_EQ (s.thread, std::this_thread::get_id());
        EXPECT_EQ (byIndex.count (s.index), 0u) << "control " << s.index << " sent twice";
        byIndex[s.index] = s.value;
    }
    EXPECT_EQ (byIndex, (std::map<int, float> { { 0, 1.0f }, { 4, 60.0f }, { 9, 200.0f } }));
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("9")->load(), 200.0f, 0.01f);

    // Not echoed to the host, and nothing left owed.
    EXPECT_FALSE (bridge.hasPendingEvents());
    EXPECT_EQ (flushRequests.load(), 0);
    EXPECT_FALSE (bridge.hasOwedChanges());
    // Nothing is owed any more, so a second delivery must add no sends.
    bridge.deliverOwedChanges();
    EXPECT_EQ (recorded->sent().size(), sent.size());

    // The next change asks for a delivery of its own.
    InputEvents block3;
    block3.add (4, 70.0);
    // Once the earlier delivery has run, a new deferred change asks for a delivery again.
    EXPECT_TRUE (onAudioThread (block3));
}

TEST_F (ClapHostChangeDelivery, NoChangeIsLostWhileTheMainThreadDeliversAtTheSameTime)
{
    // A host that calls the delivery only when asked, while the audio thread keeps changing two controls.
    constexpr int blocks = 2000;
    // requested is set by the audio thread and cleared by the main loop when it delivers.
    std::atomic<bool> requested { false }, done { false };
    std::thread audio ([&]
    {
        for (int i = 1; i <= blocks; ++i)
        {
            InputEvents in;
            in.add (3, 0.1 * i);
            if (i % 3 == 0)
                in.add (7, 0.1 * i);
            if (bridge.applyHostEventsDeferred (&in.in))
                requested = true;
        }
        done = true;
    });

    // The loop ends only when the audio thread is done and no request is outstanding, so the last
    // request is always served.
    while (! done.load() || requested.load())
        if (requested.exchange (false))
            bridge.deliverOwedChanges();
        else
            std::this_thread::yield();
    audio.join();

    std::map<int, std::vector<float>> byIndex;
    for (const auto& s : recorded->sent())
        byIndex[s.index].push_back (s.value);

    ASSERT_EQ (byIndex.size(), 2u);
    for (const auto& [index, values] : byIndex)
    {
        SCOPED_TRACE (index);
        EXPECT_TRUE (std::is_sorted (values.begin(), values.end())) << "an older value arrived after a newer one";
        // Control 3 last changes at block 2000 (200.0); control 7 only changes on multiples of 3,
        // so last at 1998 (199.8).
        EXPECT_NEAR (values.back(), index == 3 ? 0.1f * blocks : 0.1f * (blocks - blocks % 3), 0.01f);
    }
    EXPECT_FALSE (bridge.hasOwedChanges());
}

TEST_F (ClapHostChangeDelivery, MainThreadEventsAreToldAtOnceAfterWhatWasStillOwed)
{
    InputEvents audioBlock;
    audioBlock.add (2, 10.0);
    audioBlock.add (5, 15.0);
    ASSERT_TRUE (onAudioThread (audioBlock));

    InputEvents flush;
    flush.add (2, 20.0);
    // A main-thread apply first sends the still-owed 10 and 15, then tells 20 for control 2 at
    // once, making three sends with 20 last.
    bridge.applyHostEvents (&flush.in);

    const auto sent = recorded->sent();
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (sent[2].index, 2);
    EXPECT_FLOAT_EQ (sent[2].value, 20.0f);
    EXPECT_FALSE (bridge.hasOwedChanges());
    EXPECT_FALSE (bridge.hasPendingEvents());
}
} // namespace
