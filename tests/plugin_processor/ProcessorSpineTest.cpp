/*
 * Tests the plugin processor as a fresh instance presents itself: its start state tree, the
 * parameter set and layout records, the HTTP port taken from the environment, the fixed overrides,
 * audio processing per wrapper type, the handling of the held device under host bypass, and the
 * timer cost of idle instances. Every processor is built through makeProcessor, which sets the
 * framework's wrapper type for the next construction and resets it right after. The HostBypass
 * fixture feeds blocks through processBlock or processBlockBypassed and then runs the message loop
 * before reading the state, because the tests expect the bypass outcome only once the loop has
 * run.
 */
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "platform/Platform.h"
#include "support/JuceTestEnvironment.h"
#include "support/ThreadWakeUps.h"

#include <cstdlib>
#include <vector>

namespace
{
using WrapperType = juce::AudioProcessor::WrapperType;

// setTypeOfNextNewPlugin sets a process-wide value that the next construction reads, so it is set
// just before make_unique and nothing else may be built in between.
std::unique_ptr<KOV::PluginProcessor> makeProcessor (WrapperType type = juce::AudioProcessor::wrapperType_VST)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto p = std::make_unique<KOV::PluginProcessor>();
    // Resetting to undefined keeps one test's wrapper type from reaching processors that are
    // constructed directly elsewhere, such as those in the preset fixtures.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// Sorting makes the comparison independent of the order in which the tree's properties were added.
juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());
    // sort (false) is case-sensitive; the expected list uses the same call, so both lists come out
    // in the same order.
    names.sort (false);
    return names;
}
} // namespace

// The property set must match exactly, so any property added at construction has to be added to
// the expected list as well.
TEST (StateTree, FreshInstanceHoldsExactlyTheStartProperties)
{
    auto p = makeProcessor();
    // A ValueTree copy is a handle to the same shared tree, not a snapshot.
    const auto root = p->apvts.state;

    EXPECT_EQ (root.getType().toString(), "MORVEX");
    juce::StringArray expected { "PORT", "DEVICE_NAME", "PLUGIN_INIT", "MOUSE_DRAG", "APPDATA_PATH", "HTTP_PORT",
                                 "BRIGHTNESS_SCREEN_LED", "DEVICE_FINDER_SEARCHING", "DEVICE_IP", "DEVICE_PORT",
                                 "CONNECTION", "MANUAL_OVERRIDE",
                                 // The TCP client mirrors the (empty) device address it was given.
                                 "SLAVE_CONNECTED_IP" };
    expected.sort (false);
    // Joining both lists into one string gives a single readable difference when the test fails.
    EXPECT_EQ (propertyNames (root).joinIntoString (","), expected.joinIntoString (","));

    EXPECT_TRUE (root[StateIds::PORT].isInt());
    EXPECT_EQ ((int) root[StateIds::PORT], 21);
    EXPECT_EQ (root[StateIds::DEVICE_NAME].toString(), "MORVEX");
    EXPECT_TRUE ((bool) root[StateIds::PLUGIN_INIT]);
    EXPECT_FALSE ((bool) root[StateIds::MOUSE_DRAG]);
    EXPECT_DOUBLE_EQ ((double) root[StateIds::BRIGHTNESS_SCREEN_LED], 0.5);
    EXPECT_TRUE ((bool) root[StateIds::DEVICE_FINDER_SEARCHING]);
    EXPECT_EQ (root[StateIds::DEVICE_IP].toString(), "");
    EXPECT_EQ ((int) root[StateIds::DEVICE_PORT], 0);
    EXPECT_FALSE ((bool) root[StateIds::CONNECTION]);
    EXPECT_FALSE ((bool) root[StateIds::MANUAL_OVERRIDE]);
    // Only the ending is checked, so the test does not depend on the user's home folder.
    EXPECT_TRUE (root[StateIds::APPDATA_PATH].toString().endsWith ("Kovarin/MORVEX"));

    // Each parameter has one PARAM child, which gives 13, the same count the Parameters test
    // asserts.
    int params = 0;
    for (const auto& child : root)
        params += child.hasType ("PARAM") ? 1 : 0;
    EXPECT_EQ (params, 13);
}

