/*
 * Builds the plugin's editor at fixed design coordinates over the processor's state tree: a preset
 * panel on top, then the plate with knobs and switches made from the processor's definitions, a VU
 * meter with an easing needle, and a status bar. One tree listener drives it: the comp value moves
 * the needle, the connection properties enable or dim the controls and set the status bar, and an
 * arbitration reason opens a notice. Changes may arrive on any thread, so those that touch
 * components go through whereComponentsMayBeTouched. The device menu is rebuilt each time it opens
 * and hands its choice to handleMenuResult, which calls into the processor.
 */
#include "gui/MorvaEditor.h"

#include "state/StateIds.h"
#include "gui/AboutUs.h"
#include "gui/Fonts.h"
#include "gui/InfoWindowQuestions.h"
#include "platform/WindowSystem.h"

// Shown at the right of the status bar, and passed to the update check and to the About box.
const juce::String MorvaEditor::version { JucePlugin_VersionString };

namespace
{
// The constructor gives the root this property, set to 0, when the root lacks it.
const juce::Identifier meterImageNumber { "meterImageNumber" };

// These are design pixels in editor coordinates: the panel (0–50), the plate (50–454) and the
// status bar (454–510) stack without gaps, and the plate leaves 61 pixels on each side of the 2587
// width.
const juce::Rectangle<int> presetPanelBounds { 0, 0, 2587, 50 };
const juce::Rectangle<int> plateBounds { 61, 50, 2465, 404 };
const juce::Rectangle<int> statusBarBounds { 0, 454, 2587, 56 };
// The needle's box (x 1858–2046, y 89–185) lies inside the meter's box (x 1807–2095, y 28–326).
const juce::Rectangle<int> meterBounds { 1807, 28, 288, 298 };
const juce::Rectangle<int> needleBounds { 1858, 89, 188, 96 };
const juce::Rectangle<int> settingsWindowBounds { 100, 100, 400, 300 };

// These are the four properties that connectionStatusFor reads; a change of any of them
// re-evaluates the status and whether the controls are enabled.
bool isConnectionProperty (const juce::Identifier& property)
{
    return property == StateIds::DEVICE_IP || property == StateIds::DEVICE_FINDER_SEARCHING
        || property == StateIds::CONNECTION || property == StateIds::UDP_CONNECTED;
}

// Whoever runs on the message thread, or holds its lock, may touch components now.
bool mayTouchComponents()
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

// Runs call at once where components may be touched, else from a posted message if the editor still exists
// then. Never waits for the message thread, which may itself be waiting for the caller.
template <typename Call>
void whereComponentsMayBeTouched (MorvaEditor& editor, Call call)
{
    if (mayTouchComponents())
    {
        call (editor);
        return;
    }
    // The call and what it captured are copied into the posted message, so they stay valid after
    // the caller has returned.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MorvaEditor> (&editor), call]
    {
        if (safe != nullptr)
            call (*safe);
    });
}
} // namespace

