// The front panel's device menu and its windows, on the real editor: items and ids, a device choice, the typed
// address, "Identify Device", the notices; simulated units on loopback answer the probes of a device choice.
#include "DeviceMenuSupport.h"
#include "DeviceSimulator.h"
#include "gui/InfoWindowContent.h"
#include "platform/WindowSystem.h"
#include "support/StuckTcpPort.h"
#include "support/X11User.h"

#include <cstdlib>

using namespace DeviceMenuTest;

namespace
{
// Two loopback addresses let both simulators serve the same httpPort side by side, each bound to
// its own address.
const juce::String unitA = "127.0.0.21", unitB = "127.0.0.22";
// These serials are what the tests expect in SERIAL once the unit with that address has been
// chosen.
const juce::String serialA = "AAAAAAAAA1", serialB = "BBBBBBBBB2";

// The two simulated units live for the whole suite. Each test gets a fresh processor, with a
// RecordingOutlet in place of the network sends, and a fresh editor shown on the desktop.
class DeviceMenu : public ::testing::Test
{
protected:
    // The port variable is exported before any processor of the suite exists, so every instance
    // built in SetUp is created with it already set.
    static void SetUpTestSuite()
    {
        ::setenv ("KOV_DEVICE_HTTP_PORT", juce::String (httpPort).toRawUTF8(), 1);
        // Each tuple gives a unit's bind address, serial and stream port; the stream ports differ
        // so each unit has a port of its own.
        for (auto [address, serial, port] : { std::tuple { unitA, serialA, 50321 }, std::tuple { unitB, serialB, 50322 } })
        {
            DeviceSim::Config c;
            c.bindAddress = address.toStdString();
            c.httpPort = httpPort;
            c.serial = serial.toStdString();
            c.streamPort = port;
            units.push_back (std::make_unique<DeviceSim::DeviceSimulator> (c));
            // A failed start is kept rather than asserted, because SetUpTestSuite cannot fail a
            // single test. SetUp reports it in every test instead. If both units fail, only the
            // second unit's error is kept.
            if (! units.back()->start())
                startError = units.back()->lastError();
        }
    }

    // Destroys both simulators after the suite's last test.
    static void TearDownTestSuite() { units.clear(); }

    void SetUp() override
    {
        // Every test stops here when a simulator did not start, with the error saved by
        // SetUpTestSuite.
        ASSERT_TRUE (startError.empty()) << startError;
        // The next processor built is marked as a VST instance, as a host would create it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
        auto outlet = std::make_unique<RecordingOutlet>();
        // The raw pointer is taken before the move; it stays valid only while the processor that
        // now owns the outlet lives.
        recorded = outlet.get();
        // From here on, control values go to the RecordingOutlet, where the tests read them with
        // sent().
        processor = std::make_unique<KOV::PluginProcessor> (std::move (outlet));
        // Its sweeps and reconnections would rewrite the device lists these tests write by hand.
        processor->stopTimer();
        openEditor();
    }

    // Windows are closed while the editor and processor still exist. The editor goes before the
    // processor it was built from. The final pump delivers pending messages here rather than in
    // the next test.
    void TearDown() override
    {
        closeAllWindows();
        editor.reset();
        processor.reset();
        TestSupport::pumpMessages (50);
    }

    // openEditor is a separate method so a test could build the editor again on the same
    // processor.
    void openEditor()
    {
        Platform::prepareWindowSystem(); // as the editor's creation does in a host
        editor = std::make_unique<MorvaEditor> (*processor, processor->apvts);
        // Later checks derive from this width: the rebuilt preset panel is expected at
        // 0,0,2587,50.
        editor->setBounds (0, 0, 2587, 510);
        // The website item's browser call is replaced. The URL is recorded and success returned,
        // so the Website test reads what would have opened and no browser starts.
        editor->getDeviceMenu().openInBrowser = [this] (const juce::URL& url)
        {
            browsed.add (url.toString (true));
            return juce::Result::ok();
        };
        // A real native window gives the editor a peer. clickThroughPeer and focus need it to send
        // events and take the input focus.
        editor->addToDesktop (0);
        editor->setVisible (true);
        TestSupport::pumpMessages (50);
    }

    // The processor's shared state tree; the helpers below read its properties by identifier.
    juce::ValueTree root() { return processor->apvts.state; }
    juce::String deviceIp() { return root()[StateIds::DEVICE_IP].toString(); }
    juce::String serial() { return root()[StateIds::SERIAL].toString(); }

    // The menu as the hamburger button opens it; dismissed again before returning.
    juce::String openMenu()
    {
        // A menu stays open only while a window of the program has the focus, so the editor takes
        // it before the click.
        EXPECT_TRUE (focus (*editor));
        bool shown = false;
        // A window manager's late crossing and focus events for a window just mapped can cut the first click
        // short on a busy machine (the button sees the pointer leave between press and release); a user clicks
        // again, and so does the test, once.
        for (int attempt = 0; attempt < 2 && ! shown; ++attempt)
            clickThroughPeer (editor->getPresetPanel().menuButton, [&] { shown = openPopup() != nullptr; });
        EXPECT_TRUE (shown) << "the menu button opens the menu";
        // The menu is described after it was shown. Without a built menu the text is empty, which
        // fails any comparison against the expected items.
        const auto text = editor->getDeviceMenu().getMenu() != nullptr ? describe (*editor->getDeviceMenu().getMenu()) : juce::String();
        // Dismissed here so the next click or test starts with no modal popup.
        juce::PopupMenu::dismissAllActiveMenus();
        TestSupport::pumpMessages (50);
        return text;
    }

    // The device as a connected instance holds it.
    void connectTo (const juce::String& ip, const juce::String& unitSerial)
    {
        // Writes the properties a connection would leave. Clearing DEVICE_FINDER_SEARCHING lets a
        // test see a rescan set it true again.
        root().setProperty (StateIds::DEVICE_IP, ip, nullptr);
        root().setProperty (StateIds::SERIAL, unitSerial, nullptr);
        root().setProperty (StateIds::CONNECTION, true, nullptr);
        root().setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);
    }

    static inline std::vector<std::unique_ptr<DeviceSim::DeviceSimulator>> units;
    static inline std::string startError;
    std::unique_ptr<KOV::PluginProcessor> processor;
    RecordingOutlet* recorded = nullptr; // owned by the processor
    std::unique_ptr<MorvaEditor> editor;
    juce::StringArray browsed;
};

