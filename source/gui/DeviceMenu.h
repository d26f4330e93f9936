#pragma once

#include "platform/OpenInBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace KOV
{
class FrontPanelSession;
}
class MorvaEditor;

namespace Gui
{
// The popup menu behind the preset panel's menu button, and what its items do: the device's address and web
// page, the update check, a listed or typed device, the about window, a rescan and the identify blink. Built
// from the state tree at each opening. The front panel owns it and hands it itself (for its notice window,
// preset panel and update check) and the session (for the device actions). All of it runs on the message thread;
// windows it leaves open outlive it, and their answers then do nothing.
class DeviceMenu
{
public:
    // deviceIp: the panel's value bound to the address in the state tree. All three must outlive the menu.
    DeviceMenu (MorvaEditor& panel, KOV::FrontPanelSession& session, const juce::Value& deviceIp);
    ~DeviceMenu();

    // Builds the menu and opens it at the preset panel's menu button; its answer arrives later in
    // handleMenuResult.
    void showDeviceMenu();
    // What a chosen item does (0: the menu was dismissed). "Check for available Updates" blocks while it reads
    // the maker's page. A device choice returns at once: the session probes the device, the preset panel is
    // rebuilt when the probe has ended, and an address where nothing answered gets a "Device unavailable" notice.
    void handleMenuResult (int id);
    // The address typed into "Set IP Address": chosen like a listed device when it passes the check and differs
    // from the current one, "Invalid IP" when it fails the check.
    void applyManualIp (const juce::String& text);

    // The notice's text for a chosen address where no device answered. Any thread.
    static juce::String unansweredMessage (const juce::String& ip);

    // The menu's fixed items. A listed device i has the id menuIdForDevice (i).
    enum MenuItemId
    {
        showIpItem = 1,
        websiteItem = 2,
        updateItem = 3,
        aboutItem = 5,
        manualIpItem = 6,
        firstDeviceItem = 7,
        rescanItem = 100,
        identifyItem = 102
    };

    // Device ids run from 7 and step over 100 to 102, so that no device can ever share an id with "Rescan
    // Devices" or "Identify Device": the first 93 devices have 7..99, the next ones 103 and up. Any thread.
    static int menuIdForDevice (int index);
    static std::optional<int> deviceIndexForMenuId (int id);

    // Four decimal numbers 0..255 joined by dots, without signs, spaces or leading zeros: the only device
    // address that "Website" puts into a browser's address. Any thread.
    static bool isPlainIpv4Address (const juce::String& text);

    // The menu last shown (null before the first opening) and the devices behind its "Change Device" items.
    const juce::PopupMenu* getMenu() const noexcept { return deviceMenu.get(); }
    const std::vector<std::pair<juce::String, juce::String>>& getMenuDevices() const noexcept { return menuDevices; }

    // How "Website" opens the device's page (tests put a recorder here).
    Platform::BrowserLauncher openInBrowser { Platform::openInBrowser };

private:
    void chooseListedDevice (const std::pair<juce::String, juce::String>& device);
    // Hands a choice to the session, unless it is the device the state holds; listedSerial: the list's serial.
    void chooseDevice (const juce::String& ip, const std::optional<juce::String>& listedSerial);
    void showAddressEntry();
    void askToIdentify();
    juce::ValueTree root() const;

    MorvaEditor& panel;
    KOV::FrontPanelSession& session;
    const juce::Value& deviceIp;
    std::unique_ptr<juce::PopupMenu> deviceMenu;
    std::unique_ptr<juce::PopupMenu::Options> menuOptions;
    std::vector<std::pair<juce::String, juce::String>> menuDevices;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviceMenu)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceMenu)
};
} // namespace Gui