// A listener must hear a property write only when the value actually changes, so two identical
// writes must give one call.
TEST (StateTree, WritingTheSameValueNotifiesNoListener)
{
    auto p = makeProcessor();
    struct Counter : juce::ValueTree::Listener
    {
        int n = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++n; }
    } counter;
    auto root = p->apvts.state;
    root.addListener (&counter);
    // The content of the value does not matter here; only the repeated identical write does.
    root.setProperty (StateIds::UDP_JSON_DATA_KNOBS, "{\"knobs\":[[1,0,0,0,0]]", nullptr);
    root.setProperty (StateIds::UDP_JSON_DATA_KNOBS, "{\"knobs\":[[1,0,0,0,0]]", nullptr);
    root.removeListener (&counter);
    EXPECT_EQ (counter.n, 1);
}

// An identifier's text is its own name, except ID_22, whose text is "22".
TEST (StateIds, TextsAreTheirOwnNames)
{
    EXPECT_EQ (StateIds::ID_22.toString(), "22");
    EXPECT_EQ (StateIds::UDP_JSON_DATA_KNOBS.toString(), "UDP_JSON_DATA_KNOBS");
    EXPECT_EQ (StateIds::ARBITRATION_REASON.toString(), "ARBITRATION_REASON");
}

// Host order puts the nine knobs first, with ids 1, 3, 5, 7, 9 and then 2, 4, 6, 8, followed by
// the four switches 0, 10, 11 and 12.
TEST (Parameters, OrderIdsNamesAndRanges)
{
    auto p = makeProcessor();
    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 13);

    // ids[i] and names[i] describe the parameter at index i of getParameters.
    const char* ids[] = { "1", "3", "5", "7", "9", "2", "4", "6", "8", "0", "10", "11", "12" };
    const char* names[] = { "Low Boost", "Low Freq", "High Freq", "Hi Boost", "Output", "Threshold", "Attack",
                            "Release", "Ratio", "Bypass", "60 Hz", "120 Hz", "Routing" };
    for (int i = 0; i < 13; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), ids[i]) << i;
        EXPECT_EQ (ranged->getName (64), names[i]) << i;
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        // getValue is normalised to 0..1, so 0 is the start of the range, or off for a switch.
        EXPECT_EQ (ranged->getValue(), 0.0f) << "every control starts at 0 / off";
        // The first nine parameters are float knobs on 0..255 with a 0.01 step; the remaining four
        // must be bools.
        if (i < 9)
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*> (ranged);
            ASSERT_NE (f, nullptr) << i;
            EXPECT_EQ (f->range.start, 0.0f);
            EXPECT_EQ (f->range.end, 255.0f);
            EXPECT_EQ (f->range.interval, 0.01f);
        }
        else
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr) << i;
        }
    }
}

// A normalised 0.5 maps to the plain value 0 + 0.5 × 255 = 127.5.
TEST (Parameters, NormalisationAndLookup)
{
    auto p = makeProcessor();
    auto* lowBoost = p->apvts.getParameter ("1");
    ASSERT_NE (lowBoost, nullptr);
    lowBoost->setValueNotifyingHost (0.5f);
    EXPECT_FLOAT_EQ (p->apvts.getRawParameterValue ("1")->load(), 127.5f);

    // 0.123456 × 255 = 31.481..., which snaps to the 0.01 grid as 31.48, so plain × 100 lies
    // within 1e-2 of a whole number.
    lowBoost->setValueNotifyingHost (0.123456f);
    const float plain = p->apvts.getRawParameterValue ("1")->load();
    EXPECT_NEAR (plain * 100.0f, std::round (plain * 100.0f), 1.0e-2f) << "values lie on the 0.01 grid";

    // Lookup uses the exact id text: "01" is not "1", and "13" lies past the last id.
    for (const char* absent : { "13", "-1", "", "x", "01" })
        EXPECT_EQ (p->apvts.getParameter (absent), nullptr) << absent;
}