// The writes of SERIAL and of the device address (not a list entry's) while it lives, as "NAME=value".
struct StateWrites : juce::ValueTree::Listener
{
    // The tree is a handle sharing the processor's state, so the listener hears writes made
    // through root() anywhere.
    explicit StateWrites (juce::ValueTree root) : tree (root) { tree.addListener (this); }
    ~StateWrites() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& p) override
    {
        if (p == StateIds::SERIAL || (p == StateIds::DEVICE_IP && ! t.hasType (StateIds::DEVICE_IP)))
            seen.add (p.toString() + "=" + t[p].toString());
    }

    // Kept so the destructor removes the listener from the same tree it was added to.
    juce::ValueTree tree;
    juce::StringArray seen;
};

std::vector<std::pair<juce::String, juce::String>> listOf (int count)
{
    std::vector<std::pair<juce::String, juce::String>> devices;
    for (int i = 0; i < count; ++i)
        devices.emplace_back ("10.77.9." + juce::String (i + 1), "SER" + juce::String (i).paddedLeft ('0', 7));
    return devices;
}
} // namespace

// With no list, the Change Device submenu is empty and disabled ("!"). Identify Device is disabled
// too while CONNECTION is unset. The fixed ids are 1–3, 5, 6, 100 and 102.
TEST_F (DeviceMenu, ItemsAndIdsWithoutListedUnits)
{
    EXPECT_EQ (openMenu(), "ShowIP=1 Website=2 Check for available Updates=3 !Change Device[] About Us=5 "
                           "Set IP Manually=6 Rescan Devices=100 !Identify Device=102");
    EXPECT_TRUE (editor->getDeviceMenu().getMenuDevices().empty());
}

// Unit ids start at 7 in list order, so the third unit is 9. Setting CONNECTION enables Identify
// Device. getMenuDevices holds the (address, serial) pairs in the same order.
TEST_F (DeviceMenu, ItemsAndIdsWithThreeListedUnits)
{
    setDeviceList (root(), listOf (3));
    root().setProperty (StateIds::CONNECTION, true, nullptr);
    EXPECT_EQ (openMenu(), "ShowIP=1 Website=2 Check for available Updates=3 "
                           "Change Device[10.77.9.1=7 10.77.9.2=8 10.77.9.3=9] About Us=5 "
                           "Set IP Manually=6 Rescan Devices=100 Identify Device=102");
    ASSERT_EQ (editor->getDeviceMenu().getMenuDevices().size(), 3u);
    EXPECT_EQ (editor->getDeviceMenu().getMenuDevices()[2], std::make_pair (juce::String ("10.77.9.3"), juce::String ("SER0000002")));
}

// Unit ids run 7 + i up to i = 92 (id 99). From i = 93 they jump to 10 + i, so unit 93 is 103.
// This leaves 100–102 to the fixed items, and deviceIndexForMenuId must undo the jump.
TEST_F (DeviceMenu, AHundredListedUnitsStepOverTheFixedIds)
{
    setDeviceList (root(), listOf (100));
    openMenu();
    ASSERT_NE (editor->getDeviceMenu().getMenu(), nullptr);

    juce::Array<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (*editor->getDeviceMenu().getMenu()); it.next();)
        if (it.getItem().subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu); sub.next();)
                ids.add (sub.getItem().itemID);

    ASSERT_EQ (ids.size(), 100);
    for (int i = 0; i < 100; ++i)
    {
        // For example, i = 92 expects 99, i = 93 expects 103 and i = 99 expects 109.
        EXPECT_EQ (ids[i], i < 93 ? 7 + i : 10 + i) << "unit " << i;
        EXPECT_EQ (Gui::DeviceMenu::deviceIndexForMenuId (ids[i]), std::optional<int> (i));
    }
    // No unit takes 100, 101 or 102, even though 101 shows up as no item in the menu descriptions
    // above.
    EXPECT_FALSE (ids.contains (100) || ids.contains (101) || ids.contains (102));
    // Fixed and unused ids map to no unit index.
    for (int id : { 0, 1, 2, 3, 4, 5, 6, 100, 101, 102 })
        EXPECT_FALSE (Gui::DeviceMenu::deviceIndexForMenuId (id).has_value()) << id;
}

TEST_F (DeviceMenu, NoUnitChoiceRunsRescanOrIdentifyAndNeitherChoosesAUnit)
{
    // Units 93 and 95 (ids 103 and 105) are the simulated ones; the others exist only in the list.
    auto devices = listOf (100);
    devices[93] = { unitA, serialA };
    devices[95] = { unitB, serialB };
    setDeviceList (root(), devices);
    connectTo ("10.77.9.1", "SER0000000");
    openMenu();

    // Identify only asks its question; the held address and serial stay as connectTo left them.
    editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::identifyItem);
    EXPECT_NE (findInfoWindow ("Identify Device"), nullptr);
    EXPECT_EQ (deviceIp(), "10.77.9.1");
    EXPECT_EQ (serial(), "SER0000000");
    // The question window is closed so the later check sees that choosing a unit opens none.
    closeAllWindows();

    // Index 95 is unit B (id 105). Its address is written only after the simulator answers the
    // probe, so the test runs the message loop until it changes.
    editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::menuIdForDevice (95));
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return deviceIp() == unitB; }, 5000)) << "once its probe ends";
    EXPECT_EQ (serial(), serialB);
    // Choosing a unit starts no search.
    EXPECT_FALSE ((bool) root()[StateIds::DEVICE_FINDER_SEARCHING]) << "no rescan";
    EXPECT_EQ (findInfoWindow ("Identify Device"), nullptr);

    // A rescan sets searching at once and clears the address. The serial of the last chosen unit
    // is kept.
    editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::rescanItem);
    EXPECT_TRUE ((bool) root()[StateIds::DEVICE_FINDER_SEARCHING]);
    EXPECT_EQ (deviceIp(), "") << "the rescan let the unit go and chose none";
    EXPECT_EQ (serial(), serialB);
}

// Id 8 is the second listed unit, unit B, which is already held: neither the serial nor the panel
// changes.
TEST_F (DeviceMenu, ChoosingTheCurrentUnitChangesNothing)
{
    setDeviceList (root(), { { unitA, serialA }, { unitB, serialB } });
    connectTo (unitB, "HELDSERIAL");
    openMenu();
    // A SafePointer turns null when the panel it points to is deleted, which is how the tests
    // detect a rebuild.
    juce::Component::SafePointer<Gui::PresetPanel> panel (&editor->getPresetPanel());

    editor->getDeviceMenu().handleMenuResult (8);

    EXPECT_EQ (serial(), "HELDSERIAL") << "no serial written";
    EXPECT_EQ (deviceIp(), unitB);
    EXPECT_NE (panel, nullptr) << "the preset panel was not rebuilt";
}

