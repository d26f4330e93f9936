/*
 * Tests the state layer's device-target handling and its property lists. WriteLog listens to a
 * tree and records each property write as "id=value", so clearDeviceTarget's write order can be
 * compared as one string. The list test checks which ids are transient and which are copied on a
 * preset load, and the ends of the preset list. The last test reads DeviceTargetSource snapshots
 * before and after tree writes and after the tree is reassigned.
 */
#include "state/DeviceTarget.h"
#include "state/StateIds.h"
#include "state/StateProperties.h"
#include "state/StateTree.h"
#include "support/JuceTestEnvironment.h"

namespace
{
// Records every property write of a tree, in order.
struct WriteLog : juce::ValueTree::Listener
{
    juce::StringArray writes;
    void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& id) override
    {
        // The value is read back when the listener is notified, so each entry shows what was just
        // written, e.g. "DEVICE_IP=" for a cleared address.
        writes.add (id.toString() + "=" + t[id].toString());
    }
};
} // namespace

TEST (StateLayer, ClearDeviceTargetWritesInTheOrderListenersExpect)
{
    struct Case { KOV::SearchAfterClear search; const char* expected; };
    const Case cases[] {
        { KOV::SearchAfterClear::yes, "DEVICE_FINDER_SEARCHING=1 DEVICE_IP= DEVICE_PORT=0 CONNECTION=0" },
        { KOV::SearchAfterClear::no, "DEVICE_IP= DEVICE_PORT=0 CONNECTION=0 DEVICE_FINDER_SEARCHING=0" },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree root ("ROOT");
        root.setProperty (StateIds::DEVICE_IP, "10.0.0.2", nullptr);
        root.setProperty (StateIds::DEVICE_PORT, 50005, nullptr);
        root.setProperty (StateIds::CONNECTION, true, nullptr);
        // The flag starts opposite to what the clear leaves, because a ValueTree write of an
        // unchanged value sends no notification and would be missing from the log.
        root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, c.search == KOV::SearchAfterClear::no, nullptr);
        WriteLog log;
        // Added after setup, so only the clear's writes are logged.
        root.addListener (&log);
        KOV::clearDeviceTarget (root, c.search);
        EXPECT_EQ (log.writes.joinIntoString (" "), c.expected);
    }
}

TEST (StateLayer, PropertyListsDifferWhereTheyShould)
{
    const auto& transient = StateProperties::transientIds();
    const auto& preset = StateProperties::presetRuntimeIds();
    for (const auto& id : { StateIds::SERIAL, StateIds::DEVICE_IP, StateIds::DEVICE_NAME, StateIds::APPDATA_PATH,
                            StateIds::HTTP_PORT })
    {
        EXPECT_FALSE (transient.contains (id)) << id.toString();
        EXPECT_TRUE (preset.contains (id)) << id.toString();
    }
    for (const auto& id : { StateIds::COMP, StateIds::ARBITRATION_REASON })
    {
        EXPECT_TRUE (transient.contains (id)) << id.toString();
        EXPECT_FALSE (preset.contains (id)) << id.toString();
    }
    // A preset load copies the properties over in this order, so the tree keeps its layout.
    EXPECT_EQ (preset.getFirst(), StateIds::SERIAL);
    EXPECT_EQ (preset.getLast(), StateIds::MANUAL_OVERRIDE);
}

TEST (StateLayer, DeviceTargetFollowsTheTreeAndItsRedirect)
{
    juce::ValueTree root ("ROOT");
    root.setProperty (StateIds::DEVICE_IP, "10.0.0.2", nullptr);
    KOV::DeviceTargetSource source (root);
    // Taken while only DEVICE_IP is set; checked again below to show a snapshot does not change.
    const auto before = source.get();

    root.setProperty (StateIds::SERIAL, "SN1", nullptr);
    root.setProperty (StateIds::DEVICE_PORT, 50005, nullptr);
    root.setProperty (StateIds::DEVICE_NAME, "MORVEX", nullptr);
    auto now = source.get();
    EXPECT_EQ (now->address, "10.0.0.2");
    EXPECT_EQ (now->serial, "SN1");
    EXPECT_EQ (now->port, 50005);
    // HTTP_PORT is never set on the tree, so 80 is the source's default.
    EXPECT_EQ (now->httpPort, 80);
    EXPECT_EQ (now->name, "MORVEX");
    // A snapshot once read stays as it was.
    EXPECT_EQ (before->serial, "");

    juce::ValueTree replacement ("ROOT");
    replacement.setProperty (StateIds::DEVICE_IP, "10.0.0.9", nullptr);
    // ValueTree assignment redirects root's listeners to the replacement, which is how the source
    // picks up the new tree.
    root = replacement;
    EXPECT_EQ (source.get()->address, "10.0.0.9");
    EXPECT_EQ (source.get()->serial, "");
}