// The knob and button records give editor placement; their order follows the parameter order
// above.
TEST (Layout, KnobAndButtonRecords)
{
    auto p = makeProcessor();
    ASSERT_EQ (p->knobDefinitions.size(), 9);
    ASSERT_EQ (p->buttonDefinitions.size(), 4);

    struct Expect { const char* id; int x, y; };
    // Knobs with odd ids sit on the top row at y 71 and knobs with even ids on the lower row at y
    // 251, each set in the gaps of the row above.
    const Expect knobs[] = { { "1", 363, 71 }, { "3", 647, 71 }, { "5", 925, 71 }, { "7", 1205, 71 }, { "9", 1485, 71 },
                             { "2", 503, 251 }, { "4", 787, 251 }, { "6", 1067, 251 }, { "8", 1348, 251 } };
    for (int i = 0; i < 9; ++i)
    {
        const auto& k = *p->knobDefinitions[i];
        EXPECT_EQ (k.parameterID.getParamID(), knobs[i].id);
        EXPECT_EQ (k.parameterID.getVersionHint(), 1);
        // A record's name must agree with its parameter's name, so renaming only one of them fails
        // here.
        EXPECT_EQ (k.name, p->apvts.getParameter (knobs[i].id)->getName (64));
        EXPECT_EQ (k.x, knobs[i].x);
        EXPECT_EQ (k.y, knobs[i].y);
        EXPECT_EQ (k.width, 194);
        EXPECT_EQ (k.height, 179);
        EXPECT_EQ (k.minValue, 0.0f);
        EXPECT_EQ (k.maxValue, 255.0f);
        EXPECT_EQ (k.defaultValue, 0.0f);
    }
    // Switch "0" sits alone on the upper row at y 126; the other three share y 300.
    const Expect buttons[] = { { "0", 215, 126 }, { "10", 215, 300 }, { "11", 316, 300 }, { "12", 1644, 300 } };
    for (int i = 0; i < 4; ++i)
    {
        const auto& b = *p->buttonDefinitions[i];
        EXPECT_EQ (b.parameterID.getParamID(), buttons[i].id);
        EXPECT_EQ (b.x, buttons[i].x);
        EXPECT_EQ (b.y, buttons[i].y);
        EXPECT_EQ (b.width, 80);
        EXPECT_EQ (b.height, 80);
        EXPECT_FALSE (b.defaultState);
    }
}

// A value that parses to a port in 1..65535 is used, and anything else gives 80: "0", "65536",
// "-5", "abc", an empty value and an overflowing value all fall back. A leading space, trailing
// text and a leading plus are accepted, so " 81" and "81x" give 81 and "+82" gives 82.
TEST (Environment, HttpPortVariable)
{
    struct Case { const char* value; int port; };
    const Case cases[] = { { "8080", 8080 }, { "0", 80 }, { "65536", 80 }, { "-5", 80 }, { "abc", 80 },
                           { " 81", 81 }, { "81x", 81 }, { "65535", 65535 }, { "+82", 82 }, { "", 80 },
                           { "99999999999999999999", 80 } };
    for (const auto& c : cases)
    {
        ::setenv ("KOV_DEVICE_HTTP_PORT", c.value, 1);
        // The value is quoted in the failure message so that leading spaces and empty values show.
        EXPECT_EQ (Platform::httpPortFromEnvironment(), c.port) << '"' << c.value << '"';
    }
    ::unsetenv ("KOV_DEVICE_HTTP_PORT");
    // With no variable set at all, the default is 80 as well.
    EXPECT_EQ (Platform::httpPortFromEnvironment(), 80);

    ::setenv ("KOV_DEVICE_HTTP_PORT", "8081", 1);
    // The variable is read during construction: unsetting it afterwards leaves 8081 in the state.
    auto p = makeProcessor();
    ::unsetenv ("KOV_DEVICE_HTTP_PORT");
    EXPECT_EQ ((int) p->apvts.state[StateIds::HTTP_PORT], 8081);
}

// getProgramName gives the same text for any index, including -1 and 5, which lie outside the
// single program.
TEST (Processor, TrivialOverrides)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), "MORVEX");
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    for (int i : { -1, 0, 5 })
        EXPECT_EQ (p->getProgramName (i), "MORVEX");
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
}

