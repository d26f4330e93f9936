// A preset loaded while connected to the simulated device, inside the test's private network.
#include "plugin/PluginProcessor.h"
#include "core/PresetManager.h"
#include "state/StateIds.h"
#include "support/JuceTestEnvironment.h"
#include "support/PresetFixture.h"
#include "DeviceSimulator.h"

#include <cmath>
#include <map>

namespace
{
// The simulator binds to this loopback address, so the processor reaches it on its own address
// rather than on 127.0.0.1.
const juce::String deviceIp { "127.0.0.2" };
const juce::String deviceSerial { "MVX0000042" };
// The port written into the state as DEVICE_PORT and expected to remain unchanged after every
// load.
constexpr int streamPort = 50125;
// Upper bound in ms for each wait on the unit's values.
constexpr int waitMs = 10000;

// What the preset holds and what the parameters are changed to afterwards (knobs and switches).
const std::map<juce::String, std::pair<float, float>> savedThenChanged {
    { "1", { 10.0f, 50.0f } }, { "3", { 42.5f, 100.25f } }, { "9", { 200.0f, 20.0f } },
    { "10", { 1.0f, 0.0f } },  { "12", { 0.0f, 1.0f } },
};

// SetUp saves "Live" with the first values of savedThenChanged, then moves the parameters and the
// unit to the second values, so a load must bring both back.
class PresetLoadConnected : public ::testing::Test
{
protected:
    void SetUp() override
    {
        documents = std::make_unique<TestSupport::ScopedDocumentsFolder> ("morvex-preset-connected");
        ASSERT_TRUE (documents->exists());

        DeviceSim::Config config;
        config.bindAddress = deviceIp.toStdString();
        config.serial = deviceSerial.toStdString();
        // connect reads the port in use back through httpPort() rather than reusing this 0.
        config.httpPort = 0;
        config.streamPort = streamPort;
        config.listenForBroadcasts = false;
        sim = std::make_unique<DeviceSim::DeviceSimulator> (config);
        // On a failed start, lastError is shown in the message.
        ASSERT_TRUE (sim->start()) << sim->lastError();

        processor = std::make_unique<KOV::PluginProcessor>();
        for (const auto& [id, values] : savedThenChanged)
            setParam (id, values.first);
        // The saved preset holds the first values of each pair.
        processor->presetManager->savePreset ("Live");
        for (const auto& [id, values] : savedThenChanged)
        {
            setParam (id, values.second);
            sim->setControl (id.getIntValue(), values.second); // the unit agrees with the changed values
        }
    }

    // The processor is released first, then the simulator is stopped, then the documents folder is
    // given back.
    void TearDown() override
    {
        processor.reset();
        if (sim != nullptr)
            sim->stop();
        documents.reset();
    }

    // The state the connection logic leaves behind once the device is connected.
    void connect (bool initialSync)
    {
        auto root = processor->apvts.state;
        root.setProperty (StateIds::HTTP_PORT, sim->httpPort(), nullptr);
        root.setProperty (StateIds::SERIAL, deviceSerial, nullptr);
        root.setProperty (StateIds::DEVICE_IP, deviceIp, nullptr);
        root.setProperty (StateIds::DEVICE_PORT, streamPort, nullptr);
        root.setProperty (StateIds::CONNECTION, true, nullptr);
        // A true PLUGIN_INIT marks the initial sync; the sync test expects loads made during it to
        // send nothing.
        root.setProperty (StateIds::PLUGIN_INIT, initialSync, nullptr);

        // One device list entry that names the connected device; expectStillConnected requires
        // exactly this one entry after a load.
        juce::ValueTree entry (StateIds::DEVICE_IP);
        entry.setProperty (StateIds::DEVICE_IP, deviceIp, nullptr);
        entry.setProperty (StateIds::SERIAL, deviceSerial, nullptr);
        root.getOrCreateChildWithName (StateIds::DEVICE_IP_LIST, nullptr).appendChild (entry, nullptr);
    }

