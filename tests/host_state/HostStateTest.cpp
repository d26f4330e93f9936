#include "plugin/PluginProcessor.h"
#include "state/StateTree.h"
#include "support/JuceTestEnvironment.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace
{
std::unique_ptr<KOV::PluginProcessor> makeProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    return std::make_unique<KOV::PluginProcessor>();
}

juce::MemoryBlock saveState (KOV::PluginProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

std::vector<float> values (KOV::PluginProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}

juce::MemoryBlock blockWithXml (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::XmlElement* parsed = juce::XmlDocument::parse (xml).release();
    if (parsed != nullptr)
    {
        juce::AudioProcessor::copyXmlToBinary (*parsed, block);
        delete parsed;
    }
    return block;
}
} // namespace

class HostState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tempAppData = juce::File::createTempFile ("morvex-appdata");
        source = makeProcessor();
        auto root = source->apvts.state;
        root.setProperty (StateIds::APPDATA_PATH, tempAppData.getFullPathName(), nullptr);
        root.setProperty (StateIds::SERIAL, "SN00000042", nullptr);
        root.setProperty (StateIds::DEVICE_IP, "10.77.0.11", nullptr);
        root.setProperty (StateIds::CONNECTION, true, nullptr);
        root.setProperty (StateIds::DEVICE_PORT, 50005, nullptr);
        root.setProperty (StateIds::COMP, 12, nullptr);
        root.setProperty (StateIds::ARBITRATION_REASON, "busy", nullptr);
        root.setProperty ("presetName", "Vocals/Soft", nullptr);
        // The broadcast discovery has put the first DEVICE_IP_LIST there already.
        root.getOrCreateChildWithName (StateIds::DEVICE_IP_LIST, nullptr).setProperty ("n", 0, nullptr);
        for (const auto& type : { StateIds::SERIAL_ARRAY, StateIds::SERIAL_ARRAY })
        {
            juce::ValueTree child (type);
            child.setProperty ("n", root.getNumChildren(), nullptr);
            root.appendChild (child, nullptr);
        }
        juce::ValueTree entry (StateIds::DEVICE_IP);
        entry.setProperty (StateIds::DEVICE_IP, "10.77.0.11", nullptr);
        entry.setProperty (StateIds::SERIAL, "SN00000042", nullptr);
        root.getChildWithName (StateIds::DEVICE_IP_LIST).appendChild (entry, nullptr);

        int i = 0;
        for (auto* param : source->getParameters())
        {
            const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (param) != nullptr;
            param->setValueNotifyingHost (isSwitch ? (float) (i % 2) : (float) (i % 7) / 7.0f);
            ++i;
        }
    }

    void TearDown() override { tempAppData.deleteRecursively(); }

    juce::File tempAppData;
    std::unique_ptr<KOV::PluginProcessor> source;
};

TEST_F (HostState, SavedBlockLeavesOutConnectionTimeState)
{
    const auto block = saveState (*source);
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String (static_cast<const char*> (block.getData()), 4), "VC2!");

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MORVEX");
    for (const auto& id : KOV::PluginProcessor::getTransientPropertyIds())
        EXPECT_FALSE (xml->hasAttribute (id.toString())) << id.toString();
    EXPECT_EQ (KOV::PluginProcessor::getTransientPropertyIds().size(), 24);
    for (const char* kept : { "PORT", "DEVICE_NAME", "APPDATA_PATH", "HTTP_PORT", "DEVICE_IP", "SERIAL",
                              "BRIGHTNESS_SCREEN_LED", "presetName" })
        EXPECT_TRUE (xml->hasAttribute (kept)) << kept;

    EXPECT_EQ (xml->getChildByName ("DEVICE_IP_LIST"), nullptr) << "the first list is runtime state";
    // Only the first child of each runtime type is left out: the second SERIAL_ARRAY is saved.
    std::vector<int> savedSerialArrays, sourceSerialArrays;
    for (auto* c : xml->getChildWithTagNameIterator ("SERIAL_ARRAY"))
        savedSerialArrays.push_back (c->getIntAttribute ("n", -1));
    for (const auto& child : source->apvts.state)
        if (child.hasType (StateIds::SERIAL_ARRAY))
            sourceSerialArrays.push_back ((int) child["n"]);
    ASSERT_EQ (sourceSerialArrays.size(), 2u);
    EXPECT_EQ (savedSerialArrays, std::vector<int> { sourceSerialArrays[1] });
}

