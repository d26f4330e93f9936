/*
 * Draws the inside of the about window: paint puts the logo and the two text lines at fixed
 * places, and resized places the close button and the centred web-site link. A click on the close
 * button asks the enclosing DocumentWindow to close.
 */
#include "gui/AboutUsContent.h"

#include <BinaryData.h>

AboutUsContent::AboutUsContent (juce::String serial, juce::String version, juce::String serialLabel)
    : versionText ("Version: " + version), serialText (serialLabel + serial)
{
    closeButton = std::make_unique<juce::TextButton> ("new button");
    closeButton->setButtonText ("Close");
    closeButton->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton->addListener (this);
    addAndMakeVisible (*closeButton);

    const juce::String host (MORVEX_VENDOR_HOST);
    websiteLink = std::make_unique<juce::HyperlinkButton> (host, juce::URL ("https://" + host));
    websiteLink->setTooltip (host);
    websiteLink->setButtonText (host);
    websiteLink->setColour (juce::HyperlinkButton::textColourId, juce::Colours::white);
    addAndMakeVisible (*websiteLink);

    // Every about window decodes its own copy: it is small and rarely open.
    logo = juce::ImageFileFormat::loadFrom (BinaryData::logo_png, (size_t) BinaryData::logo_pngSize);
}

AboutUsContent::~AboutUsContent()
{
    closeButton->removeListener (this);
}

void AboutUsContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff30514c));
    g.setColour (juce::Colours::white);
    // Without a decodable logo only the text is drawn; the whole image is scaled into 200 x 36 at
    // (50, 30), its aspect ratio ignored.
    if (logo.isValid())
        g.drawImage (logo, 50, 30, 200, 36, 0, 0, logo.getWidth(), logo.getHeight(), false);

    g.setFont (textFont());
    g.drawText (versionText, versionArea(), juce::Justification::centred, true);
    g.drawText (serialText, serialArea(), juce::Justification::centred, true);
}

void AboutUsContent::resized()
{
    // Fixed places, whatever the size; the link is 150 x 20, widened about its centre where the host name needs more.
    closeButton->setBounds (112, 240, 78, 24);
    websiteLink->setSize (150, 20);
    websiteLink->changeWidthToFitText();
    // For example, a host name needing 180 px gives bounds x 60..240 and y 137..157; a shorter one
    // stays 150 wide.
    websiteLink->setBounds (juce::Rectangle<int> (juce::jmax (150, websiteLink->getWidth()), 20).withCentre ({ 150, 147 }));
}

void AboutUsContent::buttonClicked (juce::Button* button)
{
    if (button != closeButton.get())
        return;
    // With no window above, the click does nothing; in AboutUs this call deletes the window and
    // this component with it, so nothing may follow it here.
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->closeButtonPressed();
}