    // setValueNotifyingHost takes a normalised value, so the plain value is converted through the
    // parameter's own range first.
    void setParam (const juce::String& id, float plain)
    {
        auto* p = processor->apvts.getParameter (id);
        ASSERT_NE (p, nullptr);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // The raw parameter value is the plain value, e.g. 0..255 for a knob.
    float param (const juce::String& id) { return processor->apvts.getRawParameterValue (id)->load(); }

    // Only "/knob?" requests count; other requests are ignored.
    size_t knobRequests() const
    {
        size_t n = 0;
        for (const auto& r : sim->requests())
            n += juce::String (r.path).startsWith ("/knob?") ? 1 : 0;
        return n;
    }

    // After a load, every connection property, the single list entry and the preset name "Live"
    // must be unchanged.
    void expectStillConnected()
    {
        const auto root = processor->apvts.state;
        EXPECT_EQ (root[StateIds::DEVICE_IP].toString(), deviceIp);
        EXPECT_EQ (root[StateIds::SERIAL].toString(), deviceSerial);
        EXPECT_EQ ((int) root[StateIds::DEVICE_PORT], streamPort);
        EXPECT_EQ ((int) root[StateIds::HTTP_PORT], sim->httpPort());
        EXPECT_TRUE ((bool) root[StateIds::CONNECTION]);
        const auto list = root.getChildWithName (StateIds::DEVICE_IP_LIST);
        ASSERT_EQ (list.getNumChildren(), 1);
        EXPECT_EQ (list.getChild (0)[StateIds::SERIAL].toString(), deviceSerial);
        EXPECT_EQ (root["presetName"].toString(), "Live");
    }

    // Every "/knob?" pair the unit got: an id of a control and a plain number in that control's range.
    // After a load that names controls with text where a number belongs and sets knob 9 to 120: the named
    // controls kept their values, 120 reached the unit, and the unit was sent nothing out of range.
    void expectNoNumbersKeptAndTheGoodValueSent (const std::map<juce::String, float>& before)
    {
        for (const auto& [id, value] : before)
            EXPECT_FLOAT_EQ (param (id), value) << id;
        EXPECT_FLOAT_EQ (param ("9"), 120.0f);
        // Waits until the unit shows 120 on control 9, then pumps 100 ms more so that requests
        // still in flight are included in the range check.
        EXPECT_TRUE (TestSupport::runMessageLoopUntil ([this] { return std::abs (sim->control (9) - 120.0) < 1e-3; }, waitMs));
        TestSupport::pumpMessages (100);
        expectOnlyPositionsInRange();
    }

    // Each path is split after "?" on "/" into id and value pairs, e.g. "/knob?9/120" gives "9"
    // and "120". A value must be plain digits and points, with no sign, exponent, nan or inf, and
    // lie in 0..1 for ids 0 and 10 or more, or in 0..255 for the knobs.
    void expectOnlyPositionsInRange()
    {
        for (const auto& r : sim->requests())
        {
            const juce::String path (r.path);
            if (! path.startsWith ("/knob?"))
                continue;
            const auto parts = juce::StringArray::fromTokens (path.fromFirstOccurrenceOf ("?", false, false), "/", {});
            // An odd count would leave an id without a value.
            ASSERT_EQ (parts.size() % 2, 0) << path;
            for (int i = 0; i < parts.size(); i += 2)
            {
                const auto id = parts[i].getIntValue();
                const auto& text = parts[i + 1];
                EXPECT_TRUE (text.containsOnly ("0123456789.") && text.isNotEmpty()) << path;
                const auto v = text.getDoubleValue();
                EXPECT_TRUE (v >= 0.0 && v <= (id == 0 || id >= 10 ? 1.0 : 255.0)) << path;
            }
        }
    }

    std::unique_ptr<TestSupport::ScopedDocumentsFolder> documents;
    std::unique_ptr<DeviceSim::DeviceSimulator> sim;
    std::unique_ptr<KOV::PluginProcessor> processor;
};

// The unit is connected and not in its initial sync, so loading must change both the parameters
// and the unit while the connection stays as it was.
TEST_F (PresetLoadConnected, LoadKeepsTheConnectionAndTheDeviceGetsTheLoadedValues)
{
    connect (false);
    TestSupport::pumpMessages (100);
    sim->clearRequests();

    processor->presetManager->loadPreset ("Live");

    expectStillConnected();
    // connect (false) left PLUGIN_INIT false, and the load must not set it.
    EXPECT_FALSE ((bool) processor->apvts.state[StateIds::PLUGIN_INIT]);
    for (const auto& [id, values] : savedThenChanged)
        EXPECT_FLOAT_EQ (param (id), values.first) << id;

    // However the values are batched, each control ends at the loaded value.
    const bool arrived = TestSupport::runMessageLoopUntil ([this] {
        for (const auto& [id, values] : savedThenChanged)
            if (std::abs (sim->control (id.getIntValue()) - (double) values.first) > 1e-3)
                return false;
        return true;
    }, waitMs);
    // The controls are checked one by one after the wait so that a failure names the control; the
    // ASSERT on arrived comes after, so those messages still appear.
    for (const auto& [id, values] : savedThenChanged)
        EXPECT_NEAR (sim->control (id.getIntValue()), values.first, 1e-3) << id;
    ASSERT_TRUE (arrived);

    // Every request since clearRequests must be a GET of "/knob?".
    const auto requests = sim->requests();
    ASSERT_FALSE (requests.empty());
    for (const auto& r : requests)
    {
        EXPECT_EQ (r.method, "GET");
        EXPECT_TRUE (juce::String (r.path).startsWith ("/knob?")) << r.path;
    }
}

// During the initial sync a load changes the parameters but must send nothing, so the unit keeps
// the second values.
TEST_F (PresetLoadConnected, LoadDuringTheInitialSyncSendsNothing)
{
    connect (true);
    TestSupport::pumpMessages (100);
    sim->clearRequests();

    processor->presetManager->loadPreset ("Live");

    expectStillConnected();
    EXPECT_TRUE ((bool) processor->apvts.state[StateIds::PLUGIN_INIT]);
    for (const auto& [id, values] : savedThenChanged)
        EXPECT_FLOAT_EQ (param (id), values.first) << id;

    // 300 ms of pumping gives any sent request time to arrive before zero requests are asserted.
    TestSupport::pumpMessages (300);
    EXPECT_EQ (knobRequests(), 0u);
    for (const auto& [id, values] : savedThenChanged)
        EXPECT_NEAR (sim->control (id.getIntValue()), values.second, 1e-3) << id;

    // The path was open all along: once the sync is over, a change does go out.
    processor->apvts.state.setProperty (StateIds::PLUGIN_INIT, false, nullptr);
    // A single change reaching the unit once the flag is cleared shows that the earlier silence
    // came from the flag, not from a closed path.
    setParam ("3", 77.0f);
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([this] { return std::abs (sim->control (3) - 77.0) < 1e-3; }, waitMs));
}
} // namespace