TEST_F (HostState, RestoreIntoAFreshInstanceGivesTheSameValuesAndHeldDevice)
{
    const auto block = saveState (*source);
    auto fresh = makeProcessor();
    fresh->setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (values (*fresh), values (*source));
    EXPECT_EQ (fresh->getHeldDevice(), std::make_pair (juce::String ("SN00000042"), juce::String ("10.77.0.11")));
    EXPECT_FALSE ((bool) fresh->apvts.state[StateIds::CONNECTION]);
    EXPECT_EQ (fresh->apvts.state[StateIds::DEVICE_IP].toString(), "") << "the tree is not replaced";
}

// The block a restore reads its device from is the one the next save writes, also before the device is found: a
// session saved again meanwhile (its unit switched off) still names its unit, not nothing, nor a unit the instance
// talked to before the restore.
TEST_F (HostState, ASaveBeforeTheRestoredDeviceIsFoundStillNamesIt)
{
    const auto block = saveState (*source);
    for (const char* before : { "", "SN00000777" })
    {
        SCOPED_TRACE (juce::String ("device in the tree before the restore: \"") + before + "\"");
        auto fresh = makeProcessor();
        fresh->apvts.state.setProperty (StateIds::SERIAL, before, nullptr);
        fresh->apvts.state.setProperty (StateIds::DEVICE_IP, juce::String (before).isEmpty() ? "" : "10.77.0.99", nullptr);
        fresh->setStateInformation (block.getData(), (int) block.getSize());

        const auto again = xmlOf (saveState (*fresh));
        ASSERT_NE (again, nullptr);
        EXPECT_EQ (again->getStringAttribute ("SERIAL"), "SN00000042");
        EXPECT_EQ (again->getStringAttribute ("DEVICE_IP"), "10.77.0.11");
        EXPECT_EQ (values (*fresh), values (*source));
    }
}

TEST_F (HostState, RootTagDifferingOnlyInCaseIsAccepted)
{
    const auto block = blockWithXml ("<morvex SERIAL=\"SNX\"><PARAM id=\"1\" value=\"100\"/></morvex>");
    auto fresh = makeProcessor();
    fresh->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (fresh->apvts.getRawParameterValue ("1")->load(), 100.0f);
    EXPECT_EQ (fresh->getHeldDevice().first, "SNX");
}

TEST_F (HostState, ParamElementsAreSnappedAndBadOnesSkipped)
{
    const auto block = blockWithXml ("<MORVEX><PARAM id=\"1\" value=\"127.456\"/><PARAM id=\"3\" value=\"999\"/>"
                                     "<PARAM id=\"13\" value=\"5\"/><PARAM value=\"5\"/><PARAM id=\"5\"/>"
                                     "<PARAM id=\"0\" value=\"1\"/></MORVEX>");
    auto fresh = makeProcessor();
    fresh->apvts.getParameter ("5")->setValueNotifyingHost (0.5f);
    fresh->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_NEAR (fresh->apvts.getRawParameterValue ("1")->load(), 127.46f, 1.0e-3f);
    EXPECT_FLOAT_EQ (fresh->apvts.getRawParameterValue ("3")->load(), 255.0f);
    EXPECT_FLOAT_EQ (fresh->apvts.getRawParameterValue ("5")->load(), 0.0f) << "a missing value means 0";
    EXPECT_FLOAT_EQ (fresh->apvts.getRawParameterValue ("0")->load(), 1.0f);
    EXPECT_EQ (fresh->getHeldDevice().first, "") << "a block without SERIAL leaves no held serial";
}

TEST_F (HostState, GarbageBlocksChangeNothing)
{
    const auto good = saveState (*source);
    juce::MemoryBlock wrongMagic (good), badLength (good), shortBlock (good.getData(), 8);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    std::memset (static_cast<char*> (badLength.getData()) + 4, 0, 4);

    juce::MemoryBlock notXml;
    {
        juce::MemoryOutputStream out (notXml, false);
        out.writeInt (0x21324356);
        out.writeInt (12);
        out.write ("not xml at all", 13);
        out.writeByte (0);
    }
    const auto otherRoot = blockWithXml ("<OTHER SERIAL=\"SNZ\"><PARAM id=\"1\" value=\"5\"/></OTHER>");

    juce::Random random (1234);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "empty", {} }, { "short", shortBlock }, { "wrong magic", wrongMagic }, { "zero length", badLength },
        { "not XML", notXml }, { "other root", otherRoot }, { "noise", noise },
    };
    for (const auto& [name, block] : cases)
    {
        const auto before = values (*source);
        const auto held = source->getHeldDevice();
        source->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (values (*source), before) << name;
        EXPECT_EQ (source->getHeldDevice(), held) << name;
    }
}