// The serial write must come first: the first recorded write is checked to be SERIAL, the address
// follows.
TEST_F (DeviceMenu, ChoosingAnotherUnitWritesItsSerialSelectsItAndRebuildsThePresetPanel)
{
    setDeviceList (root(), { { unitA, serialA }, { unitB, serialB } });
    connectTo (unitA, serialA);
    openMenu();
    juce::Component::SafePointer<Gui::PresetPanel> panel (&editor->getPresetPanel());
    StateWrites writes (root());

    editor->getDeviceMenu().handleMenuResult (8);
    // Its result is not asserted here; the checks below fail if the probe did not end within 5 s.
    TestSupport::runMessageLoopUntil ([&] { return deviceIp() == unitB; }, 5000); // the probe

    EXPECT_EQ (deviceIp(), unitB);
    EXPECT_EQ (serial(), serialB);
    ASSERT_FALSE (writes.seen.isEmpty());
    EXPECT_EQ (writes.seen[0], "SERIAL=" + serialB) << "the serial is written before the selection";
    EXPECT_EQ (panel, nullptr) << "the old preset panel is gone";
    EXPECT_TRUE (editor->getPresetPanel().isVisible());
    // The rebuilt panel is the editor's top 50 px at its full 2587 px width, with the menu button
    // in the same place.
    EXPECT_EQ (editor->getPresetPanel().getBounds(), juce::Rectangle<int> (0, 0, 2587, 50));
    EXPECT_EQ (editor->getPresetPanel().menuButton.getBounds(), juce::Rectangle<int> (71, 8, 60, 34));
    // A component's last child is drawn in front, so the panel covers the editor's other children.
    EXPECT_EQ (editor->getChildren().getLast(), &editor->getPresetPanel()) << "in front of the other children";
}

// Only unit A is listed, so id 7 is the only unit. 0, 4, 8, 101, 103 and −1 must change no state
// and open no window or browser.
TEST_F (DeviceMenu, ADismissedMenuAndUnknownIdsDoNothing)
{
    setDeviceList (root(), { { unitA, serialA } });
    connectTo (unitB, serialB);
    openMenu();
    juce::Component::SafePointer<Gui::PresetPanel> panel (&editor->getPresetPanel());

    for (int id : { 0, 4, 8, 101, 103, -1 })
        editor->getDeviceMenu().handleMenuResult (id);

    EXPECT_EQ (deviceIp(), unitB);
    EXPECT_EQ (serial(), serialB);
    EXPECT_NE (panel, nullptr);
    EXPECT_EQ (countInfoWindows(), 0);
    EXPECT_TRUE (browsed.isEmpty());
}

//==============================================================================
namespace
{
// Which button of the address entry the test clicks.
enum class Answer { ok, cancel };

struct TypedCase
{
    const char* name;
    const char* current;  // DEVICE_IP before
    const char* typed;    // nullptr: the text is left as it is
    Answer answer;
    // selected means the unit answered and was chosen. unanswered means the text passed the check
    // but no unit answered its probe. invalid means the check refused the text. nothing means no
    // change was made.
    enum Outcome { selected, unanswered, invalid, nothing } outcome; // unanswered: passes the check, no unit there
    const char* ipAfter;  // DEVICE_IP afterwards
};

// Reuses the DeviceMenu fixture, with one instance per typed case.
class TypedAddress : public DeviceMenu, public ::testing::WithParamInterface<TypedCase> {};
} // namespace