MorvaEditor::MorvaEditor (KOV::PluginProcessor& processor, juce::AudioProcessorValueTreeState& state)
    : apvts (state), processorRef (processor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    settingsWindow = std::make_unique<SettingsWindow>();

    // The pictures come from the process's image cache: decoded once, shared by every editor.
    imageManager = std::make_shared<MorvaImageManager>();
    backgroundImage = imageManager->getBackgroundImage();
    background = std::make_unique<KOV::BackgroundImage> (*backgroundImage);
    // These raw pointers point into the manager's own images, and the editor's shared imageManager
    // keeps them alive for as long as the editor exists.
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

    // The panel is made before the status bar and the controls; the constructor's last step brings
    // it back in front of everything added after it.
    configurePresetPanel();

    statusBar = std::make_unique<Gui::StatusBar>();
    statusBar->setInset (sideMargin);
    statusBar->setFonts (medium, semibold);
    statusBar->setRightText (version);
    addAndMakeVisible (*statusBar);

    // createControls adds the plate first and the knobs and switches over it; the meter and needle
    // added afterwards lie above those.
    createControls();

    deviceSettings = std::make_unique<DeviceSettingsComponent> (apvts);
    pluginSettings = std::make_unique<PlugInSettingsComponent> (apvts);

    // deviceIp refers to the tree's DEVICE_IP, and the status bar is given that same Value to
    // follow.
    deviceIp.referTo (apvts.state.getPropertyAsValue (StateIds::DEVICE_IP, nullptr));
    statusBar->setIpValue (deviceIp);

    needle = std::make_unique<KOV::MorvaMeterNeedle> (0xffffffff);
    // A unit whose meter stands still sends the same comp value again, which is no change of the state: start
    // from the value the state holds, or a reopened editor would wait for the meter to move.
    if (apvts.state.hasProperty (StateIds::COMP))
        needle->targetValue = (float) (double) apvts.state[StateIds::COMP];
    vuMeter = std::make_unique<VUMeterComponent>();
    // When the manager has no first meter frame, the meter keeps the image it was built with.
    if (auto* frame = imageManager->getMeterImage (0))
        vuMeter->meterImage = *frame;
    vuMeter->repaint();
    addAndMakeVisible (*vuMeter);

    // The listener is added only once the needle, status bar, panel and controls exist, because
    // its callbacks use them.
    apvts.state.addListener (this);
    // mouseDrag and mouseUp write through this Value into the tree's MOUSE_DRAG.
    mouseDragValue.referTo (apvts.state.getPropertyAsValue (StateIds::MOUSE_DRAG, nullptr));
    background->setVisible (true);

    // An empty identifier skips the preset-panel reset, so only the status and the controls'
    // enabling are set from the current tree.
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
    // The member look and feel is detached before it is destroyed with the editor, because JUCE
    // asserts when a LookAndFeel is deleted while a component still uses it.
    setLookAndFeel (nullptr);
}

void MorvaEditor::createControls()
{
    addAndMakeVisible (*background);

    // Knob i is made from definition i; resized and valueTreeRedirected rely on this order to pair
    // them back up.
    for (auto* definition : processorRef.knobDefinitions)
    {
        const auto id = definition->parameterID.getParamID();
        // This is the root's child whose "id" equals the parameter id; when no child matches, it
        // is an invalid tree.
        const auto node = apvts.state.getChildWithProperty ("id", id);
        auto widget = std::make_unique<KOV::SliderWithOverrideLED> (node);
        sliderAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (apvts, id, widget->slider));

        if (&widget->slider.getLookAndFeel() != &sliderLookAndFeel)
            widget->slider.setLookAndFeel (&sliderLookAndFeel);
        // The strip is handed over once per knob; the look and feel keeps the one it has when the
        // pixels are shared.
        sliderLookAndFeel.setFilmstripImage (*knobFilmstrip);
        widget->slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        widget->slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

        addAndMakeVisible (*widget);
        knobs.add (widget.release());
    }

    for (auto* definition : processorRef.buttonDefinitions)
    {
        auto button = std::make_unique<juce::ImageButton> (juce::String());
        buttonAttachments.add (new juce::AudioProcessorValueTreeState::ButtonAttachment (
            apvts, definition->parameterID.getParamID(), *button));
        // Normal and hover show the same switch picture, and ImageButton shows the down picture
        // while pressed or while its toggle state is on, so a switch that is on looks pressed. The
        // size this sets is replaced later by resized.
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
    // Black goes under everything; then on each side a strip sideMargin wide shades from the
    // darker outer colour at the edge to the lighter inner one.
    g.fillAll (juce::Colour (0xff000000));

    const juce::Colour outer (0xff121817), inner (0xff222a27);
    g.setGradientFill ({ outer, 0.0f, 0.0f, inner, (float) sideMargin, 0.0f, false });
    g.fillRect (0, 0, sideMargin, designHeight);
    g.setGradientFill ({ inner, (float) (designWidth - sideMargin), 0.0f, outer, (float) designWidth, 0.0f, false });
    g.fillRect (designWidth - sideMargin, 0, sideMargin, designHeight);
}

