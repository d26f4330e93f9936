#include "gui/DeviceMenu.h"

#include "core/FrontPanelSession.h"
#include "gui/AboutUs.h"
#include "gui/InfoWindow.h"
#include "gui/MorvaEditor.h"
#include "gui/PresetPanel.h"
#include "gui/TextEntryFocus.h"
#include "platform/WindowSystem.h"
#include "state/StateIds.h"
#include "update/CallHome.h"

namespace Gui
{

DeviceMenu::DeviceMenu (MorvaEditor& owner, KOV::FrontPanelSession& s, const juce::Value& ip)
    : panel (owner), session (s), deviceIp (ip)
{
}

// A device chosen here whose probe has not ended is still selected when it ends (only the panel's part of it goes
// with the panel): the user chose it before closing the editor.
DeviceMenu::~DeviceMenu() = default;

juce::ValueTree DeviceMenu::root() const
{
    return session.getParameterState().state;
}

int DeviceMenu::menuIdForDevice (int index)
{
    constexpr int lastBeforeFixed = rescanItem - 1;
    const auto id = firstDeviceItem + index;
    return id <= lastBeforeFixed ? id : id + (identifyItem - rescanItem + 1);
}

std::optional<int> DeviceMenu::deviceIndexForMenuId (int id)
{
    if (id >= firstDeviceItem && id < rescanItem)
        return id - firstDeviceItem;
    if (id > identifyItem)
        return id - firstDeviceItem - (identifyItem - rescanItem + 1);
    return std::nullopt;
}

bool DeviceMenu::isPlainIpv4Address (const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text, ".", {});
    if (parts.size() != 4)
        return false;
    for (const auto& part : parts)
    {
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789")
            || (part.length() > 1 && part[0] == '0') || part.getIntValue() > 255)
            return false;
    }
    return true;
}

void DeviceMenu::showDeviceMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD
    deviceMenu = std::make_unique<juce::PopupMenu>();
    deviceMenu->addItem (showIpItem, "ShowIP", true, false);
    deviceMenu->addItem (websiteItem, "Website", true, false);
    deviceMenu->addItem (updateItem, "Check for available Updates", true, false);

    // The answer is resolved against the list the user saw.
    menuDevices.clear();
    juce::PopupMenu devices;
    const auto list = root().getChildWithName (StateIds::DEVICE_IP_LIST);
    for (int i = 0; i < list.getNumChildren(); ++i)
    {
        const auto entry = list.getChild (i);
        menuDevices.emplace_back (entry[StateIds::DEVICE_IP].toString(), entry[StateIds::SERIAL].toString());
        devices.addItem (menuIdForDevice (i), menuDevices.back().first, true, false);
    }
    deviceMenu->addSubMenu ("Change Device", devices);

    deviceMenu->addItem (aboutItem, "About Us", true, false);
    deviceMenu->addItem (manualIpItem, "Set IP Manually", true, false);
    deviceMenu->addItem (rescanItem, "Rescan Devices", true, false);
    deviceMenu->addItem (identifyItem, "Identify Device", (bool) root()[StateIds::CONNECTION], false);

    menuOptions = std::make_unique<juce::PopupMenu::Options>();
    const auto options = menuOptions->withTargetComponent (&panel.getPresetPanel().menuButton).withMinimumWidth (150);
    deviceMenu->showMenuAsync (options, [safe = juce::WeakReference<DeviceMenu> (this)] (int id)
    {
        if (safe != nullptr)
            safe->handleMenuResult (id);
    });
}