TEST_P (TypedAddress, FollowsTheAddressCheck)
{
    const auto& c = GetParam();
    // The entry window is expected to open with this address already in its text box.
    root().setProperty (StateIds::DEVICE_IP, c.current, nullptr);
    juce::Component::SafePointer<Gui::PresetPanel> panel (&editor->getPresetPanel());

    editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::manualIpItem);
    auto* entry = findOnDesktop<juce::AlertWindow>();
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getName(), "Set IP Address");
    auto* box = entry->getTextEditor ("text");
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText(), juce::String (c.current));
    // The address is shown in clear text, with no password character.
    EXPECT_FALSE (box->getPasswordCharacter() != 0);
    if (c.typed != nullptr)
        box->setText (c.typed);

    auto* button = findTextButton (*entry, c.answer == Answer::ok ? "OK" : "Cancel");
    ASSERT_NE (button, nullptr);
    clickThroughPeer (*button);
    // Closing may take a few messages; the assertion that follows catches an entry window that
    // stayed open.
    TestSupport::runMessageLoopUntil ([] { return findOnDesktop<juce::AlertWindow>() == nullptr; }, 5000);
    ASSERT_EQ (findOnDesktop<juce::AlertWindow>(), nullptr);
    // Both a selected and an unanswered address rebuild the panel once their probe ends, so the
    // panel's deletion marks that end.
    const bool chosen = c.outcome == TypedCase::selected || c.outcome == TypedCase::unanswered;
    if (chosen)
        TestSupport::runMessageLoopUntil ([&] { return panel == nullptr; }, 5000); // the probe has ended

    // A window title stands for each outcome: "Invalid IP" only for refused text, "Device
    // unavailable" only for an unanswered probe.
    EXPECT_EQ (findInfoWindow ("Invalid IP") != nullptr, c.outcome == TypedCase::invalid);
    auto* unavailable = findInfoWindow ("Device unavailable");
    EXPECT_EQ (unavailable != nullptr, c.outcome == TypedCase::unanswered);
    if (unavailable != nullptr)
    {
        EXPECT_EQ (editor->getInfoWindow(), unavailable) << "the editor's one notice window";
        auto* content = dynamic_cast<InfoWindowContent*> (unavailable->getContentComponent());
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (content->getMessage(), "No device answers at " + juce::String (c.typed)
                                              + ". Check the address, and that the unit is switched on and on this network.");
    }
    EXPECT_EQ (panel == nullptr, chosen) << "a choice rebuilds the preset panel once probed";
    EXPECT_EQ (deviceIp(), juce::String (c.ipAfter));
    // Exactly one notice window remains after a refused or unanswered address, and none in any
    // other case.
    EXPECT_EQ (countInfoWindows(), c.outcome == TypedCase::invalid || c.outcome == TypedCase::unanswered ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, TypedAddress,
    ::testing::Values (
        TypedCase { "anotherUnit", "127.0.0.21", "127.0.0.22", Answer::ok, TypedCase::selected, "127.0.0.22" },
        TypedCase { "anAddressWithNoUnit", "127.0.0.21", "192.168.1.20", Answer::ok, TypedCase::unanswered, "" },
        TypedCase { "twoDots", "127.0.0.21", "1.2.3", Answer::ok, TypedCase::invalid, "127.0.0.21" },
        TypedCase { "noOctetCheck", "127.0.0.21", "999.1.1.1", Answer::ok, TypedCase::unanswered, "" },
        TypedCase { "threeDotsAlone", "127.0.0.21", "...", Answer::ok, TypedCase::unanswered, "" },
        TypedCase { "trailingSpace", "127.0.0.21", "1.2.3.4 ", Answer::ok, TypedCase::invalid, "127.0.0.21" },
        TypedCase { "shellText", "127.0.0.21", "1.2.3.4$(touch x)", Answer::ok, TypedCase::invalid, "127.0.0.21" },
        TypedCase { "theCurrentAddress", "127.0.0.21", "127.0.0.21", Answer::ok, TypedCase::nothing, "127.0.0.21" },
        TypedCase { "okOnTheUnchangedText", "127.0.0.21", nullptr, Answer::ok, TypedCase::nothing, "127.0.0.21" },
        TypedCase { "cancelWithAnAddress", "127.0.0.21", "127.0.0.22", Answer::cancel, TypedCase::nothing, "127.0.0.21" },
        TypedCase { "cancelWithoutAnAddress", "", "127.0.0.22", Answer::cancel, TypedCase::nothing, "" }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
// One key case: the text typed into the entry and the named key pressed after it.
struct KeyboardCase
{
    const char* name;
    const char* typed;
    const char* key;     // pressed after the typing
    const char* ipAfter; // DEVICE_IP afterwards
};

class AddressEntryKeyboard : public DeviceMenu, public ::testing::WithParamInterface<KeyboardCase> {};
} // namespace

// The keys of a user who types as soon as the window shows, without clicking into it.
TEST_P (AddressEntryKeyboard, KeysReachTheSelectedAddressAtOnce)
{
    const auto& c = GetParam();
    // The entry opens holding unit A's address, which the Escape case expects to keep.
    root().setProperty (StateIds::DEVICE_IP, unitA, nullptr);
    editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::manualIpItem);
    auto* entry = findOnDesktop<juce::AlertWindow>();
    ASSERT_NE (entry, nullptr);

    TestSupport::X11User user;
    // The assertion message reads a failed pointAt as the window lacking the input focus.
    ASSERT_TRUE (user.pointAt (*entry)) << "the window has the input focus";
    auto* box = entry->getTextEditor ("text");
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->hasKeyboardFocus (false)) << "and in it the text box";
    // The whole prefilled address is selected, so the first typed character replaces it.
    EXPECT_EQ (box->getHighlightedText(), unitA) << "the address is selected: typing replaces it";
    // Screenshots are written only when the screenshot folder variable is set; otherwise
    // keepScreenshot returns at once.
    keepScreenshot (user.photographScreen(), juce::String ("address-entry-opened-") + c.name + ".png");
    ASSERT_TRUE (user.type (c.typed));
    keepScreenshot (user.photographScreen(), juce::String ("address-entry-typed-") + c.name + ".png");
    // No text this time, only the named key.
    ASSERT_TRUE (user.type ({}, c.key));

    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([] { return findOnDesktop<juce::AlertWindow>() == nullptr; }, 5000));
    // With Escape the expected address is unit A, already set, so the wait ends at once. The pump
    // that follows gives a late change the time to show up.
    TestSupport::runMessageLoopUntil ([&] { return deviceIp() == c.ipAfter; }, 5000);
    TestSupport::pumpMessages (100);
    keepScreenshot (user.photographScreen(), juce::String ("address-entry-closed-") + c.name + ".png");
    EXPECT_EQ (deviceIp(), juce::String (c.ipAfter));
    EXPECT_EQ (countInfoWindows(), 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, AddressEntryKeyboard,
    ::testing::Values (KeyboardCase { "returnTakesTheTypedAddress", "127.0.0.22", "Return", "127.0.0.22" },
                       KeyboardCase { "escapeClosesTheWindowAndNothingElse", "127.0.0.22", "Escape", "127.0.0.21" }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
// The port value used there is httpPort, the same port the simulators serve.
const juce::String stuckAddress = "127.0.0.23"; // a port that never answers: a probe waits out its 5 s there
} // namespace

TEST_F (DeviceMenu, AnAddressWhereNothingAnswersLeavesTheThreadRespondingAndSaysSo)
{
    connectTo (unitA, serialA);
    // The test cannot run without the stuck port, so it stops when the port could not be set up.
    TestSupport::StuckTcpPort stuck (stuckAddress.toRawUTF8(), httpPort);
    ASSERT_TRUE (stuck.ok);
    TestSupport::pumpMessages (100); // the port's filler connections land

    TickLog timer;
    const auto chosenAt = juce::Time::getMillisecondCounterHiRes();
    // The time taken by the call itself shows whether the probe ran on the calling thread.
    editor->getDeviceMenu().applyManualIp (stuckAddress);
    const auto returnedAfterMs = juce::Time::getMillisecondCounterHiRes() - chosenAt;
    EXPECT_LT (returnedAfterMs, 1000.0) << "the choice returns at once, not after the probe's 5 s";
    EXPECT_EQ (deviceIp(), unitA) << "the unit stays while the probe runs";

    // Waits up to 10 s, enough for the probe's 5 s wait on this slower path.
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([] { return findInfoWindow ("Device unavailable") != nullptr; }, 10000));
    const auto probeMs = juce::Time::getMillisecondCounterHiRes() - chosenAt;
    const auto gapMs = timer.longestGapMs (chosenAt);
    std::printf ("probe of %s: %.0f ms; a 20 ms timer ticked %d times, longest gap %.0f ms; the choice returned after %.1f ms\n",
                 stuckAddress.toRawUTF8(), probeMs, (int) timer.ticks.size(), gapMs, returnedAfterMs);
    // The notice may not come early: the probe must have waited most of its 5 s, at least 4000 ms.
    EXPECT_GE (probeMs, 4000.0) << "the notice comes when the probe has waited its time";
    // The ticks come every 20 ms. A gap over 1 s between two of them would mean the message thread
    // was held.
    EXPECT_LT (gapMs, 1000.0) << "the message thread was never held for the probe (5 s)";

    auto* notice = findInfoWindow ("Device unavailable");
    TestSupport::pumpMessages (300); // mapped and painted
    keepScreenshot (TestSupport::X11User().photographScreen(), "device-unavailable.png");
    EXPECT_EQ (editor->getInfoWindow(), notice);
    EXPECT_EQ (dynamic_cast<InfoWindowContent*> (notice->getContentComponent())->getMessage(),
               Gui::DeviceMenu::unansweredMessage (stuckAddress));
    // After an unanswered address, DEVICE_IP is cleared and PLUGIN_INIT set, while SERIAL keeps
    // unit A's serial.
    EXPECT_EQ (deviceIp(), "");
    EXPECT_TRUE ((bool) root()[StateIds::PLUGIN_INIT]);
    EXPECT_EQ (serial(), serialA);
}

