#include "gui/InfoWindowContent.h"

#include <cmath>

namespace
{
const juce::Colour background { 0xff30514c };
constexpr int buttonWidth = 78, buttonHeight = 24, buttonGap = 8;
constexpr int designHeight = 200;
constexpr int messageTop = 28, messageSide = 24, belowMessage = 68; // the message area's margins
constexpr int designMessageLines = 6;
constexpr int scrollBarThickness = 10, scrollBarGap = 4; // in the right margin, beside the message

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

juce::String visibleCharacters (const juce::String& text)
{
    return juce::StringArray::fromTokens (text, false).joinIntoString ({});
}

// Every visible character is placed, none replaced by an ellipsis, and nothing lies below bottom.
bool showsWhole (juce::GlyphArrangement& layout, const juce::String& text, float bottom)
{
    juce::String placed;
    for (int i = 0; i < layout.getNumGlyphs(); ++i)
        if (const auto& glyph = layout.getGlyph (i); ! glyph.isWhitespace())
            placed += juce::String::charToString (glyph.getCharacter());
    return placed == visibleCharacters (text) && layout.getBoundingBox (0, -1, false).getBottom() <= bottom;
}

// The design's fitted text (at most 6 lines, never squeezed) where that shows the message whole; otherwise the
// message wrapped at its words over as many lines as it takes, a word longer than a line broken, as the
// framework lays out a text of several paragraphs.
juce::GlyphArrangement layoutMessage (const juce::String& message, juce::Rectangle<float> area)
{
    const auto font = InfoWindowContent::messageFont();
    juce::GlyphArrangement fitted;
    if (area.isEmpty())
        return fitted;
    fitted.addFittedText (font, message, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::Justification::centredTop, designMessageLines, 1.0f);
    if (showsWhole (fitted, message, area.getBottom()))
        return fitted;

    juce::GlyphArrangement wrapped;
    wrapped.addJustifiedText (font, message.trim(), area.getX(), area.getY(), area.getWidth(),
                              juce::Justification::horizontallyCentred);
    wrapped.moveRangeOfGlyphs (0, -1, 0.0f, area.getY() - wrapped.getBoundingBox (0, -1, false).getY());
    return wrapped;
}

// The width at which the look and feel draws a button's text on one line and unsqueezed: the text's own width
// and the margins that the framework's button text drawing leaves beside edges connected on both sides (2 px
// and a quarter of half the height, at most 60 % of the font's height).
int widthToShowText (juce::TextButton& button)
{
    const auto font = button.getLookAndFeel().getTextButtonFont (button, buttonHeight);
    const auto margin = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + buttonHeight / 2 / 4);
    return (int) std::ceil (font.getStringWidthFloat (button.getButtonText())) + 2 * margin;
}

juce::Rectangle<int> messageAreaIn (juce::Rectangle<int> content)
{
    return content.withTrimmedLeft (messageSide).withTrimmedRight (messageSide)
                  .withTrimmedTop (messageTop).withTrimmedBottom (belowMessage);
}
} // namespace

InfoWindowContent::InfoWindowContent (juce::String messageText, juce::String okText, juce::String abortText,
                                      std::function<void (bool)> answer)
    : message (std::move (messageText)), onAnswer (std::move (answer))
{
    okButton = makeButton ("ok", okText, *this);
    if (abortText.isNotEmpty())
        abortButton = makeButton ("abort", abortText, *this);

    // The buttons keep the keyboard focus the window gives its content; the view only scrolls.
    messageView.setWantsKeyboardFocus (false);
    messageView.setScrollBarsShown (true, false);
    messageView.setScrollBarThickness (scrollBarThickness);
    messageView.setViewedComponent (&messageBody, false);
    addAndMakeVisible (messageView);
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
}

void InfoWindowContent::MessageBody::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    owner.layoutInText().draw (g);
}

juce::Font InfoWindowContent::messageFont()
{
    return juce::Font (15.0f);
}

juce::Rectangle<int> InfoWindowContent::getMessageArea() const
{
    return messageAreaIn (getLocalBounds());
}

juce::GlyphArrangement InfoWindowContent::layoutInText() const
{
    return layoutMessage (message, getMessageArea().withZeroOrigin().toFloat());
}

juce::GlyphArrangement InfoWindowContent::getMessageLayout() const
{
    auto layout = layoutInText();
    const auto origin = getLocalPoint (&messageBody, juce::Point<int>());
    layout.moveRangeOfGlyphs (0, -1, (float) origin.x, (float) origin.y);
    return layout;
}

int InfoWindowContent::getHeightToShowMessage (int width) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto layout = layoutMessage (message, messageAreaIn ({ width, designHeight }).toFloat());
    if (layout.getNumGlyphs() == 0)
        return designHeight;
    const auto bottom = (int) std::ceil (layout.getBoundingBox (0, -1, false).getBottom());
    return juce::jmax (designHeight, bottom + belowMessage);
}

void InfoWindowContent::resized()
{
    // The message in its area; taller than that, it scrolls there, its scroll bar beside it in the right margin.
    const auto area = getMessageArea();
    const auto layout = layoutInText();
    const auto textHeight = layout.getNumGlyphs() == 0
                                ? 0
                                : (int) std::ceil (layout.getBoundingBox (0, -1, false).getBottom());
    const auto scrolls = textHeight > area.getHeight();
    messageBody.setSize (area.getWidth() + (scrolls ? scrollBarGap : 0), juce::jmax (area.getHeight(), textHeight));
    messageView.setBounds (scrolls ? area.withWidth (area.getWidth() + scrollBarGap + scrollBarThickness) : area);

    // The design's 78 x 24 buttons, each widened just enough where its text needs more: one centred, or a pair
    // centred 8 pixels apart, the abort button on the left.
    const auto widthFor = [] (juce::TextButton& button) { return juce::jmax (buttonWidth, widthToShowText (button)); };
    const auto half = getWidth() / 2;
    const auto top = getHeight() - 44;
    if (abortButton != nullptr)
    {
        const auto abortWidth = widthFor (*abortButton);
        const auto okWidth = widthFor (*okButton);
        const auto left = half - (abortWidth + buttonGap + okWidth) / 2;
        abortButton->setBounds (left, top, abortWidth, buttonHeight);
        okButton->setBounds (left + abortWidth + buttonGap, top, okWidth, buttonHeight);
    }
    else
    {
        const auto okWidth = widthFor (*okButton);
        okButton->setBounds (half - okWidth / 2, top, okWidth, buttonHeight);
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
