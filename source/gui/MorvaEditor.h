#pragma once

#include "gui/ChromeLookAndFeel.h"
#include "gui/LookAndFeelSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace KOV
{
class BackgroundImage;
class FrontPanelSession;
class MorvaMeterNeedle;
class SliderWithOverrideLED;
}
namespace Gui
{
class DeviceMenu;
class PresetPanel;
class StatusBar;
}
class CallHome;
class DeviceSettingsComponent;
class InfoWindow;
class MorvaImageManager;
class PlugInSettingsComponent;
class SettingsWindow;
class VUMeterComponent;

// The front panel: the unit's plate with its nine knobs and four switches bound to the parameters, the VU
// meter with its needle, the preset panel along the top (whose menu button opens the device menu) and the
// status line, laid out once in 2587 x 510 design units (the wrapper scales it). It follows the state tree's
// connection properties (status, enabled and faded controls), the comp value (needle) and arbitration
// notices (a message window). It sees the instance only through the session (its processor).
// Build, use and destroy it on the message thread. The state tree may be written from other threads: what
// touches components is then posted, guarded by a safe pointer.
class MorvaEditor : public juce::Component,
                    public juce::ValueTree::Listener
{
public:
    // The session (the processor) and its parameter state must outlive the editor.
    MorvaEditor (KOV::FrontPanelSession& session, juce::AudioProcessorValueTreeState& apvts);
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

    // The connection display for the state: 0 no device, 1 searching, 2 connected.
    static int connectionStatusFor (const juce::ValueTree& root);

    // Read access for the wrapper and for tests.
    const juce::OwnedArray<KOV::SliderWithOverrideLED>& getKnobs() const noexcept { return knobs; }
    const juce::OwnedArray<juce::ImageButton>& getSwitches() const noexcept { return buttons; }
    Gui::StatusBar& getStatusBar() noexcept { return *statusBar; }
    KOV::MorvaMeterNeedle& getNeedle() noexcept { return *needle; }
    VUMeterComponent& getMeter() noexcept { return *vuMeter; }
    KOV::BackgroundImage& getPlate() noexcept { return *background; }
    InfoWindow* getInfoWindow() const noexcept;
    CallHome& getCallHome() noexcept { return *callHome; }
    Gui::PresetPanel& getPresetPanel() noexcept { return *presetPanel; }
    // The device menu behind the preset panel's menu button.
    Gui::DeviceMenu& getDeviceMenu() noexcept { return *deviceMenu; }

    static constexpr int designWidth = 2587;
    static constexpr int designHeight = 510;
    static constexpr int sideMargin = 61;
    static const juce::String version;

private:
    void createControls();

    juce::AudioProcessorValueTreeState& apvts;
    KOV::FrontPanelSession& session;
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
    std::unique_ptr<Gui::DeviceMenu> deviceMenu;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvaEditor)
};