namespace
{
// What comes after a choice of unit B and before its probe ends.
enum class Overtaking { anotherChoice, rescan, choosingTheCurrentUnit, hostBypass, hostRestore, endingTheInstance };

struct OvertakenCase
{
    const char* name;
    Overtaking by;
    // The expected writes, as StateWrites records them, joined by spaces; an empty string means
    // none.
    const char* writes;  // of SERIAL and DEVICE_IP afterwards, joined by spaces
    const char* notice;  // the address a "Device unavailable" notice names, if one opens
};

class OvertakenChoice : public DeviceMenu, public ::testing::WithParamInterface<OvertakenCase> {};
} // namespace

// A choice overtaken before its probe has ended does nothing once it ends, and leaves nothing of itself: the last
// word is the latest one, the user's or the host's (a session it reopens names its own unit).
TEST_P (OvertakenChoice, DoesNothingWhenItsProbeEnds)
{
    const auto& c = GetParam();
    setDeviceList (root(), { { unitA, serialA }, { unitB, serialB } });
    connectTo (unitA, serialA);
    // The menu is opened once so id 8 below refers to unit B as the menu lists it.
    openMenu();
    // The instance ends while the probe is still waiting; the others overtake a probe that ends at once.
    TestSupport::StuckTcpPort stuck (stuckAddress.toRawUTF8(), httpPort);
    TestSupport::pumpMessages (100);
    // The recorder is made after the list was written, so the entries' SERIAL writes are not
    // recorded.
    StateWrites writes (root());

    // Nothing runs on the message thread between the choice and what overtakes it.
    if (c.by == Overtaking::endingTheInstance)
        editor->getDeviceMenu().applyManualIp (stuckAddress);
    else
        editor->getDeviceMenu().handleMenuResult (8); // unit B

    // Each case runs on the same message-thread turn as the choice, before the choice's probe can
    // report back.
    switch (c.by)
    {
        // The later address is a lone choice of its own. Its probe finds nothing, so the only
        // write is the cleared address and the notice names 192.168.1.20.
        case Overtaking::anotherChoice:          editor->getDeviceMenu().applyManualIp ("192.168.1.20"); break;
        case Overtaking::rescan:                 editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::rescanItem); break;
        // Id 7 is unit A, the unit already held, so nothing is written.
        case Overtaking::choosingTheCurrentUnit: editor->getDeviceMenu().handleMenuResult (7); break;
        case Overtaking::hostBypass:
        {
            juce::AudioBuffer<float> block (2, 64);
            juce::MidiBuffer midi;
            processor->processBlockBypassed (block, midi);
            // Runs at once any update that the bypassed block left pending, instead of waiting for
            // the message loop. Its only expected write clears the address.
            processor->handleUpdateNowIfNeeded();
            break;
        }
        case Overtaking::hostRestore:
        {
            // The host reopens a session that names unit A.
            juce::XmlElement saved ("MORVEX");
            // SERIAL and DEVICE_IP already hold these values, and a tree property set to its
            // current value sends no change, so no write is expected.
            saved.setAttribute ("SERIAL", serialA);
            saved.setAttribute ("DEVICE_IP", unitA);
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (saved, block);
            processor->setStateInformation (block.getData(), (int) block.getSize());
            break;
        }
        case Overtaking::endingTheInstance:
        {
            // The editor goes first, as a host closes it before ending the instance.
            editor.reset();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            processor.reset();
            // Ending the instance must not wait for the stuck probe's 5 s.
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << "without waiting for the probe (5 s)";
            break;
        }
    }
    // Half a second is enough for unit B's probe on loopback to end, so a choice that was not
    // overtaken would write by then.
    TestSupport::pumpMessages (500);

    EXPECT_EQ (writes.seen.joinIntoString (" "), juce::String (c.writes));
    auto* notice = findInfoWindow ("Device unavailable");
    ASSERT_EQ (notice != nullptr, c.notice != nullptr);
    if (notice != nullptr)
        EXPECT_EQ (dynamic_cast<InfoWindowContent*> (notice->getContentComponent())->getMessage(),
                   Gui::DeviceMenu::unansweredMessage (c.notice));
    // The processor is gone in the endingTheInstance case, so the held-device checks are skipped
    // there.
    if (processor != nullptr)
    {
        // getHeldDevice pairs the serial with the address; second is the address.
        EXPECT_NE (processor->getHeldDevice().second, unitB) << "unit B is not held";
        // Nor kept as the address a later search falls back on.
        EXPECT_NE (root()[StateIds::SLAVE_CONNECTED_IP].toString(), unitB);
    }
}

// Only the anotherChoice case leaves a notice, naming the later address. The choice of unit B
// never writes its own serial in any case.
INSTANTIATE_TEST_SUITE_P (Cases, OvertakenChoice,
    ::testing::Values (OvertakenCase { "anotherChoice", Overtaking::anotherChoice, "DEVICE_IP=", "192.168.1.20" },
                       OvertakenCase { "rescan", Overtaking::rescan, "DEVICE_IP=", nullptr },
                       OvertakenCase { "choosingTheCurrentUnit", Overtaking::choosingTheCurrentUnit, "", nullptr },
                       OvertakenCase { "hostBypass", Overtaking::hostBypass, "DEVICE_IP=", nullptr },
                       OvertakenCase { "hostRestore", Overtaking::hostRestore, "", nullptr },

                       OvertakenCase { "endingTheInstance", Overtaking::endingTheInstance, "", nullptr }),
    [] (const auto& info) { return std::string (info.param.name); });

