#include "gui/MorvaEditor.h"

#include "core/FrontPanelSession.h"
#include "core/PresetManager.h"
#include "gui/BackgroundImage.h"
#include "gui/DeviceMenu.h"
#include "gui/DeviceSettingsComponent.h"
#include "gui/Fonts.h"
#include "gui/InfoWindow.h"
#include "gui/InfoWindowQuestions.h"
#include "gui/MorvaImageManager.h"
#include "gui/MorvaMeterNeedle.h"
#include "gui/PlugInSettingsComponent.h"
#include "gui/PresetPanel.h"
#include "gui/SettingsWindow.h"
#include "gui/SliderWithOverrideLED.h"
#include "gui/StatusBar.h"
#include "gui/VUMeterComponent.h"
#include "platform/MessageThreadCall.h"
#include "state/StateIds.h"
#include "update/CallHome.h"

const juce::String MorvaEditor::version { JucePlugin_VersionString };

namespace
{
const juce::Identifier meterImageNumber { "meterImageNumber" };

const juce::Rectangle<int> presetPanelBounds { 0, 0, 2587, 50 };
const juce::Rectangle<int> plateBounds { 61, 50, 2465, 404 };
const juce::Rectangle<int> statusBarBounds { 0, 454, 2587, 56 };
const juce::Rectangle<int> meterBounds { 1807, 28, 288, 298 };
const juce::Rectangle<int> needleBounds { 1858, 89, 188, 96 };
const juce::Rectangle<int> settingsWindowBounds { 100, 100, 400, 300 };

bool isConnectionProperty (const juce::Identifier& property)
{
    return property == StateIds::DEVICE_IP || property == StateIds::DEVICE_FINDER_SEARCHING
        || property == StateIds::CONNECTION || property == StateIds::UDP_CONNECTED;
}
} // namespace

MorvaEditor::MorvaEditor (KOV::FrontPanelSession& frontPanel, juce::AudioProcessorValueTreeState& state)
    : apvts (state), session (frontPanel), deviceMenu (std::make_unique<Gui::DeviceMenu> (*this, frontPanel, deviceIp))
{
    JUCE_ASSERT_MESSAGE_THREAD
    settingsWindow = std::make_unique<SettingsWindow>();

    // The pictures come from the process's image cache: decoded once, shared by every editor.
    imageManager = std::make_shared<MorvaImageManager>();
    backgroundImage = imageManager->getBackgroundImage();
    background = std::make_unique<KOV::BackgroundImage> (*backgroundImage);
    knobFilmstrip = imageManager->knobFilmstrip.get();
    switchNormalImage = imageManager->switchNormalImage.get();
    switchDownImage = imageManager->switchDownImage.get();

    if (! apvts.state.hasProperty (meterImageNumber))
        apvts.state.setProperty (meterImageNumber, 0, nullptr);

    // Each opening of the editor asks once; the gates decide whether the maker's page is read. "Check for
    // available Updates" in the device menu asks this one too.
    callHome = std::make_unique<CallHome> (version, UpdateTarget::fromBuildSettings(),
                                          std::make_shared<InfoWindowQuestions>());
    callHome->checkForUpdateInBackground();

    const auto medium = KOV::getMediumFont();
    const auto semibold = KOV::getSemiboldFont();
    const juce::Font regular (KOV::getRegularTypeface());
    chromeLookAndFeel.setFonts (regular, medium, semibold);
    if (&getLookAndFeel() != &chromeLookAndFeel)
        setLookAndFeel (&chromeLookAndFeel);

    configurePresetPanel();

    statusBar = std::make_unique<Gui::StatusBar>();
    statusBar->setInset (sideMargin);
    statusBar->setFonts (medium, semibold);
    statusBar->setRightText (version);
    addAndMakeVisible (*statusBar);

    createControls();

    deviceSettings = std::make_unique<DeviceSettingsComponent> (apvts);
    pluginSettings = std::make_unique<PlugInSettingsComponent> (apvts);

    deviceIp.referTo (apvts.state.getPropertyAsValue (StateIds::DEVICE_IP, nullptr));
    statusBar->setIpValue (deviceIp);

    needle = std::make_unique<KOV::MorvaMeterNeedle> (0xffffffff);
    // A unit whose meter stands still sends the same comp value again, which is no change of the state: start
    // from the value the state holds, or a reopened editor would wait for the meter to move.
    if (apvts.state.hasProperty (StateIds::COMP))
        needle->targetValue = (float) (double) apvts.state[StateIds::COMP];
    vuMeter = std::make_unique<VUMeterComponent>();
    if (auto* frame = imageManager->getMeterImage (0))
        vuMeter->meterImage = *frame;
    vuMeter->repaint();
    addAndMakeVisible (*vuMeter);

    apvts.state.addListener (this);
    mouseDragValue.referTo (apvts.state.getPropertyAsValue (StateIds::MOUSE_DRAG, nullptr));
    background->setVisible (true);

    updateConnectionState ({});
    addAndMakeVisible (*needle);
    if ((bool) apvts.state[StateIds::DEVICE_FINDER_SEARCHING])
        setControlsEnabled (false);
    presetPanel->toFront (false);
}