// The flag latches: it is set by the first createEditor and stays set after that editor is deleted
// or another one is made.
TEST (Processor, EditorCreatedStaysSetAfterTheEditorCloses)
{
    auto p = makeProcessor();
    EXPECT_FALSE (p->isEditorCreated());
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
    EXPECT_TRUE (p->isEditorCreated());
    editor.reset();
    EXPECT_TRUE (p->isEditorCreated());
    editor.reset (p->createEditor());
    EXPECT_TRUE (p->isEditorCreated());
}

class BlockProcessing : public ::testing::Test
{
protected:
    // Sample i of channel ch is 0.01 × (i + 1) × (ch + 1), so no sample is zero and the channels
    // differ: channel 0 starts at 0.01, and channel 1 ends at 0.01 × 64 × 2 = 1.28.
    static juce::AudioBuffer<float> rampBuffer (int channels, int samples)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, 0.01f * (float) (i + 1) * (float) (ch + 1));
        return b;
    }
    juce::MidiBuffer midi;
};

// The standalone wrapper must leave only silence, so the magnitude over all 64 samples is exactly
// 0.
TEST_F (BlockProcessing, StandaloneIsSilent)
{
    auto p = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    auto buffer = rampBuffer (2, 64);
    p->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

// The VST and undefined wrappers must leave the input exactly as it was; ASSERT stops at the first
// differing sample instead of reporting up to 128.
TEST_F (BlockProcessing, PluginPassesAudioThrough)
{
    for (auto type : { juce::AudioProcessor::wrapperType_VST, juce::AudioProcessor::wrapperType_Undefined })
    {
        auto p = makeProcessor (type);
        auto buffer = rampBuffer (2, 64);
        const auto original = rampBuffer (2, 64);
        p->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
    }
}

// With a mono input and a stereo output, the buffer's second channel carries no input, and it must
// come out silent from the normal path and the bypassed path alike.
TEST_F (BlockProcessing, ExtraOutputsAreClearedInBothPaths)
{
    auto p = makeProcessor();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // ASSERT, because if the layout were refused, channel 1 would still be an input and the check
    // on it would be meaningless.
    ASSERT_TRUE (p->setBusesLayout (layout));

    for (bool bypassed : { false, true })
    {
        auto buffer = rampBuffer (2, 32);
        if (bypassed)
            p->processBlockBypassed (buffer, midi);
        else
            p->processBlock (buffer, midi);
        EXPECT_GT (buffer.getMagnitude (0, 0, 32), 0.0f) << "the input channel passes";
        EXPECT_EQ (buffer.getMagnitude (1, 0, 32), 0.0f) << "the extra output is cleared";
    }
}

// Each test starts with a processor that has a serial and the state of a connected device.
class HostBypass : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p = makeProcessor();
        auto root = p->apvts.state;
        root.setProperty (StateIds::SERIAL, "SN12345678", nullptr);
        connect();
    }

    // Sets the properties a connected device leaves behind; tests call it again to restore them
    // after a bypass has cleared them.
    void connect()
    {
        auto root = p->apvts.state;
        root.setProperty (StateIds::DEVICE_IP, "10.77.0.11", nullptr);
        root.setProperty (StateIds::DEVICE_PORT, 50005, nullptr);
        root.setProperty (StateIds::CONNECTION, true, nullptr);
        root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, true, nullptr);
    }

    // Sends count blocks of 16 silent stereo samples through either the bypassed or the normal
    // path.
    void blocks (bool bypassed, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            juce::AudioBuffer<float> buffer (2, 16);
            buffer.clear();
            if (bypassed)
                p->processBlockBypassed (buffer, midi);
            else
                p->processBlock (buffer, midi);
        }
    }

    // Connected means a non-empty device address and a true CONNECTION flag together.
    bool connected() const
    {
        const auto root = p->apvts.state;
        return root[StateIds::DEVICE_IP].toString().isNotEmpty() && (bool) root[StateIds::CONNECTION];
    }

    std::unique_ptr<KOV::PluginProcessor> p;
    juce::MidiBuffer midi;
};

