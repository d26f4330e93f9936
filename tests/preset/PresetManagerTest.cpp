/*
 * Tests the preset manager of a real processor inside a temporary documents folder: where presets
 * live, what a save writes and strips, how a failed save is reported, the order of the preset
 * list, what a load replaces and what it keeps, refusal of unloadable files and unsafe names, and
 * clearing of the name when the device address changes. A ChangeRecorder listens to all 13
 * parameter ids and keeps the last value each one was sent, so tests can see which values a load
 * announced. It is registered in SetUp and removed in TearDown while the processor still exists.
 * ToldUser takes the place of message windows, collecting what a save would tell the user and
 * failing the test if a save asks anything.
 */
#include "plugin/PluginProcessor.h"
#include "core/PresetManager.h"
#include "state/StateIds.h"
#include "support/JuceTestEnvironment.h"
#include "support/PresetFixture.h"

#include <functional>
#include <map>

namespace
{
// Records what reaches the parameter listeners, as the processor's own listener hears it.
struct ChangeRecorder : juce::AudioProcessorValueTreeState::Listener
{
    // Only the last value per id is kept; count tells whether the id was announced at all.
    void parameterChanged (const juce::String& id, float value) override { changes[id] = value; }

    std::map<juce::String, float> changes;
};

// What the user would have been told, in place of message windows.
struct ToldUser : KOV::UserQuestions
{
    // A save must never ask the user anything, so any call fails the test.
    void ask (const Question&, std::function<void (Answer)>) override { ADD_FAILURE() << "a save asks nothing"; }
    // Notices are kept in call order as title and message.
    void tell (const juce::String& title, const juce::String& message) override { notices.push_back ({ title, message }); }