void MorvaEditor::resized()
{
    // Every bound here is a fixed design rectangle, so nothing scales with the editor's size.
    presetPanel->setBounds (presetPanelBounds);
    background->setBounds (plateBounds);
    statusBar->setBounds (statusBarBounds);

    for (int i = 0; i < knobs.size() && i < processorRef.knobDefinitions.size(); ++i)
    {
        const auto* d = processorRef.knobDefinitions[i];
        // A definition's x is offset by sideMargin and its y is used as given; the loop stops at
        // the shorter of the two lists.
        knobs[i]->setBounds (d->x + sideMargin, d->y, d->width, d->height);
    }
    for (int i = 0; i < buttons.size() && i < processorRef.buttonDefinitions.size(); ++i)
    {
        const auto* d = processorRef.buttonDefinitions[i];
        buttons[i]->setBounds (d->x + sideMargin, d->y, d->width, d->height);
    }

    vuMeter->setBounds (meterBounds);
    needle->setBounds (needleBounds);
    settingsWindow->setBounds (settingsWindowBounds);
}

void MorvaEditor::mouseDrag (const juce::MouseEvent&)
{
    // Assigning the Value writes MOUSE_DRAG in the tree; writing the same value again changes
    // nothing and notifies no one.
    mouseDragValue = true;
}

void MorvaEditor::mouseUp (const juce::MouseEvent&)
{
    mouseDragValue = false;
}

void MorvaEditor::setControlsEnabled (bool enabled)
{
    // When disabled, the knobs, meter and needle drop to half opacity; the switches are only
    // disabled and keep their look.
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

// Connected needs all four of these: a non-blank address, no search running, and both CONNECTION
// and UDP_CONNECTED true. Otherwise a running search shows as searching and anything else as no
// device; for example, a set address with no search and CONNECTION true but UDP_CONNECTED false
// gives noDevice.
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

    // The controls are usable only while connected; searching and no device both disable them.
    const auto status = connectionStatusFor (apvts.state);
    setControlsEnabled (status == Gui::StatusBar::connected);
    statusBar->setConnectionState (status);
}

void MorvaEditor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // The listener on the root also hears its children's changes, so the values are always read
    // from the root, whichever tree changed.
    const auto root = apvts.state;

    // The needle's target is atomic, so it is written on whichever thread changed the tree, with
    // no component touched.
    if (property == StateIds::COMP)
    {
        needle->targetValue = (float) (double) root[StateIds::COMP];
        return;
    }

    if (property == StateIds::ARBITRATION_REASON)
    {
        const auto reason = root[StateIds::ARBITRATION_REASON].toString();
        // Clearing the reason shows nothing.
        if (reason.isEmpty())
            return;
        // reason is captured by value because the call may run later from a posted message.
        whereComponentsMayBeTouched (*this, [reason] (MorvaEditor& e) { e.showDeviceUnavailable (reason); });
        return;
    }

    if (isConnectionProperty (property))
        whereComponentsMayBeTouched (*this, [property] (MorvaEditor& e) { e.updateConnectionState (property); });
}

void MorvaEditor::valueTreeRedirected (juce::ValueTree&)
{
    // A loaded preset replaces the tree: the address and the override flags live in the new one from now on.
    JUCE_ASSERT_MESSAGE_THREAD
    deviceIp.referTo (apvts.state.getPropertyAsValue (StateIds::DEVICE_IP, nullptr));
    statusBar->setIpValue (deviceIp);
    // Each knob is handed the new tree's child with its parameter's id, paired by index as in
    // createControls.
    for (int i = 0; i < knobs.size() && i < processorRef.knobDefinitions.size(); ++i)
        knobs[i]->setParameterNode (
            apvts.state.getChildWithProperty ("id", processorRef.knobDefinitions[i]->parameterID.getParamID()));
}