// Once bypass takes effect on the message loop, the address, port, connection and search flags are
// cleared and the serial is kept as the held device.
TEST_F (HostBypass, BypassedBlocksLetTheDeviceGoOnce)
{
    blocks (true, 5);
    // The wait polls isBypassActive on the message loop for up to 10 s, since bypass is only
    // reported after the loop has run.
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([this] { return p->isBypassActive(); }, 10000));
    const auto root = p->apvts.state;
    EXPECT_EQ (root[StateIds::DEVICE_IP].toString(), "");
    EXPECT_EQ ((int) root[StateIds::DEVICE_PORT], 0);
    EXPECT_FALSE ((bool) root[StateIds::CONNECTION]);
    EXPECT_FALSE ((bool) root[StateIds::DEVICE_FINDER_SEARCHING]);
    EXPECT_EQ (p->getHeldDevice().first, "SN12345678");

    // Further bypassed blocks change nothing: the transition happened once.
    connect();
    // Bypassed blocks while bypass is already active must not clear the restored connection again;
    // 50 ms of pumping gives a repeat the chance to show.
    blocks (true, 5);
    TestSupport::pumpMessages (50);
    EXPECT_TRUE (connected());

    // Normal blocks end the bypass; the test waits for that on the message loop before checking
    // the connection.
    blocks (false, 3);
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([this] { return ! p->isBypassActive(); }, 10000));
    EXPECT_TRUE (connected()) << "ending the bypass does not clear the device";
}

// One bypassed block followed at once by a normal one, before the loop runs, must leave no bypass
// and the connection as it was.
TEST_F (HostBypass, BypassThenNormalBeforeTheUpdateDoesNothing)
{
    blocks (true, 1);
    blocks (false, 1);
    TestSupport::pumpMessages (50);
    EXPECT_FALSE (p->isBypassActive());
    EXPECT_TRUE (connected());
}

// The serial carried in the restored state is the one held at bypass, not the different SERIAL
// written before and after the restore.
TEST_F (HostBypass, HeldSerialIsKeptWhenAlreadySet)
{
    juce::MemoryBlock state;
    p->getStateInformation (state);
    auto other = makeProcessor();
    auto otherRoot = other->apvts.state;
    otherRoot.setProperty (StateIds::SERIAL, "SNOTHER000", nullptr);
    other->setStateInformation (state.getData(), (int) state.getSize()); // holds SN12345678
    otherRoot.setProperty (StateIds::SERIAL, "SNOTHER000", nullptr);
    juce::AudioBuffer<float> buffer (2, 16);
    other->processBlockBypassed (buffer, midi);
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return other->isBypassActive(); }, 10000));
    EXPECT_EQ (other->getHeldDevice().first, "SN12345678");
}

// Idle instances add no periodic work of their own: the framework's timer thread wakes up about as often for 16
// of them as for none (its own look every 100 ms, and the instances' one shared 500 ms tick). A timer of each
// instance's, even every 500 ms, would add some six wake-ups a second each.
TEST (IdleInstances, AddNoTimerWakeUpsOfTheirOwn)
{
    // Made one after another, as a host loads a session: timers of theirs would not fire together.
    std::vector<std::unique_ptr<KOV::PluginProcessor>> instances;
    // Made sixteen times with 31 ms of pumping between them, so that per-instance timers would
    // start at different moments and fire at different times.
    for (int i = 0; i < 16; ++i)
    {
        instances.push_back (makeProcessor());
        TestSupport::pumpMessages (31);
    }
    // Half a second lets the start-up work of all the instances settle before counting begins.
    TestSupport::pumpMessages (500);

    // Counts context switches of every thread named "JUCE Timer", which is how the framework's
    // timer thread is named.
    const auto total = [] { return TestSupport::totalContextSwitchesOfThreadsNamed ("JUCE Timer"); };
    const auto before = total();
    TestSupport::pumpMessages (2000);
    // Over 2 s, halved to a per-second rate. The bound 40 leaves room for the framework's own 10 a
    // second and the shared tick's 2, but not for 16 × 6 = 96 more.
    EXPECT_LT ((total() - before) / 2, 40) << "wake-ups a second of the framework's timer thread";
}