TEST_F (HostState, DeviceSettingsFileIsWrittenOnlyWithADeviceList)
{
    const auto file = tempAppData.getChildFile ("device_settings.xml");
    saveState (*source);
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KOVState");
    EXPECT_EQ (xml->getStringAttribute ("DEVICE_IP"), "10.77.0.11");
    EXPECT_EQ (xml->getStringAttribute ("SERIAL"), "SN00000042");
    EXPECT_NE (xml->getChildByName ("DEVICE_IP_LIST"), nullptr);

    // No list entries: an older file stays as it was.
    auto other = makeProcessor();
    other->apvts.state.setProperty (StateIds::APPDATA_PATH, tempAppData.getFullPathName(), nullptr);
    const auto before = file.loadFileAsString();
    saveState (*other);
    EXPECT_EQ (file.loadFileAsString(), before);
}

// A host that saves on a thread of its own (VST 2 hosts may) while the message thread rebuilds the device list, takes
// in the meter and has the tree replaced (as a preset load does): each block is whole, whichever tree it was made
// from. ThreadSanitizer shows a read beside those writes.
TEST_F (HostState, SavingOnAHostThreadWhileTheMessageThreadWritesTheTree)
{
    constexpr int rounds = 40;
    std::atomic<int> round { 0 }, saves { 0 }, whole { 0 };
    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        while (round.load() < rounds || saves.load() < 50)
        {
            juce::MemoryBlock block;
            source->getStateInformation (block);
            const auto xml = xmlOf (block);
            ++saves;
            if (xml != nullptr && xml->getStringAttribute ("SERIAL") == "SN00000042"
                && xml->getNumChildElements() >= 13 && xml->getChildByName ("SERIAL_ARRAY") != nullptr
                && xml->hasAttribute ("DEVICE_NAME") && xml->hasAttribute ("HTTP_PORT")
                && xml->getStringAttribute ("presetName") == "Vocals/Soft")
                ++whole;
        }
        done = true;
    });

    TestSupport::runMessageLoopUntil ([&]
    {
        const int n = round.load();
        std::vector<std::pair<juce::String, juce::String>> found;
        for (int i = 0; i <= n % 4; ++i)
            found.emplace_back ("10.77.0." + juce::String (10 + i), "SN0000004" + juce::String (i));
        KOV::writeDeviceList (source->apvts.state, found);
        source->apvts.state.setProperty (StateIds::COMP, n, nullptr);
        if (n % 3 == 0)
            source->apvts.replaceState (source->apvts.copyState());
        ++round;
        return done.load();
    }, 60000);
    host.join();

    EXPECT_EQ (whole.load(), saves.load());
    EXPECT_GE (round.load(), rounds);
}

namespace
{
juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    const auto xml = xmlOf (block);
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                          : juce::String ("(no state)");
}
} // namespace