    std::vector<std::pair<juce::String, juce::String>> notices;
};

class PresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        documents = std::make_unique<TestSupport::ScopedDocumentsFolder> ("morvex-preset-test");
        ASSERT_TRUE (documents->exists());
        processor = std::make_unique<KOV::PluginProcessor>();
        // The parameter ids are "0" to "12", which juce::String (i) produces.
        for (int i = 0; i < 13; ++i)
            processor->apvts.addParameterListener (juce::String (i), &recorder);
    }

    void TearDown() override
    {
        // The listeners are removed before the processor is reset, while the state they were added
        // to still exists.
        for (int i = 0; i < 13; ++i)
            processor->apvts.removeParameterListener (juce::String (i), &recorder);
        processor.reset();
        documents.reset();
    }

    Service::PresetManager& manager() { return *processor->presetManager; }
    juce::ValueTree root() { return processor->apvts.state; }
    // Built independently of the manager so that the first test can compare it with the manager's
    // own presetsDir.
    juce::File presetsDir() { return documents->get().getChildFile ("Kovarin Audio/MORVEX/Presets"); }

    void setParam (const juce::String& id, float plain)
    {
        auto* p = processor->apvts.getParameter (id);
        ASSERT_NE (p, nullptr);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    float param (const juce::String& id) { return processor->apvts.getRawParameterValue (id)->load(); }

    juce::String storedName() { return root().getProperty ("presetName").toString(); }

    // Creates the parent folders, so nested names such as "sub/c.fxb" can be written.
    void writeFile (const juce::String& relative, const juce::String& text)
    {
        auto f = presetsDir().getChildFile (relative);
        ASSERT_TRUE (f.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (f.replaceWithText (text));
    }

    // Appends one entry with an address and a serial under DEVICE_IP_LIST, creating the list if
    // the tree has none.
    static void addDeviceList (juce::ValueTree state, const juce::String& ip, const juce::String& serial)
    {
        // The broadcast discovery has put the (empty) list there already.
        auto list = state.getOrCreateChildWithName (StateIds::DEVICE_IP_LIST, nullptr);
        juce::ValueTree entry (StateIds::DEVICE_IP);
        entry.setProperty (StateIds::DEVICE_IP, ip, nullptr);
        entry.setProperty (StateIds::SERIAL, serial, nullptr);
        list.appendChild (entry, nullptr);
    }

    // Hangs a MANUAL_OVERRIDE child under a PARAM node, so tests can check that saves and loads
    // drop it.
    static void addOverride (juce::ValueTree paramNode, bool flag)
    {
        juce::ValueTree o (StateIds::MANUAL_OVERRIDE);
        o.setProperty (StateIds::MANUAL_OVERRIDE, flag, nullptr);
        paramNode.appendChild (o, nullptr);
    }

    // Counts recursively, including e itself when it has the tag.
    static int countElements (const juce::XmlElement& e, const juce::String& tag)
    {
        int n = e.hasTagName (tag) ? 1 : 0;
        for (auto* c : e.getChildIterator())
            n += countElements (*c, tag);
        return n;
    }

    std::unique_ptr<TestSupport::ScopedDocumentsFolder> documents;
    ChangeRecorder recorder;
    std::unique_ptr<KOV::PluginProcessor> processor;
};

// No presetName property exists until a preset has been saved or loaded.
TEST_F (PresetManagerTest, PresetsFolderLiesUnderCompanyAndProductInDocumentsAndIsCreated)
{
    EXPECT_EQ (manager().presetsDir, presetsDir());
    EXPECT_TRUE (presetsDir().isDirectory());
    EXPECT_EQ (manager().extension, "fxb");
    EXPECT_FALSE (root().hasProperty ("presetName"));
}

TEST_F (PresetManagerTest, SaveWritesSubFolderFileWithoutRuntimeState)
{
    setParam ("1", 12.5f);
    setParam ("10", 1.0f);
    auto state = root();
    state.setProperty (StateIds::DEVICE_IP, "10.77.0.5", nullptr);
    state.setProperty (StateIds::SERIAL, "ABCDEFGHIJ", nullptr);
    state.setProperty (StateIds::CONNECTION, true, nullptr);
    state.setProperty (StateIds::DEVICE_PORT, 5005, nullptr);
    // COMP, ARBITRATION_REASON and meterImageNumber are set so the test can show they are stored,
    // not stripped.
    state.setProperty (StateIds::COMP, 77, nullptr);
    state.setProperty (StateIds::ARBITRATION_REASON, "busy", nullptr);
    state.setProperty ("meterImageNumber", 2, nullptr);
    addDeviceList (state, "10.77.0.5", "ABCDEFGHIJ");
    for (auto serial : { "FIRST", "SECOND" })
    {
        juce::ValueTree arr (StateIds::SERIAL_ARRAY), item (StateIds::SERIAL_ARRAY_ITEM);
        item.setProperty (StateIds::SERIAL, serial, nullptr);
        arr.appendChild (item, nullptr);
        state.appendChild (arr, nullptr);
    }
    // The override on parameter 1 must be missing from the file and still present in the live
    // state.
    addOverride (state.getChildWithProperty ("id", "1"), true);

    manager().savePreset ("Vocals/Soft");

    const auto file = presetsDir().getChildFile ("Vocals").getChildFile ("Soft.fxb");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (manager().getPresetFile ("Vocals/Soft"), file);
    // The file begins with the XML declaration followed by CRLF.
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_EQ (storedName(), "Vocals/Soft");
    EXPECT_EQ (manager().presetName.getValue().toString(), "Vocals/Soft");

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("MORVEX"));
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Vocals/Soft");
    // No runtime property may appear as an attribute, and the list of runtime ids has exactly 27
    // entries.
    for (const auto& id : Service::PresetManager::runtimePropertyIds())
        EXPECT_FALSE (xml->hasAttribute (id.toString())) << id.toString();
    EXPECT_EQ (Service::PresetManager::runtimePropertyIds().size(), 27);
    for (auto kept : { "PORT", "BRIGHTNESS_SCREEN_LED", "COMP", "ARBITRATION_REASON", "meterImageNumber" })
        EXPECT_TRUE (xml->hasAttribute (kept)) << kept;

    EXPECT_EQ (xml->getChildByName ("DEVICE_IP_LIST"), nullptr);
    EXPECT_EQ (countElements (*xml, "MANUAL_OVERRIDE"), 0);

    // Only the first child of a runtime type is dropped: the second serial list survives.
    ASSERT_EQ (countElements (*xml, "SERIAL_ARRAY"), 1);
    EXPECT_EQ (xml->getChildByName ("SERIAL_ARRAY")->getChildByName ("SERIAL_ARRAY_ITEM")->getStringAttribute ("SERIAL"),
               "SECOND");

    // All 13 PARAM elements are stored, with plain values such as 12.5.
    EXPECT_EQ (countElements (*xml, "PARAM"), 13);
    EXPECT_DOUBLE_EQ (xml->getChildByAttribute ("id", "1")->getDoubleAttribute ("value"), 12.5);
    EXPECT_DOUBLE_EQ (xml->getChildByAttribute ("id", "10")->getDoubleAttribute ("value"), 1.0);

    // Saving strips a copy, never the live state.
    EXPECT_EQ (root().getProperty (StateIds::DEVICE_IP).toString(), "10.77.0.5");
    EXPECT_TRUE (root().getChildWithProperty ("id", "1").getChildWithName (StateIds::MANUAL_OVERRIDE).isValid());
}