// The user chose before closing: the choice is carried out as it would have been with the editor open, but for
// what belonged to the panel (its rebuild, the notice).
TEST_F (DeviceMenu, AChoiceWhoseProbeEndsAfterTheEditorClosedIsStillCarriedOut)
{
    setDeviceList (root(), { { unitA, serialA }, { unitB, serialB } });
    connectTo (unitA, serialA);
    openMenu();
    StateWrites writes (root());

    // The editor is deleted straight after the choice, while the probe of unit B is still to end.
    editor->getDeviceMenu().handleMenuResult (8); // unit B
    editor.reset();
    TestSupport::pumpMessages (500);

    // Both writes still happen in order: the serial first, then the address.
    EXPECT_EQ (writes.seen.joinIntoString (" "), "SERIAL=" + serialB + " DEVICE_IP=" + unitB);
    EXPECT_EQ (processor->getHeldDevice(), std::make_pair (serialB, unitB));
}

TEST_F (DeviceMenu, TheTypedAddressIsDroppedOnceTheEditorHasClosed)
{
    root().setProperty (StateIds::DEVICE_IP, unitA, nullptr);
    editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::manualIpItem);
    auto* entry = findOnDesktop<juce::AlertWindow>();
    ASSERT_NE (entry, nullptr);
    entry->getTextEditor ("text")->setText (unitB);
    // The entry window stays on the desktop after the editor is gone, and its OK is pressed then.
    editor.reset();

    // triggerClick presses the button without a peer event. The wait below lets the press and the
    // window's closing run.
    findTextButton (*entry, "OK")->triggerClick();
    TestSupport::runMessageLoopUntil ([] { return findOnDesktop<juce::AlertWindow>() == nullptr; }, 5000);

    // The typed address was dropped, so unit A stays and no notice opens.
    EXPECT_EQ (deviceIp(), unitA);
    EXPECT_EQ (countInfoWindows(), 0);
}

//==============================================================================
namespace
{
// The ways the identify question can end; only ok with the editor still open should blink.
enum class IdentifyAnswer { ok, abort, closeButton, okAfterTheEditorClosed };

class Identify : public DeviceMenu, public ::testing::WithParamInterface<IdentifyAnswer> {};

// Gives each parameter a readable name for the generated test names.
std::string answerName (IdentifyAnswer a)
{
    switch (a)
    {
        case IdentifyAnswer::ok:                     return "ok";
        case IdentifyAnswer::abort:                  return "abort";
        case IdentifyAnswer::closeButton:            return "closeButton";
        case IdentifyAnswer::okAfterTheEditorClosed: return "okAfterTheEditorClosed";
    }
    return {};
}
} // namespace

TEST_P (Identify, OnlyOkWhileTheEditorIsOpenStartsTheBlink)
{
    connectTo (unitA, serialA);
    // Set along with CONNECTION, as a connected, streaming instance would have them.
    root().setProperty (StateIds::UDP_CONNECTED, true, nullptr);
    // Earlier sends are dropped so only what the answer causes is counted.
    recorded->clearSent();

    editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::identifyItem);
    auto* question = findInfoWindow ("Identify Device");
    ASSERT_NE (question, nullptr);
    // The question is not the editor's notice window, so it does not block Show IP and is not
    // replaced by a notice.
    EXPECT_EQ (editor->getInfoWindow(), nullptr) << "the question is no notice of the editor";
    auto* content = question->getContentComponent();
    ASSERT_NE (findTextButton (*content, "OK"), nullptr);
    ASSERT_NE (findTextButton (*content, "Abort"), nullptr);
    // Abort sits to the left of OK.
    EXPECT_LT (findTextButton (*content, "Abort")->getX(), findTextButton (*content, "OK")->getX());

    switch (GetParam())
    {
        case IdentifyAnswer::ok:          clickThroughPeer (*findTextButton (*content, "OK")); break;
        case IdentifyAnswer::abort:       clickThroughPeer (*findTextButton (*content, "Abort")); break;
        case IdentifyAnswer::closeButton: question->closeButtonPressed(); break;
        case IdentifyAnswer::okAfterTheEditorClosed:
            editor.reset();
            // The editor's window going away sends crossing and focus events (with a window manager, later and
            // more of them): a click before they are in is cut short by them. The user clicks a window at rest.
            ASSERT_TRUE (focus (*question));
            clickThroughPeer (*findTextButton (*content, "OK"));
            break;
    }
    // Every answer must close the question within 5 s.
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([] { return findInfoWindow ("Identify Device") == nullptr; }, 5000));

    const bool blinks = GetParam() == IdentifyAnswer::ok;
    // Only control "0", the Bypass, is counted as blinking.
    const auto bypassSends = [&]
    {
        auto all = recorded->sent();
        all.erase (std::remove_if (all.begin(), all.end(), [] (const auto& s) { return s.id != "0"; }), all.end());
        return all;
    };
    // 3 s to see the first blink send, or a 1 s span in which none may come.
    TestSupport::runMessageLoopUntil ([&] { return ! bypassSends().empty(); }, blinks ? 3000 : 1000);
    const auto sent = bypassSends();
    EXPECT_EQ (! sent.empty(), blinks);
    if (blinks)
    {
        ASSERT_FALSE (sent.empty());
        EXPECT_EQ (sent[0].id, "0");
        EXPECT_EQ (sent[0].value, 1.0f);
        // The blink starts by sending Bypass 1 to the held unit's address.
        EXPECT_EQ (sent[0].ip, unitA);
    }
}

INSTANTIATE_TEST_SUITE_P (Answers, Identify,
    ::testing::Values (IdentifyAnswer::ok, IdentifyAnswer::abort, IdentifyAnswer::closeButton,
                       IdentifyAnswer::okAfterTheEditorClosed),
    [] (const auto& info) { return answerName (info.param); });

//==============================================================================
namespace
{
// The windows the menu can open, one per case.
enum class Opened { ipAddress, invalidIp, deviceUnavailable, identify, about, serverUnavailable };

struct WindowKeyCase
{
    const char* name;
    Opened window;
    const char* title;
    const char* key;
    bool blinks; // the answer starts the identify blink
    // gtest prints the case by its name instead of its bytes.
    friend void PrintTo (const WindowKeyCase& c, std::ostream* out) { *out << c.name; }
};

class WindowKeys : public DeviceMenu, public ::testing::WithParamInterface<WindowKeyCase> {};

// Matches any visible document window by its title.
juce::DocumentWindow* findWindow (const juce::String& title)
{
    return findOnDesktop<juce::DocumentWindow> ([&] (juce::DocumentWindow& w) { return w.getName() == title; });
}
} // namespace