// While the message thread is busy for longer than a host's thread may wait for it (a blocking probe, or a host
// whose message thread waits for the saving thread): a save holds what one holds while the message thread is free,
// and writes the device settings file; a restore's values are what a save holds from the moment it returns, before
// its writes have reached the message thread.
TEST_F (HostState, WhileTheMessageThreadIsBusyASaveIsWholeAndARestoreIsSavedAtOnce)
{
    const auto file = tempAppData.getChildFile ("device_settings.xml");
    const auto whenFree = saveState (*source);
    ASSERT_TRUE (file.deleteFile());

    // Every parameter mirrored within its range: none keeps its value.
    juce::String text ("<MORVEX SERIAL=\"SN00000042\" DEVICE_IP=\"10.77.0.11\">");
    for (auto* param : source->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        text << "<PARAM id=\"" << ranged->paramID << "\" value=\"" << ranged->convertFrom0to1 (1.0f - ranged->getValue())
             << "\"/>";
    }
    const auto restored = blockWithXml (text + "</MORVEX>");

    juce::WaitableEvent busy, hostDone;
    juce::MemoryBlock savedWhileBusy, savedAfterRestore;
    bool fileWritten = false, accepted = false;
    std::thread host ([&]
    {
        busy.wait (10000);
        savedWhileBusy = saveState (*source);
        fileWritten = file.existsAsFile();
        accepted = source->restoreHostState (restored.getData(), (int) restored.getSize());
        savedAfterRestore = saveState (*source);
        hostDone.signal();
    });

    std::atomic<bool> released { false };
    juce::MessageManager::callAsync ([&]
    {
        busy.signal();
        hostDone.wait (30000);
        released = true;
    });
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return released.load(); }, 40000));
    host.join();
    EXPECT_TRUE (TestSupport::deliverPostedCalls()); // what the restore handed to the message thread

    EXPECT_EQ (xmlTextOf (savedWhileBusy), xmlTextOf (whenFree));
    EXPECT_TRUE (fileWritten);
    const auto settings = juce::XmlDocument::parse (file);
    const auto* list = settings != nullptr ? settings->getChildByName ("DEVICE_IP_LIST") : nullptr;
    EXPECT_TRUE (list != nullptr && list->getNumChildElements() == 1) << "device_settings.xml: the list of one device";

    ASSERT_TRUE (accepted);
    auto fresh = makeProcessor();
    fresh->setStateInformation (restored.getData(), (int) restored.getSize());
    EXPECT_EQ (values (*source), values (*fresh));
    EXPECT_EQ (xmlTextOf (savedAfterRestore), xmlTextOf (saveState (*source)));

    // What was saved while busy restores as the state it was made from.
    auto other = makeProcessor();
    other->setStateInformation (savedWhileBusy.getData(), (int) savedWhileBusy.getSize());
    auto reference = makeProcessor();
    reference->setStateInformation (whenFree.getData(), (int) whenFree.getSize());
    EXPECT_EQ (values (*other), values (*reference));
    EXPECT_EQ (other->getHeldDevice(), std::make_pair (juce::String ("SN00000042"), juce::String ("10.77.0.11")));
}

namespace
{
// The parameter changes the processor's listeners (the host's wrapper among them) hear on the message thread once
// a restore has returned, as "index=value".
struct LateChanges : juce::AudioProcessorListener
{
    explicit LateChanges (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~LateChanges() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (restoreReturned && juce::MessageManager::existsAndIsCurrentThread())
            heard.add (juce::String (index) + "=" + juce::String (value));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    std::atomic<bool> restoreReturned { false };
    juce::StringArray heard;
};
} // namespace

// A restore whose writes wait for the message thread holds its values from its return on. The host goes on (its
// automation moves a knob) before those writes land: the knob stays where the host put it, and the host hears
// nothing from the plug-in that it would take for a change of the plug-in's own.
TEST_F (HostState, ARestoreHandedToTheMessageThreadLeavesTheHostsLaterChangesStanding)
{
    const auto restored = blockWithXml ("<MORVEX SERIAL=\"SN00000042\" DEVICE_IP=\"10.77.0.11\"><PARAM id=\"3\" value=\"200\"/>"
                                        "<PARAM id=\"5\" value=\"100\"/><PARAM id=\"11\" value=\"1\"/></MORVEX>");
    auto* knob = source->apvts.getParameter ("3");
    LateChanges late (*source);

    juce::WaitableEvent busy, hostDone;
    bool accepted = false;
    float heldAtReturn = 0.0f;
    std::thread host ([&]
    {
        busy.wait (10000);
        accepted = source->restoreHostState (restored.getData(), (int) restored.getSize());
        late.restoreReturned = true;
        heldAtReturn = source->apvts.getRawParameterValue ("3")->load();
        knob->setValueNotifyingHost (knob->convertTo0to1 (17.0f)); // the host's automation
        hostDone.signal();
    });

    std::atomic<bool> released { false };
    juce::MessageManager::callAsync ([&]
    {
        busy.signal();
        hostDone.wait (30000);
        released = true;
    });
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return released.load(); }, 40000));
    host.join();
    EXPECT_TRUE (TestSupport::deliverPostedCalls()); // what the restore handed to the message thread

    ASSERT_TRUE (accepted);
    EXPECT_FLOAT_EQ (heldAtReturn, 200.0f);
    EXPECT_FLOAT_EQ (source->apvts.getRawParameterValue ("3")->load(), 17.0f);
    EXPECT_FLOAT_EQ (source->apvts.getRawParameterValue ("5")->load(), 100.0f);
    EXPECT_EQ (late.heard.joinIntoString (" "), "");
}