namespace
{
// Text where a number belongs: the controls it names keep their values; the good one beside it is sent.
const char* const noNumbers = "<PARAM id=\"1\" value=\"nan\"/><PARAM id=\"2\" value=\"inf\"/>"
                              "<PARAM id=\"3\" value=\"-inf\"/><PARAM id=\"5\" value=\"1e39\"/>"
                              "<PARAM id=\"10\" value=\"NaN\"/><PARAM id=\"9\" value=\"120\"/>";
// The ids whose values above are not finite floats: nan, inf, -inf, NaN, and 1e39, which is larger
// than the largest float.
const char* const namedByNoNumbers[] = { "1", "2", "3", "5", "10" };

} // namespace

// The preset file is written directly and loaded by name; the named parameters and the unit's
// controls for those ids must be exactly as before.
TEST_F (PresetLoadConnected, APresetValueThatIsNoNumberNeverReachesTheUnit)
{
    connect (false);
    TestSupport::pumpMessages (100);
    sim->clearRequests();
    std::map<juce::String, float> before;
    std::map<int, double> unitBefore;
    for (const auto* id : namedByNoNumbers)
    {
        before[id] = param (id);
        // The unit's value for each named id is recorded before the load so that it can be
        // compared exactly afterwards.
        unitBefore[juce::String (id).getIntValue()] = sim->control (juce::String (id).getIntValue());
    }

    const auto file = processor->presetManager->getPresetFile ("NoNumbers");
    // The same parameter text, wrapped in the root element a preset file uses.
    ASSERT_TRUE (file.replaceWithText (juce::String ("<MORVEX>") + noNumbers + "</MORVEX>"));
    processor->presetManager->loadPreset ("NoNumbers");

    expectNoNumbersKeptAndTheGoodValueSent (before);
    // EXPECT_EQ, not NEAR: nothing may have moved the named controls on the unit at all.
    for (const auto& [index, value] : unitBefore)
        EXPECT_EQ (sim->control (index), value) << index;
}

// The host state path: the serial in the state matches the connected device, so the state's values
// are pushed to the unit.
TEST_F (PresetLoadConnected, AHostStateValueThatIsNoNumberNeverReachesTheUnit)
{
    connect (false);
    TestSupport::pumpMessages (100);
    sim->clearRequests();
    std::map<juce::String, float> before;
    for (const auto* id : namedByNoNumbers)
        before[id] = param (id);

    // The saved device is the one connected: every value is pushed to it at once.
    juce::MemoryBlock block;
    // copyXmlToBinary wraps the XML in the binary form that setStateInformation reads back.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String ("<MORVEX SERIAL=\"") + deviceSerial + "\">"
                                                            + noNumbers + "</MORVEX>"), block);
    processor->setStateInformation (block.getData(), (int) block.getSize());

    expectNoNumbersKeptAndTheGoodValueSent (before);
    // Each named control on the unit ends at the value its parameter kept.
    for (const auto& [id, value] : before)
        EXPECT_NEAR (sim->control (id.getIntValue()), value, 1e-3) << id;
}