MorvaEditor::~MorvaEditor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    apvts.state.removeListener (this);
    deviceMenu.reset();

    // No attachment may outlive its control.
    sliderAttachments.clear();
    buttonAttachments.clear();
    knobs.clear();
    buttons.clear();
    setLookAndFeel (nullptr);
}

void MorvaEditor::createControls()
{
    addAndMakeVisible (*background);

    for (auto* definition : session.getKnobDefinitions())
    {
        const auto id = definition->parameterID.getParamID();
        const auto node = apvts.state.getChildWithProperty ("id", id);
        auto widget = std::make_unique<KOV::SliderWithOverrideLED> (node);
        sliderAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (apvts, id, widget->slider));

        if (&widget->slider.getLookAndFeel() != &sliderLookAndFeel)
            widget->slider.setLookAndFeel (&sliderLookAndFeel);
        sliderLookAndFeel.setFilmstripImage (*knobFilmstrip);
        widget->slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        widget->slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

        addAndMakeVisible (*widget);
        knobs.add (widget.release());
    }

    for (auto* definition : session.getButtonDefinitions())
    {
        auto button = std::make_unique<juce::ImageButton> (juce::String());
        buttonAttachments.add (new juce::AudioProcessorValueTreeState::ButtonAttachment (
            apvts, definition->parameterID.getParamID(), *button));
        button->setImages (true, true, true,
                           *switchNormalImage, 1.0f, juce::Colours::transparentBlack,
                           *switchNormalImage, 1.0f, juce::Colours::transparentBlack,
                           *switchDownImage, 1.0f, juce::Colours::transparentBlack,
                           0.0f);
        button->setClickingTogglesState (true);
        addAndMakeVisible (*button);
        buttons.add (button.release());
    }
}

void MorvaEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    const juce::Colour outer (0xff121817), inner (0xff222a27);
    g.setGradientFill ({ outer, 0.0f, 0.0f, inner, (float) sideMargin, 0.0f, false });
    g.fillRect (0, 0, sideMargin, designHeight);
    g.setGradientFill ({ inner, (float) (designWidth - sideMargin), 0.0f, outer, (float) designWidth, 0.0f, false });
    g.fillRect (designWidth - sideMargin, 0, sideMargin, designHeight);
}

void MorvaEditor::resized()
{
    presetPanel->setBounds (presetPanelBounds);
    background->setBounds (plateBounds);
    statusBar->setBounds (statusBarBounds);

    for (int i = 0; i < knobs.size() && i < session.getKnobDefinitions().size(); ++i)
    {
        const auto* d = session.getKnobDefinitions()[i];
        knobs[i]->setBounds (d->x + sideMargin, d->y, d->width, d->height);
    }
    for (int i = 0; i < buttons.size() && i < session.getButtonDefinitions().size(); ++i)
    {
        const auto* d = session.getButtonDefinitions()[i];
        buttons[i]->setBounds (d->x + sideMargin, d->y, d->width, d->height);
    }

    vuMeter->setBounds (meterBounds);
    needle->setBounds (needleBounds);
    settingsWindow->setBounds (settingsWindowBounds);
}

