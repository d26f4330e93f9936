#include "gui/InfoWindowContent.h"

namespace
{
const juce::Colour background { 0xff30514c };

std::unique_ptr<juce::TextButton> makeButton (const juce::String& name, const juce::String& text,
                                              InfoWindowContent& owner)
{
    auto button = std::make_unique<juce::TextButton> (name);
    button->setButtonText (text);
    button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    button->addListener (&owner);
    owner.addAndMakeVisible (*button);
    return button;
}
} // namespace

InfoWindowContent::InfoWindowContent (juce::String messageText, juce::String okText, juce::String abortText,
                                      std::function<void (bool)> answer)
    : message (std::move (messageText)), onAnswer (std::move (answer))
{
    okButton = makeButton ("ok", okText, *this);
    if (abortText.isNotEmpty())
        abortButton = makeButton ("abort", abortText, *this);
}

InfoWindowContent::~InfoWindowContent()
{
    if (abortButton != nullptr)
        abortButton->removeListener (this);
    okButton->removeListener (this);
}

void InfoWindowContent::paint (juce::Graphics& g)
{
    g.fillAll (background);
    g.setColour (juce::Colours::white);
    getMessageLayout().draw (g);
}

juce::Font InfoWindowContent::messageFont()
{
    return juce::Font (15.0f);
}

juce::Rectangle<int> InfoWindowContent::getMessageArea() const
{
    return { 24, 28, getWidth() - 48, getHeight() - 96 };
}

juce::GlyphArrangement InfoWindowContent::getMessageLayout() const
{
    const auto area = getMessageArea().toFloat();
    juce::GlyphArrangement layout;
    if (area.isEmpty())
        return layout;
    layout.addFittedText (messageFont(), message, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::Justification::centredTop, 6, 1.0f);
    return layout;
}

void InfoWindowContent::resized()
{
    const auto half = getWidth() / 2;
    const auto top = getHeight() - 44;
    if (abortButton != nullptr)
    {
        abortButton->setBounds (half - 82, top, 78, 24);
        okButton->setBounds (half + 4, top, 78, 24);
    }
    else
    {
        okButton->setBounds (half - 39, top, 78, 24);
    }
}

void InfoWindowContent::buttonClicked (juce::Button* button)
{
    // The answer deletes the window and this content with it: work on a copy of the function.
    if (button == okButton.get())
    {
        auto answer = onAnswer;
        if (answer)
            answer (true);
    }
    else if (button != nullptr && button == abortButton.get())
    {
        auto answer = onAnswer;
        if (answer)
            answer (false);
    }
}