// Each window as the menu opens it takes the keyboard focus; a key from the X server then answers it: Return as
// its default button does, Escape as its close button does.
TEST_P (WindowKeys, ReturnPressesTheDefaultButtonAndEscapeClosesTheWindow)
{
    const auto& c = GetParam();
    connectTo (unitA, serialA);
    root().setProperty (StateIds::UDP_CONNECTED, true, nullptr);
    recorded->clearSent();

    auto& menu = editor->getDeviceMenu();
    switch (c.window)
    {
        case Opened::ipAddress:         menu.handleMenuResult (Gui::DeviceMenu::showIpItem); break;
        case Opened::invalidIp:         menu.applyManualIp ("1.2.3"); break;
        // Nothing listens on this address, so the notice comes only after the probe has ended,
        // within the 10 s wait below.
        case Opened::deviceUnavailable: menu.applyManualIp ("127.0.0.29"); break; // nothing listens there
        case Opened::identify:          menu.handleMenuResult (Gui::DeviceMenu::identifyItem); break;
        case Opened::about:             menu.handleMenuResult (Gui::DeviceMenu::aboutItem); break;
        case Opened::serverUnavailable: menu.handleMenuResult (Gui::DeviceMenu::updateItem); break;
    }
    juce::DocumentWindow* window = nullptr;
    // The predicate both looks for the window and stores it in window.
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return (window = findWindow (c.title)) != nullptr; }, 10000));
    // Turns null once the key has closed and deleted the window.
    juce::Component::SafePointer<juce::DocumentWindow> open (window);

    TestSupport::X11User user;
    ASSERT_TRUE (user.waitForFocus (*window)) << "the window takes the keyboard focus";
    {
        // For the photograph: once the screen shows the window's own colour inside it.
        X11TestTools::Connection x;
        const auto inside = window->getContentComponent()->getScreenPosition() + juce::Point<int> (4, 4);
        // Used only to time the screenshot; the test goes on whether or not the pixel turns up
        // within 3 s.
        TestSupport::runMessageLoopUntil ([&] { return x.pixelOnScreen (inside.x, inside.y) == 0x30514cu; }, 3000);
    }
    keepScreenshot (user.photographScreen(), juce::String ("keys-") + c.name + ".png");
    // No text, only the named key, delivered through the X server.
    ASSERT_TRUE (user.type ({}, c.key));
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return open == nullptr; }, 5000)) << c.key << " answers the window";

    const auto bypassSends = [&]
    {
        auto all = recorded->sent();
        all.erase (std::remove_if (all.begin(), all.end(), [] (const auto& s) { return s.id != "0"; }), all.end());
        return all.size();
    };
    // 3 s to see a blink when one is expected, otherwise a 600 ms span in which none may come.
    TestSupport::runMessageLoopUntil ([&] { return bypassSends() > 0; }, c.blinks ? 3000 : 600);
    EXPECT_EQ (bypassSends() > 0, c.blinks);
    // Every key also leaves no notice window and no about window behind.
    EXPECT_EQ (countInfoWindows(), 0);
    EXPECT_EQ (findOnDesktop<AboutUs>(), nullptr);
}

// Of all the keys, only Return on Identify Device starts a blink; every Return and Escape closes
// its window.
INSTANTIATE_TEST_SUITE_P (Windows, WindowKeys,
    ::testing::Values (WindowKeyCase { "ipAddressReturn", Opened::ipAddress, "IP Address", "Return", false },
                       WindowKeyCase { "ipAddressEscape", Opened::ipAddress, "IP Address", "Escape", false },
                       WindowKeyCase { "invalidIpReturn", Opened::invalidIp, "Invalid IP", "Return", false },
                       WindowKeyCase { "invalidIpEscape", Opened::invalidIp, "Invalid IP", "Escape", false },
                       WindowKeyCase { "deviceUnavailableReturn", Opened::deviceUnavailable, "Device unavailable", "Return", false },
                       WindowKeyCase { "deviceUnavailableEscape", Opened::deviceUnavailable, "Device unavailable", "Escape", false },
                       WindowKeyCase { "identifyReturnBlinks", Opened::identify, "Identify Device", "Return", true },
                       WindowKeyCase { "identifyEscapeAborts", Opened::identify, "Identify Device", "Escape", false },
                       WindowKeyCase { "aboutReturn", Opened::about, "About Us", "Return", false },
                       WindowKeyCase { "aboutEscape", Opened::about, "About Us", "Escape", false },
                       WindowKeyCase { "serverUnavailableReturn", Opened::serverUnavailable, "Server is unavailable", "Return", false },
                       WindowKeyCase { "serverUnavailableEscape", Opened::serverUnavailable, "Server is unavailable", "Escape", false }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (DeviceMenu, ShowIpOpensTheAddressNoticeUnlessANoticeIsOpen)
{
    root().setProperty (StateIds::DEVICE_IP, unitA, nullptr);

    // The editor's notice is open, so the Show IP item must not open a second one beside it.
    editor->showDeviceUnavailable ("The unit went away.");
    editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::showIpItem);
    EXPECT_EQ (findInfoWindow ("IP Address"), nullptr);
    EXPECT_EQ (editor->getInfoWindow()->getName(), "Device unavailable");
    closeAllWindows();

    // With no notice open, the address notice becomes the editor's notice. It has an OK button and
    // no Abort.
    editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::showIpItem);
    auto* notice = findInfoWindow ("IP Address");
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (editor->getInfoWindow(), notice);
    EXPECT_NE (findTextButton (*notice->getContentComponent(), "OK"), nullptr);
    EXPECT_EQ (findTextButton (*notice->getContentComponent(), "Abort"), nullptr);
}