void MorvaEditor::showDeviceUnavailable (const juce::String& reason)
{
    showInfoWindow ("Device unavailable", reason);
}

// Only one such window exists at a time: while one is open, a new title and message are dropped
// and the open window is returned. The pointer clears when that window deletes itself.
InfoWindow* MorvaEditor::showInfoWindow (const juce::String& title, const juce::String& message)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (infoWindow == nullptr)
        infoWindow = new InfoWindow (title, message);
    return infoWindow.getComponent();
}

// A new panel is built on each call, and assigning it destroys the old one, which leaves the
// editor. The bounds and the menu button's hook are set here on each new panel.
void MorvaEditor::configurePresetPanel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    presetPanel = std::make_unique<Gui::PresetPanel> (*processorRef.presetManager);
    addAndMakeVisible (*presetPanel);
    presetPanel->setLeftMargin (sideMargin);
    presetPanel->menuButton.onClick = [this] { showDeviceMenu(); };
    presetPanel->setBounds (presetPanelBounds);
}

//==============================================================================
// The device menu.

int MorvaEditor::menuIdForDevice (int index)
{
    // Device ids count up from firstDeviceItem and jump over the fixed block from rescanItem to
    // identifyItem: if rescanItem is firstDeviceItem + k, index k - 1 gets rescanItem - 1 and
    // index k gets identifyItem + 1. deviceIndexForMenuId undoes this mapping, so the two must
    // change together.
    constexpr int lastBeforeFixed = rescanItem - 1;
    const auto id = firstDeviceItem + index;
    return id <= lastBeforeFixed ? id : id + (identifyItem - rescanItem + 1);
}

std::optional<int> MorvaEditor::deviceIndexForMenuId (int id)
{
    // Ids below firstDeviceItem and ids inside the block from rescanItem to identifyItem are not
    // devices.
    if (id >= firstDeviceItem && id < rescanItem)
        return id - firstDeviceItem;
    if (id > identifyItem)
        return id - firstDeviceItem - (identifyItem - rescanItem + 1);
    return std::nullopt;
}

bool MorvaEditor::isPlainIpv4Address (const juce::String& text)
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

void MorvaEditor::showDeviceMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD
    deviceMenu = std::make_unique<juce::PopupMenu>();
    deviceMenu->addItem (showIpItem, "ShowIP", true, false);
    deviceMenu->addItem (websiteItem, "Website", true, false);
    deviceMenu->addItem (updateItem, "Check for available Updates", true, false);

    // The answer is resolved against the list the user saw.
    menuDevices.clear();
    juce::PopupMenu devices;
    const auto list = apvts.state.getChildWithName (StateIds::DEVICE_IP_LIST);
    for (int i = 0; i < list.getNumChildren(); ++i)
    {
        const auto entry = list.getChild (i);
        // Each entry keeps its address and serial; the address becomes the item's text, and the
        // item's id comes from menuIdForDevice.
        menuDevices.emplace_back (entry[StateIds::DEVICE_IP].toString(), entry[StateIds::SERIAL].toString());
        devices.addItem (menuIdForDevice (i), menuDevices.back().first, true, false);
    }
    deviceMenu->addSubMenu ("Change Device", devices);

    deviceMenu->addItem (aboutItem, "About Us", true, false);
    deviceMenu->addItem (manualIpItem, "Set IP Manually", true, false);
    deviceMenu->addItem (rescanItem, "Rescan Devices", true, false);
    deviceMenu->addItem (identifyItem, "Identify Device", (bool) apvts.state[StateIds::CONNECTION], false);

    menuOptions = std::make_unique<juce::PopupMenu::Options>();
    // The menu is anchored to the preset panel's menu button and is at least 150 pixels wide.
    const auto options = menuOptions->withTargetComponent (&presetPanel->menuButton).withMinimumWidth (150);
    // The result comes back asynchronously, and the SafePointer drops it when the editor is gone
    // by then.
    deviceMenu->showMenuAsync (options, [safe = SafePointer<MorvaEditor> (this)] (int id)
    {
        if (safe != nullptr)
            safe->handleMenuResult (id);
    });
}