void DeviceMenu::handleMenuResult (int id)
{
    JUCE_ASSERT_MESSAGE_THREAD
    switch (id)
    {
        case showIpItem:
            panel.showInfoWindow ("IP Address", root()[StateIds::DEVICE_IP].toString());
            return;

        case websiteItem:
        {
            // The address comes from outside (a host session, a typed address): only a plain IPv4 address
            // goes into the browser's address, so it can name no other host and carry nothing else.
            const auto ip = deviceIp.toString();
            if (isPlainIpv4Address (ip) && openInBrowser)
                openInBrowser (juce::URL ("http://" + ip));
            return;
        }

        case updateItem:
            panel.getCallHome().ManuelUpdate (false);
            return;

        case aboutItem:
            new AboutUs ("About Us", panel.findColour (juce::ResizableWindow::backgroundColourId, false),
                         root()[StateIds::SERIAL].toString(), MorvaEditor::version, "Device Serial: ");
            return;

        case manualIpItem:
            showAddressEntry();
            return;

        case rescanItem:
            session.forgetDeviceAndRescan();
            return;

        case identifyItem:
            askToIdentify();
            return;

        default:
            break;
    }

    if (const auto index = deviceIndexForMenuId (id); index.has_value() && (size_t) *index < menuDevices.size())
        chooseListedDevice (menuDevices[(size_t) *index]);
}

void DeviceMenu::chooseListedDevice (const std::pair<juce::String, juce::String>& device)
{
    const auto [ip, serial] = device; // a copy: the menu list may be rebuilt before the probe ends
    chooseDevice (ip, serial);
}

void DeviceMenu::chooseDevice (const juce::String& ip, const std::optional<juce::String>& listedSerial)
{
    // The device it has: nothing changes, and a choice still being probed is the user's choice no more.
    if (ip == deviceIp.toString())
    {
        session.dropDeviceChoice();
        return;
    }

    session.selectDevice (ip, listedSerial, [safe = juce::WeakReference<DeviceMenu> (this), ip] (auto outcome)
    {
        if (safe == nullptr)
            return;
        safe->panel.configurePresetPanel();
        if (outcome == KOV::FrontPanelSession::ChoiceOutcome::unanswered)
            safe->panel.showDeviceUnavailable (unansweredMessage (ip));
    });
}

juce::String DeviceMenu::unansweredMessage (const juce::String& ip)
{
    return "No device answers at " + ip + ". Check the address, and that the unit is switched on and on this network.";
}

void DeviceMenu::askToIdentify()
{
    new InfoWindow ("Identify Device",
                    "This will blink the connected device's Bypass button for about 6 seconds so you can tell which "
                    "physical unit this plugin is talking to. The bypass will engage and disengage rapidly during "
                    "the blink - this briefly affects the live audio path.",
                    "OK", "Abort",
                    [safe = juce::WeakReference<DeviceMenu> (this)] (bool ok)
                    {
                        if (ok && safe != nullptr)
                            safe->session.identifyDevice();
                    });
}

void DeviceMenu::showAddressEntry()
{
    Platform::prepareWindowSystem(); // a top-level window of ours
    auto* window = new juce::AlertWindow ("Set IP Address", {}, juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor ("text", deviceIp.toString(), "Enter value", false);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The callback runs before the window is deleted; the window outlives the menu if need be.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe = juce::WeakReference<DeviceMenu> (this), entry = juce::Component::SafePointer<juce::AlertWindow> (window)] (int result)
                                 {
                                     // Cancel and Escape only close the window.
                                     if (result == 1 && entry != nullptr && safe != nullptr)
                                         safe->applyManualIp (entry->getTextEditorContents ("text"));
                                 }),
                             true);
    // Else the first keys go to "OK": typed at once, an address would be lost, and Return would keep the old one.
    takeWindowFocusInTextBox (*window, *window->getTextEditor ("text"));
}

void DeviceMenu::applyManualIp (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The typed text is only ever an address to probe and select; digits and dots cannot do anything else.
    const bool valid = text.isNotEmpty() && text.containsOnly ("0123456789.") && text.matchesWildcard ("*.*.*.*", true);
    if (valid || text == deviceIp.toString())
        chooseDevice (text, std::nullopt);
    else
        panel.showInfoWindow ("Invalid IP", "The entered IP address is not valid. Please try again.");
}
} // namespace Gui