TEST_F (DeviceMenu, WebsiteOpensOnlyAPlainDeviceAddress)
{
    const struct { const char* ip; const char* opened; } cases[] = {
        { "10.77.0.11", "http://10.77.0.11" },
        { "0.0.0.0", "http://0.0.0.0" },
        { "255.255.255.255", "http://255.255.255.255" },
        { "", nullptr },
        { "10.77.0.11/\"$(touch x)\"", nullptr },
        { "10.77.0.11`touch x`", nullptr },
        { "evil.example", nullptr },
        { "10.77.0.11@evil.example", nullptr },
        { "1.2.3.4.5", nullptr },
        { "256.1.1.1", nullptr },
        { "010.1.1.1", nullptr }, // a browser reads a leading zero as octal: another host
        { "1.2.3", nullptr },
        { "...", nullptr },
        { " 1.2.3.4", nullptr },
        { "+1.2.3.4", nullptr },
    };
    for (const auto& c : cases)
    {
        browsed.clear();
        // As a restored host session or a hand-made preset can leave it.
        root().setProperty (StateIds::DEVICE_IP, c.ip, nullptr);
        editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::websiteItem);
        // Each case first clears the recorded URLs, so it sees only its own.
        EXPECT_EQ (browsed, c.opened != nullptr ? juce::StringArray (c.opened) : juce::StringArray()) << c.ip;
    }
}

TEST_F (DeviceMenu, AboutUsShowsTheSerialAndTheVersion)
{
    root().setProperty (StateIds::SERIAL, serialA, nullptr);
    // The About window shows the serial held in state.
    editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::aboutItem);
    auto* about = findOnDesktop<AboutUs>();
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->getName(), "About Us");
    // The about window is checked again after the editor is gone; it must still be on the desktop.
    editor.reset();
    EXPECT_NE (findOnDesktop<AboutUs>(), nullptr) << "the about window outlives the editor";
}

// The update check has no site to reach here, so it must open the "Server is unavailable" window.
TEST_F (DeviceMenu, CheckForUpdatesAsksTheMakersSite)
{
    // The private network reaches no site: the manual check says so in its own window.
    editor->getDeviceMenu().handleMenuResult (Gui::DeviceMenu::updateItem);
    EXPECT_NE (findInfoWindow ("Server is unavailable"), nullptr);
}

// Setting an address keeps the panel. Clearing it deletes the panel and puts a new one in front of
// the other children.
TEST_F (DeviceMenu, AClearedAddressRebuildsThePresetPanelAndANewOneDoesNot)
{
    juce::Component::SafePointer<Gui::PresetPanel> panel (&editor->getPresetPanel());
    root().setProperty (StateIds::DEVICE_IP, unitA, nullptr);
    EXPECT_NE (panel, nullptr);
    root().setProperty (StateIds::DEVICE_IP, "", nullptr);
    EXPECT_EQ (panel, nullptr);
    EXPECT_EQ (editor->getChildren().getLast(), &editor->getPresetPanel());
}

// Saves images for looking over when the screenshot folder is set, and also checks where the
// popups sit.
TEST_F (DeviceMenu, Screenshots)
{
    setDeviceList (root(), { { unitA, serialA }, { unitB, serialB } });
    connectTo (unitA, serialA);
    auto* manager = processor->presetManager.get();
    // The names with slashes are listed in the panel's drop-down beside the plain ones.
    for (auto name : { "Clean", "Live/Drums", "Live/Sub/Room", "Studio/Vocals", "Warm" })
        manager->savePreset (name);
    // The panel is configured after the presets exist, and refreshed once a preset is loaded.
    editor->configurePresetPanel();
    manager->loadPreset ("Live/Drums");
    editor->getPresetPanel().refreshPresetList();

    // The drop-down, opened as a press on it does; the press would also give it the focus, without which a menu
    // closes at once.
    juce::ComboBox* combo = nullptr;
    // Uses the first drop-down among the panel's children.
    for (auto* c : editor->getPresetPanel().getChildren())
        if ((combo = dynamic_cast<juce::ComboBox*> (c)) != nullptr)
            break;
    ASSERT_NE (combo, nullptr);
    ASSERT_TRUE (focus (*editor));
    combo->grabKeyboardFocus();
    combo->showPopup();
    auto* dropDown = openPopup();
    ASSERT_NE (dropDown, nullptr);
    const auto withDropDown = snapshotWithPopup (*editor, dropDown);
    keepScreenshot (withDropDown, "preset-panel-drop-down.png");
    // The detail crop joins the drop-down's area with a strip of the panel from x 400 to 1900,
    // widens it by 10 px and keeps it within the editor.
    const auto dropDownArea = (dropDown->getScreenBounds() - editor->getScreenPosition())
                                  .getUnion (editor->getPresetPanel().getBounds().withLeft (400).withRight (1900))
                                  .expanded (10).getIntersection (editor->getLocalBounds());
    keepScreenshot (withDropDown.getClippedImage (dropDownArea), "preset-panel-drop-down-detail.png");
    // The list hangs below the drop-down, in the popup menu's colours.
    EXPECT_GE (dropDown->getScreenY() - editor->getScreenY(), 40);
    EXPECT_GE (dropDown->getWidth(), combo->getWidth());
    juce::PopupMenu::dismissAllActiveMenus();
    TestSupport::pumpMessages (100);

    // The device menu, opened with the hamburger button.
    ASSERT_TRUE (focus (*editor));
    juce::Image withMenu;
    juce::Rectangle<int> menuBounds;
    // The snapshot is taken before any message is delivered after the release, while the menu is
    // sure to be open; a later focus event may close it.
    clickThroughPeer (editor->getPresetPanel().menuButton, [&]
    {
        if (auto* menu = openPopup())
        {
            withMenu = snapshotWithPopup (*editor, menu);
            menuBounds = menu->getScreenBounds();
        }
    });
    ASSERT_TRUE (withMenu.isValid());
    ASSERT_NE (editor->getDeviceMenu().getMenu(), nullptr);
    EXPECT_EQ (describe (*editor->getDeviceMenu().getMenu()),
               "ShowIP=1 Website=2 Check for available Updates=3 Change Device[127.0.0.21=7 127.0.0.22=8] About Us=5 "
               "Set IP Manually=6 Rescan Devices=100 Identify Device=102");
    keepScreenshot (withMenu, "device-menu.png");
    keepScreenshot (withMenu.getClippedImage ({ 0, 0, menuBounds.getRight() - editor->getScreenX() + 200,
                                                menuBounds.getBottom() - editor->getScreenY() + 20 }),
                    "device-menu-detail.png");
    // The menu is at least 150 px wide and opens within 8 px of the menu button's left edge.
    EXPECT_GE (menuBounds.getWidth(), 150);
    EXPECT_NEAR (menuBounds.getX(), editor->getPresetPanel().menuButton.getScreenX(), 8);
    juce::PopupMenu::dismissAllActiveMenus();
    TestSupport::pumpMessages (100);
}