void MorvaEditor::mouseDrag (const juce::MouseEvent&)
{
    mouseDragValue = true;
}

void MorvaEditor::mouseUp (const juce::MouseEvent&)
{
    mouseDragValue = false;
}

void MorvaEditor::setControlsEnabled (bool enabled)
{
    const auto alpha = enabled ? 1.0f : 0.5f;
    for (auto* knob : knobs)
    {
        knob->setAlpha (alpha);
        knob->setEnabled (enabled);
    }
    for (auto* button : buttons)
        button->setEnabled (enabled);
    vuMeter->setEnabled (enabled);
    vuMeter->setAlpha (alpha);
    needle->setEnabled (enabled);
    needle->setAlpha (alpha);
    background->setEnabled (enabled);
}

int MorvaEditor::connectionStatusFor (const juce::ValueTree& root)
{
    const bool ipSet = root[StateIds::DEVICE_IP].toString().containsNonWhitespaceChars();
    const bool searching = (bool) root[StateIds::DEVICE_FINDER_SEARCHING];
    const bool link = (bool) root[StateIds::CONNECTION] && (bool) root[StateIds::UDP_CONNECTED];

    if (ipSet && ! searching && link)
        return Gui::StatusBar::connected;
    return searching ? Gui::StatusBar::searching : Gui::StatusBar::noDevice;
}

void MorvaEditor::updateConnectionState (const juce::Identifier& property)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    // A cleared address clears the current preset name too (the preset manager sees to that): start the panel afresh.
    if (property == StateIds::DEVICE_IP && ! apvts.state[StateIds::DEVICE_IP].toString().containsNonWhitespaceChars())
        configurePresetPanel();

    const auto status = connectionStatusFor (apvts.state);
    setControlsEnabled (status == Gui::StatusBar::connected);
    statusBar->setConnectionState (status);
}

void MorvaEditor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    const auto root = apvts.state;

    if (property == StateIds::COMP)
    {
        needle->targetValue = (float) (double) root[StateIds::COMP];
        return;
    }

    if (property == StateIds::ARBITRATION_REASON)
    {
        const auto reason = root[StateIds::ARBITRATION_REASON].toString();
        if (reason.isEmpty())
            return;
        KOV::callOnMessageThread ([safe = SafePointer<MorvaEditor> (this), reason]
        {
            if (safe != nullptr)
                safe->showDeviceUnavailable (reason);
        });
        return;
    }

    if (isConnectionProperty (property))
        KOV::callOnMessageThread ([safe = SafePointer<MorvaEditor> (this), property]
        {
            if (safe != nullptr)
                safe->updateConnectionState (property);
        });
}

void MorvaEditor::valueTreeRedirected (juce::ValueTree&)
{
    // A loaded preset replaces the tree: the address and the override flags live in the new one from now on.
    JUCE_ASSERT_MESSAGE_THREAD
    deviceIp.referTo (apvts.state.getPropertyAsValue (StateIds::DEVICE_IP, nullptr));
    statusBar->setIpValue (deviceIp);
    for (int i = 0; i < knobs.size() && i < session.getKnobDefinitions().size(); ++i)
        knobs[i]->setParameterNode (
            apvts.state.getChildWithProperty ("id", session.getKnobDefinitions()[i]->parameterID.getParamID()));
}

void MorvaEditor::showDeviceUnavailable (const juce::String& reason)
{
    showInfoWindow ("Device unavailable", reason);
}

InfoWindow* MorvaEditor::getInfoWindow() const noexcept
{
    return infoWindow.getComponent();
}

InfoWindow* MorvaEditor::showInfoWindow (const juce::String& title, const juce::String& message)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (infoWindow == nullptr)
        infoWindow = new InfoWindow (title, message);
    return infoWindow.getComponent();
}

void MorvaEditor::configurePresetPanel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    presetPanel = std::make_unique<Gui::PresetPanel> (session.getPresetManager());
    addAndMakeVisible (*presetPanel);
    presetPanel->setLeftMargin (sideMargin);
    presetPanel->menuButton.onClick = [this] { deviceMenu->showDeviceMenu(); };
    presetPanel->setBounds (presetPanelBounds);
}