// Ways a save can fail that hold for root too, whom permission bits do not stop.
struct UnwritableCase
{
    // Text for SCOPED_TRACE, naming the case.
    const char* what;
    const char* preset;
    std::function<bool (const juce::File& presets)> block; // false: this system cannot set the case up
};

// Each case starts from a fresh, empty presets folder and blocks the save in a way that file
// permissions do not cover.
const UnwritableCase unwritableCases[] = {
    { "a file where the presets folder should be", "New",
      [] (const juce::File& presets) { return presets.deleteRecursively() && presets.replaceWithText ("x"); } },
    { "a file where its sub-folder should be", "Live/New",
      [] (const juce::File& presets) { return presets.getChildFile ("Live").replaceWithText ("x"); } },
    { "a full folder where the preset file should be", "New",
      [] (const juce::File& presets) { return presets.getChildFile ("New.fxb/keep").create().wasOk(); } },
    { "a presets folder that takes no files", "New",
      [] (const juce::File& presets)
      {
          // The kernel's process folder: no file can be made in it, by anyone.
          return juce::File ("/proc/self").isDirectory() && presets.deleteRecursively()
                 && juce::File ("/proc/self").createSymbolicLink (presets, false);
      } },
};

// For each case: the name is "Kept", the folder is blocked, and a new manager on the same state
// and with its own ToldUser saves. The save must fail, keep the name, write no file, and tell the
// user exactly once, with a message that holds the quoted preset name and the error text.
TEST_F (PresetManagerTest, ASaveThatCannotBeWrittenKeepsTheNameAndTellsTheUser)
{
    for (const auto& c : unwritableCases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (presetsDir().deleteRecursively() && presetsDir().createDirectory().wasOk());
        // The assignment writes through to the tree, so storedName and the manager's own value are
        // checked separately below.
        manager().presetName = "Kept";
        if (! c.block (presetsDir()))
        {
            ADD_FAILURE() << "could not set the case up";
            continue;
        }

        auto told = std::make_shared<ToldUser>();
        // A new manager per case, so its notices belong to this case alone.
        Service::PresetManager saver (processor->apvts, "Kovarin Audio", "MORVEX", told);
        const auto result = saver.savePreset (c.preset);

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (storedName(), "Kept");
        EXPECT_EQ (saver.presetName.toString(), "Kept");
        EXPECT_FALSE (saver.getPresetFile (c.preset).existsAsFile());
        ASSERT_EQ (told->notices.size(), 1u);
        EXPECT_EQ (told->notices[0].first, "Preset not saved");
        EXPECT_TRUE (told->notices[0].second.contains (juce::String ("\"") + c.preset + "\"")) << told->notices[0].second;
        EXPECT_TRUE (told->notices[0].second.contains (result.getErrorMessage())) << told->notices[0].second;
    }

    // With the way clear, the same save is written, names itself, and tells nobody anything.
    ASSERT_TRUE (presetsDir().deleteRecursively() && presetsDir().createDirectory().wasOk());
    // A clear folder and a new manager, so an empty notice list shows the successful save told
    // nobody anything.
    auto told = std::make_shared<ToldUser>();
    Service::PresetManager saver (processor->apvts, "Kovarin Audio", "MORVEX", told);
    EXPECT_TRUE (saver.savePreset ("Live/New").wasOk());
    EXPECT_EQ (storedName(), "Live/New");
    EXPECT_TRUE (told->notices.empty());
    const auto xml = juce::parseXML (presetsDir().getChildFile ("Live/New.fxb"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Live/New");
}

// Natural order puts A9 before A10, case is ignored, names in sub-folders carry their "/" path,
// and only .fxb files are listed: notes.txt, the backslash name and a folder named folder.fxb are
// left out. With no folder at all, the list is empty.
TEST_F (PresetManagerTest, ListsPresetsInNaturalCaseInsensitiveOrder)
{
    for (auto name : { "b.fxb", "A10.fxb", "A9.fxb", "sub/c.fxb" })
        writeFile (name, "<MORVEX/>");
    writeFile ("notes.txt", "x");
    writeFile ("odd\\name.fxb", "<MORVEX/>"); // a literal backslash: could not be loaded back by its name
    ASSERT_TRUE (presetsDir().getChildFile ("folder.fxb").createDirectory().wasOk());

    EXPECT_EQ (manager().getAllPresets(), juce::StringArray ({ "A9", "A10", "b", "sub/c" }));

    ASSERT_TRUE (presetsDir().deleteRecursively());
    EXPECT_TRUE (manager().getAllPresets().isEmpty());
}

TEST_F (PresetManagerTest, LoadKeepsConnectionAndSendsLoadedValuesToParameterListener)
{
    setParam ("1", 10.0f);
    setParam ("9", 200.0f);
    setParam ("12", 1.0f);
    manager().savePreset ("Mix");

    setParam ("1", 50.0f);
    setParam ("9", 20.0f);
    setParam ("12", 0.0f);
    auto state = root();
    state.setProperty (StateIds::DEVICE_IP, "10.77.0.7", nullptr);
    state.setProperty (StateIds::SERIAL, "SERIAL0007", nullptr);
    state.setProperty (StateIds::DEVICE_PORT, 4242, nullptr);
    state.setProperty (StateIds::CONNECTION, true, nullptr);
    state.setProperty (StateIds::PLUGIN_INIT, false, nullptr);
    addDeviceList (state, "10.77.0.7", "SERIAL0007");
    addOverride (state.getChildWithProperty ("id", "1"), true);
    // Cleared so that only the announcements of the load are recorded.
    recorder.changes.clear();

    // A handle to the old tree, to show afterwards that the load put a new tree in its place.
    const auto before = root();
    manager().loadPreset ("Mix");

    EXPECT_NE (root(), before); // the state was replaced
    EXPECT_FLOAT_EQ (param ("1"), 10.0f);
    EXPECT_FLOAT_EQ (param ("9"), 200.0f);
    EXPECT_FLOAT_EQ (param ("12"), 1.0f);
    ASSERT_EQ (recorder.changes.count ("1"), 1u);
    EXPECT_FLOAT_EQ (recorder.changes["1"], 10.0f);
    EXPECT_FLOAT_EQ (recorder.changes["9"], 200.0f);
    EXPECT_FLOAT_EQ (recorder.changes["12"], 1.0f);
    EXPECT_EQ (recorder.changes.count ("3"), 0u); // unchanged values are not announced

    // The connection properties of the instance survive the load, and the saved preset does not
    // override them.
    const auto now = root();
    EXPECT_EQ (now.getProperty (StateIds::DEVICE_IP).toString(), "10.77.0.7");
    EXPECT_EQ (now.getProperty (StateIds::SERIAL).toString(), "SERIAL0007");
    EXPECT_EQ ((int) now.getProperty (StateIds::DEVICE_PORT), 4242);
    EXPECT_TRUE ((bool) now.getProperty (StateIds::CONNECTION));
    EXPECT_FALSE ((bool) now.getProperty (StateIds::PLUGIN_INIT));

    const auto list = now.getChildWithName (StateIds::DEVICE_IP_LIST);
    ASSERT_TRUE (list.isValid());
    ASSERT_EQ (list.getNumChildren(), 1);
    EXPECT_EQ (list.getChild (0).getProperty (StateIds::SERIAL).toString(), "SERIAL0007");
    // The override was on the live node only; the loaded node comes from the file, which holds
    // none.
    EXPECT_FALSE (now.getChildWithProperty ("id", "1").getChildWithName (StateIds::MANUAL_OVERRIDE).isValid());

    EXPECT_EQ (storedName(), "Mix");
    EXPECT_EQ (manager().presetName.getValue().toString(), "Mix");

    // The name is bound to the new tree: clearing it (as the panel does) reaches the live state.
    manager().presetName = "";
    EXPECT_EQ (storedName(), "");
}

// A hand-made file brings in stored settings such as PORT and its parameter values, while the
// instance keeps its own runtime values: address, serial, HTTP port, app data path, connection,
// PLUGIN_INIT and the device list. A parameter the file leaves out keeps its value in the
// parameter and in the tree, stray text is ignored, and the name becomes the one loaded, "Hand",
// not the file's "Other".
TEST_F (PresetManagerTest, HandMadeFileBringsNoRuntimeStateAndMissingParamKeepsItsValue)
{
    setParam ("3", 42.0f);
    // SERIAL is removed first, so its absence after the load shows that the file's serial did not
    // come in.
    root().removeProperty (StateIds::SERIAL, nullptr);
    const auto httpPort = root().getProperty (StateIds::HTTP_PORT);
    const auto appData = root().getProperty (StateIds::APPDATA_PATH);

    writeFile ("Hand.fxb",
               "<?xml version=\"1.0\"?>\n"
               "<MORVEX PORT=\"22\" DEVICE_IP=\"10.77.0.9\" SERIAL=\"INTRUDER01\" HTTP_PORT=\"1\" CONNECTION=\"1\"\n"
               "        APPDATA_PATH=\"/tmp/elsewhere\" PLUGIN_INIT=\"0\" presetName=\"Other\">\n"
               "  stray text\n"
               "  <PARAM id=\"1\" value=\"100\">note<MANUAL_OVERRIDE MANUAL_OVERRIDE=\"1\"/></PARAM>\n"
               "  <PARAM id=\"0\" value=\"1\"/>\n"
               "  <DEVICE_IP_LIST><DEVICE_IP DEVICE_IP=\"10.77.0.9\" SERIAL=\"INTRUDER01\"/></DEVICE_IP_LIST>\n"
               "</MORVEX>\n");

    manager().loadPreset ("Hand");

    const auto now = root();
    EXPECT_FLOAT_EQ (param ("1"), 100.0f);
    EXPECT_FLOAT_EQ (param ("0"), 1.0f);
    EXPECT_FLOAT_EQ (param ("3"), 42.0f);
    EXPECT_FLOAT_EQ ((float) now.getChildWithProperty ("id", "3").getProperty ("value"), 42.0f);
    EXPECT_EQ ((int) now.getProperty (StateIds::PORT), 22); // stored settings do come in

    EXPECT_EQ (now.getProperty (StateIds::DEVICE_IP).toString(), "");
    EXPECT_FALSE (now.hasProperty (StateIds::SERIAL));
    EXPECT_EQ (now.getProperty (StateIds::HTTP_PORT), httpPort);
    EXPECT_EQ (now.getProperty (StateIds::APPDATA_PATH), appData);
    EXPECT_FALSE ((bool) now.getProperty (StateIds::CONNECTION));
    // The instance's PLUGIN_INIT, true in a fresh instance, is kept over the file's 0.
    EXPECT_TRUE ((bool) now.getProperty (StateIds::PLUGIN_INIT));
    // The file's list stays out; the instance's own (empty) list is carried over.
    EXPECT_EQ (now.getChildWithName (StateIds::DEVICE_IP_LIST).getNumChildren(), 0);
    EXPECT_FALSE (now.getChildWithProperty ("id", "1").getChildWithName (StateIds::MANUAL_OVERRIDE).isValid());
    EXPECT_EQ (storedName(), "Hand");
}

// A wrong root tag, truncated XML, plain text, an empty file, a folder and a missing name each
// leave the same tree object with the same content, announce nothing, and keep the name.
TEST_F (PresetManagerTest, UnloadableFilesChangeNothing)
{
    writeFile ("Foreign.fxb", "<?xml version=\"1.0\"?><OTHER PORT=\"1\"><PARAM id=\"1\" value=\"99\"/></OTHER>");
    writeFile ("Broken.fxb", "<?xml version=\"1.0\"?><MORVEX PORT=\"1\"><PARAM id=\"1\" value=\"99\"");
    writeFile ("Text.fxb", "just some words, not XML");
    writeFile ("Empty.fxb", "");
    ASSERT_TRUE (presetsDir().getChildFile ("Folder.fxb").createDirectory().wasOk());

    setParam ("1", 5.0f);
    root().setProperty ("presetName", "Kept", nullptr);

    for (auto name : { "Foreign", "Broken", "Text", "Empty", "Folder", "Missing" })
    {
        SCOPED_TRACE (name);
        const auto before = root();
        const auto xmlBefore = before.toXmlString();
        recorder.changes.clear();

        manager().loadPreset (name);

        EXPECT_EQ (root(), before);
        EXPECT_EQ (root().toXmlString(), xmlBefore);
        EXPECT_TRUE (recorder.changes.empty());
        EXPECT_EQ (storedName(), "Kept");
    }
}

// Only the root's DEVICE_IP clears the name; a list entry with the same identifier does not. Any
// change of the root address clears it, including a change to empty after another save.
TEST_F (PresetManagerTest, DeviceAddressChangeClearsTheName)
{
    manager().savePreset ("Live");
    manager().loadPreset ("Live");
    ASSERT_EQ (storedName(), "Live");

    // An entry of the device list carries the same identifier but is not the device address.
    addDeviceList (root(), "10.77.0.1", "SERIAL0001");
    root().getChildWithName (StateIds::DEVICE_IP_LIST).getChild (0).setProperty (StateIds::DEVICE_IP, "10.77.0.2", nullptr);
    EXPECT_EQ (storedName(), "Live");

    root().setProperty (StateIds::DEVICE_IP, "10.77.0.3", nullptr);
    EXPECT_EQ (storedName(), "");
    EXPECT_EQ (manager().presetName.getValue().toString(), "");

    manager().savePreset ("Again");
    root().setProperty (StateIds::DEVICE_IP, "", nullptr);
    EXPECT_EQ (storedName(), "");
}

// Names reach the file system only inside the presets folder; anything else is refused like an empty name.
TEST_F (PresetManagerTest, UnsafeNamesAreRefused)
{
    // The names cover empty input, "." and ".." segments, absolute and home paths, doubled or
    // trailing slashes, and backslashes.
    const juce::StringArray unsafe { "",       "..",     "../Escape", "a/../../Escape", "/tmp/Escape", "~/Escape",
                                     "a//b",   "a/",     "/",         "a\\b",           "..\\Escape", ".",
                                     "./a",    "a/./b",  "a/.." };

    // A valid preset just outside the presets folder, where "../Escape" would point.
    const auto outside = presetsDir().getParentDirectory().getChildFile ("Escape.fxb");
    // A loadable preset planted where "../Escape" would lead, so a load that escaped the folder
    // would set parameter 1 to 200.
    ASSERT_TRUE (outside.replaceWithText ("<MORVEX><PARAM id=\"1\" value=\"200\"/></MORVEX>"));
    setParam ("1", 7.0f);
    root().setProperty ("presetName", "Kept", nullptr);
    // Where "/tmp/Escape" would point: empty before, so that a file there afterwards was written here.
    const juce::File absolute ("/tmp/Escape.fxb");
    // Cleared first, so a file found there afterwards can only have come from a save in this test.
    absolute.deleteFile();
    ASSERT_FALSE (absolute.exists());

    for (const auto& name : unsafe)
    {
        SCOPED_TRACE (name.toStdString());
        EXPECT_FALSE (Service::PresetManager::isSafePresetName (name));
        // A refused name maps to a default-constructed File, the same as an empty name.
        EXPECT_EQ (manager().getPresetFile (name), juce::File());

        const auto before = root();
        manager().loadPreset (name);
        EXPECT_EQ (root(), before);
        EXPECT_FLOAT_EQ (param ("1"), 7.0f);

        manager().savePreset (name);
        EXPECT_EQ (storedName(), "Kept");
    }

    // Nothing was written anywhere: the only preset-like file is the one planted above.
    const auto written = documents->get().findChildFiles (juce::File::findFiles, true, "*");
    // Only the planted file exists under the documents folder, so no save wrote anywhere.
    ASSERT_EQ (written.size(), 1);
    EXPECT_EQ (written[0], outside);
    EXPECT_FALSE (absolute.exists());

    // Dots inside a segment, such as "..a" and "x..", and spaces or dots within a name are
    // accepted, and each of these names maps to a file inside the presets folder.
    for (auto name : { "A", "Vocals/Soft", "a b/c.d", "..a", "x.." })
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (Service::PresetManager::isSafePresetName (name));
        EXPECT_TRUE (manager().getPresetFile (name).isAChildOf (presetsDir()));
    }
}
} // namespace
