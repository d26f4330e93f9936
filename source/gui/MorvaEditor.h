#pragma once

#include "plugin/PluginProcessor.h"
#include "gui/BackgroundImage.h"
#include "update/CallHome.h"
#include "gui/ChromeLookAndFeel.h"
#include "gui/DeviceSettingsComponent.h"
#include "gui/InfoWindow.h"
#include "gui/LookAndFeelSlider.h"
#include "gui/MorvaImageManager.h"
#include "gui/MorvaMeterNeedle.h"
#include "gui/PlugInSettingsComponent.h"
#include "gui/PresetPanel.h"
#include "gui/SettingsWindow.h"
#include "gui/SliderWithOverrideLED.h"
#include "gui/StatusBar.h"
#include "gui/VUMeterComponent.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The front panel: the unit's plate with its nine knobs and four switches bound to the parameters, the VU
// meter with its needle, the preset panel along the top (whose menu button opens the device menu) and the
// status line, laid out once in 2587 x 510 design units (the wrapper scales it). It follows the state tree's
// connection properties (status, enabled and faded controls), the comp value (needle) and arbitration
// notices (a message window).
// Build, use and destroy it on the message thread. The state tree may be written from other threads: what
// touches components is then posted, guarded by a safe pointer.
class MorvaEditor : public juce::Component,
                    public juce::ValueTree::Listener
{
public:
    MorvaEditor (KOV::PluginProcessor& processor, juce::AudioProcessorValueTreeState& apvts);
    ~MorvaEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    void setControlsEnabled (bool enabled);
    // The status and the controls' enabling from the state tree; property is the change that caused it.
    void updateConnectionState (const juce::Identifier& property);
    // "Device unavailable" with the reason, unless a notice of this editor is still open.
    void showDeviceUnavailable (const juce::String& reason);
    // Opens a notice unless one of this editor's is still open; returns the one open afterwards.
    InfoWindow* showInfoWindow (const juce::String& title, const juce::String& message);

    // Builds a new preset panel in place of the old one (an open save dialog goes with the old). Message thread.
    void configurePresetPanel();

    // The device menu behind the preset panel's menu button, built from the state tree at each opening; its
    // answer arrives later in handleMenuResult. Message thread.
    void showDeviceMenu();
    // What a chosen item does (0: the menu was dismissed). Message thread; "Check for available Updates" blocks
    // while it reads the maker's page, a device choice while it probes the device (up to 5 s).
    void handleMenuResult (int id);
    // The address typed into "Set IP Address": selected when it passes the check and differs from the current
    // one, "Invalid IP" when it fails the check. Message thread; may block like a device choice.
    void applyManualIp (const juce::String& text);

    // The device menu's fixed items. A listed device i has the id menuIdForDevice (i).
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
    // Devices" or "Identify Device": the first 93 devices have 7..99, the next ones 103 and up.
    static int menuIdForDevice (int index);
    static std::optional<int> deviceIndexForMenuId (int id);

    // Four decimal numbers 0..255 joined by dots, without signs, spaces or leading zeros: the only device
    // address that "Website" puts into a browser's address.
    static bool isPlainIpv4Address (const juce::String& text);

    // The connection display for the state: 0 no device, 1 searching, 2 connected.
    static int connectionStatusFor (const juce::ValueTree& root);

    // Read access for the wrapper and for tests.
    const juce::OwnedArray<KOV::SliderWithOverrideLED>& getKnobs() const noexcept { return knobs; }
    const juce::OwnedArray<juce::ImageButton>& getSwitches() const noexcept { return buttons; }
    Gui::StatusBar& getStatusBar() noexcept { return *statusBar; }
    KOV::MorvaMeterNeedle& getNeedle() noexcept { return *needle; }
    VUMeterComponent& getMeter() noexcept { return *vuMeter; }
    KOV::BackgroundImage& getPlate() noexcept { return *background; }
    InfoWindow* getInfoWindow() const noexcept { return infoWindow.getComponent(); }
    CallHome& getCallHome() noexcept { return *callHome; }
    Gui::PresetPanel& getPresetPanel() noexcept { return *presetPanel; }
    const juce::PopupMenu* getDeviceMenu() const noexcept { return deviceMenu.get(); }
    const std::vector<std::pair<juce::String, juce::String>>& getMenuDevices() const noexcept { return menuDevices; }

    // How "Website" opens the device's page (tests put a recorder here).
    Platform::BrowserLauncher openInBrowser { Platform::openInBrowser };

    static constexpr int designWidth = 2587;
    static constexpr int designHeight = 510;
    static constexpr int sideMargin = 61;
    static const juce::String version;

private:
    void createControls();
    void chooseListedDevice (const std::pair<juce::String, juce::String>& device);
    void showAddressEntry();
    void askToIdentify();

    juce::AudioProcessorValueTreeState& apvts;
    KOV::PluginProcessor& processorRef;
    juce::Image* backgroundImage = nullptr;
    juce::Image* switchNormalImage = nullptr;
    juce::Image* switchDownImage = nullptr;
    juce::Image* knobFilmstrip = nullptr;
    std::shared_ptr<MorvaImageManager> imageManager;
    juce::Value deviceIp;
    juce::Value mouseDragValue;
    LookAndFeelSlider sliderLookAndFeel;
    Gui::ChromeLookAndFeel chromeLookAndFeel;
    std::unique_ptr<KOV::BackgroundImage> background;
    std::unique_ptr<Gui::PresetPanel> presetPanel;
    std::unique_ptr<Gui::StatusBar> statusBar;
    std::unique_ptr<CallHome> callHome;
    std::unique_ptr<SettingsWindow> settingsWindow;
    std::unique_ptr<DeviceSettingsComponent> deviceSettings;
    std::unique_ptr<PlugInSettingsComponent> pluginSettings;
    juce::OwnedArray<KOV::SliderWithOverrideLED> knobs;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    juce::OwnedArray<juce::ImageButton> buttons;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments;
    std::unique_ptr<VUMeterComponent> vuMeter;
    std::unique_ptr<KOV::MorvaMeterNeedle> needle;
    juce::Component::SafePointer<InfoWindow> infoWindow;
    std::unique_ptr<juce::PopupMenu> deviceMenu;
    std::unique_ptr<juce::PopupMenu::Options> menuOptions;
    std::vector<std::pair<juce::String, juce::String>> menuDevices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvaEditor)
};