void MorvaEditor::handleMenuResult (int id)
{
    JUCE_ASSERT_MESSAGE_THREAD
    switch (id)
    {
        case showIpItem:
            showInfoWindow ("IP Address", apvts.state[StateIds::DEVICE_IP].toString());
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
            if (callHome != nullptr)
                callHome->ManuelUpdate (false);
            return;

        case aboutItem:
            new AboutUs ("About Us", findColour (juce::ResizableWindow::backgroundColourId, false),
                         apvts.state[StateIds::SERIAL].toString(), version, "Device Serial: ");
            return;

        case manualIpItem:
            showAddressEntry();
            return;

        case rescanItem:
            processorRef.forgetDeviceAndRescan();
            return;

        case identifyItem:
            askToIdentify();
            return;

        default:
            break;
    }

    // Any other id counts as a device only when it maps back into the list that was shown;
    // otherwise it does nothing.
    if (const auto index = deviceIndexForMenuId (id); index.has_value() && (size_t) *index < menuDevices.size())
        chooseListedDevice (menuDevices[(size_t) *index]);
}

void MorvaEditor::chooseListedDevice (const std::pair<juce::String, juce::String>& device)
{
    const auto [ip, serial] = device; // a copy: the panel rebuilt below may lead to a new menu list
    // Choosing the device already in use does nothing.
    if (ip == deviceIp.toString())
        return;

    // The serial is written before the device is selected, and then the preset panel is rebuilt.
    apvts.state.setProperty (StateIds::SERIAL, serial, nullptr);
    processorRef.selectDevice (ip, true);
    configurePresetPanel();
}

void MorvaEditor::askToIdentify()
{
    new InfoWindow ("Identify Device",
                    "This will blink the connected device's Bypass button for about 6 seconds so you can tell which "
                    "physical unit this plugin is talking to. The bypass will engage and disengage rapidly during "
                    "the blink - this briefly affects the live audio path.",
                    "OK", "Abort",
                    [safe = SafePointer<MorvaEditor> (this)] (bool ok)
                    {
                        // Only OK identifies, and only while the editor still exists when the
                        // answer comes.
                        if (ok && safe != nullptr)
                            safe->processorRef.identifyDevice();
                    });
}

void MorvaEditor::showAddressEntry()
{
    Platform::prepareWindowSystem(); // a top-level window of ours
    auto* window = new juce::AlertWindow ("Set IP Address", {}, juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor ("text", deviceIp.toString(), "Enter value", false);
    // Return picks OK (result 1) and Escape picks Cancel (result 0); the final true in
    // enterModalState deletes the window once it is dismissed.
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The callback runs before the window is deleted; the window outlives the editor if need be.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe = SafePointer<MorvaEditor> (this), entry = SafePointer<juce::AlertWindow> (window)] (int result)
                                 {
                                     // The field is read only on OK and only while the window
                                     // still exists; otherwise the text is empty.
                                     const auto text = result == 1 && entry != nullptr ? entry->getTextEditorContents ("text")
                                                                                       : juce::String();
                                     if (safe != nullptr)
                                         safe->applyManualIp (text);
                                 }),
                             true);
}

void MorvaEditor::applyManualIp (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The typed text is only ever an address to probe and select; digits and dots cannot do anything else.
    const bool valid = text.isNotEmpty() && text.containsOnly ("0123456789.") && text.matchesWildcard ("*.*.*.*", true);
    if (text == deviceIp.toString())
        return;

    if (valid)
    {
        // Selects the typed address and rebuilds the preset panel, as choosing a listed device
        // does.
        processorRef.selectDevice (text, true);
        configurePresetPanel();
    }
    else
    {
        showInfoWindow ("Invalid IP", "The entered IP address is not valid. Please try again.");
    }
}
