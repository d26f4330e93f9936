// The editor's widgets drawn on their own: pixels at the places that matter.
#include "EditorTestSupport.h"

#include "gui/ChromeLookAndFeel.h"
#include "gui/Fonts.h"
#include "gui/HamburgerButton.h"
#include "gui/LookAndFeelSlider.h"
#include "gui/MorvaMeterNeedle.h"
#include "gui/OverrideLED.h"
#include "gui/StatusBar.h"
#include "gui/VUMeterComponent.h"

using namespace EditorTest;

namespace
{
const juce::Colour transparent { 0x00000000 };

// ---- Status bar -------------------------------------------------------------------------------------------

struct BarGeometry
{
    // The bar's size and the inset handed to setInset; the remaining fields are where the test
    // expects the bar to put its LED and its text for that size and inset.
    int width, height, inset;
    juce::Rectangle<int> dot;   // the LED's own ellipse
    juce::Rectangle<int> glow;
    int textX;                  // where the state word starts
    // Expected font heights for the state word, the address and the right text; columnWidth and
    // expectTextIn both take them, so a wrong height moves the column edges as well as the ink
    // bounds.
    float stateHeight, ipHeight, rightHeight;
    int rightEnd;               // where the right text ends
};

// In each row the glow is the dot grown by 3 pixels on every side: in the first row the dot (82,
// 23, 11, 11) gives the glow (79, 20, 17, 17) and the centre pixel (87, 28). That centre row is
// half the bar height, 56 / 2 = 28.
const BarGeometry barCases[] = {
    // The editor's bar.
    { 2587, 56, 61, { 82, 23, 11, 11 }, { 79, 20, 17, 17 }, 107, 16.0f, 18.0f, 13.0f, 2505 },
    // A low bar: the fonts reach their lower limits.
    { 2587, 20, 61, { 68, 5, 11, 11 }, { 65, 2, 17, 17 }, 84, 10.0f, 11.0f, 10.0f, 2519 },
    // No inset.
    { 600, 40, 0, { 15, 15, 11, 11 }, { 12, 12, 17, 17 }, 36, 16.0f, 18.0f, 12.0f, 585 },
};

// The Value is the caller's, not a local, because the bar is pointed at it with setIpValue and
// follows its later changes; it must exist for as long as the bar is drawn.
std::unique_ptr<Gui::StatusBar> makeBar (const BarGeometry& c, int state, const juce::String& ip,
                                         const juce::String& right, juce::Value& ipValue)
{
    auto bar = std::make_unique<Gui::StatusBar>();
    bar->setInset (c.inset);
    bar->setFonts (KOV::getMediumFont(), KOV::getSemiboldFont());
    bar->setRightText (right);
    bar->setConnectionState (state);
    ipValue = ip;
    bar->setIpValue (ipValue);
    bar->setSize (c.width, c.height);
    return bar;
}

juce::Image barImage (const BarGeometry& c, int state, const juce::String& ip, const juce::String& right)
{
    // Declared before the bar so that it is destroyed after the bar that refers to it.
    juce::Value ipValue;
    auto bar = makeBar (c, state, ip, right, ipValue);
    // The image is returned by value and remains usable after the bar is destroyed at the end of
    // the function.
    return snapshot (*bar);
}

// A column is as wide as its widest expected string at the given height, truncated to whole
// pixels, plus q. Callers pass a quarter of the bar height as q, so a 56-pixel bar adds 14.
int columnWidth (const juce::Font& font, float height, const juce::String& widest, int q)
{
    auto f = font;
    f.setHeight (height);
    return (int) f.getStringWidthFloat (widest) + q;
}

// Text that is vertically centred in the bar and starts (or ends) at its column's edge.
void expectTextIn (juce::Rectangle<int> ink, int from, int to, float fontHeight, int barHeight, bool rightAligned)
{
    // ASSERT only leaves this helper, not the test, so the caller carries on; without ink, none of
    // the bounds below would mean anything.
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_GE (ink.getX(), from);
    EXPECT_LE (ink.getRight(), to);
    // Text must touch its anchored edge within 3 pixels: the right edge for right-aligned text,
    // the left edge otherwise.
    if (rightAligned)
        EXPECT_GE (ink.getRight(), to - 3);
    else
        EXPECT_LE (ink.getX(), from + 3);
    // Integer half height: 56 / 2 is 28, 20 / 2 is 10, and the ink's centre may be 2 pixels off.
    EXPECT_NEAR (ink.getCentreY(), barHeight / 2, 2);
    // Ink height is bounded by the font height: for 16 that is from (int) 7.2 = 7 up to 16 + 1 =
    // 17 pixels, which allows glyphs without ascenders or descenders.
    EXPECT_GE (ink.getHeight(), (int) (fontHeight * 0.45f));
    EXPECT_LE (ink.getHeight(), (int) std::ceil (fontHeight) + 1);
}
} // namespace

// Each row of barCases runs both tests below, with the row as GetParam().
class StatusBarGeometry : public ::testing::TestWithParam<BarGeometry> {};

TEST_P (StatusBarGeometry, LedGlowAndTheThreeTextColumns)
{
    const auto& c = GetParam();
    // The same quarter-height padding that columnWidth adds: 14 for the 56-pixel bars, 5 for the
    // 20-pixel one.
    const int q = c.height / 4;

    // The three named states plus 7, which is outside them, so the drawing of an unknown state is
    // checked with the same geometry.
    for (const int state : { 0, 1, 2, 7 })
    {
        SCOPED_TRACE (state);
        const auto led = Gui::StatusBar::ledColourFor (state);
        // No address and no right text, so the only ink right of the glow is the state word.
        const auto image = barImage (c, state, {}, {});

        // The dot's centre must be exactly the LED colour, with no blending.
        EXPECT_EQ (image.getPixelAt (c.dot.getCentreX(), c.dot.getCentreY()), led);
        // Inside the glow, outside the dot: the colour at 35 % over the bar's gradient (same row, left of it).
        const auto under = image.getPixelAt (c.glow.getX() - 4, c.dot.getCentreY());
        // One pixel inside the glow's box on the dot's row, compared with what 35 % of the LED
        // colour (89 of 255) over the background 4 pixels left of the glow would give, within 4
        // per channel.
        const auto glowPixel = image.getPixelAt (c.glow.getX() + 1, c.dot.getCentreY());
        EXPECT_LE (channelDistance (glowPixel, under.overlaidWith (led.withAlpha ((juce::uint8) 89))), 4);
        // Nothing beyond the glow before the text.
        EXPECT_EQ (image.getPixelAt (c.glow.getRight() + 1, c.dot.getCentreY()),
                   image.getPixelAt (c.glow.getX() - 4, c.dot.getCentreY()));

        // The state word, alone (no address, no right text): what differs from the bar's plain background.
        const auto c1 = columnWidth (KOV::getMediumFont(), c.stateHeight, "Searching...", q);
        // Everything right of the glow to the bar's end, full height.
        const juce::Rectangle<int> textArea (c.glow.getRight() + 1, 0, c.width - c.glow.getRight() - 1, c.height);
        // A copy of the bar with no text: each row of the text area is refilled with that row's
        // colour at x = 2. This works only because the background varies with y alone, and x = 2
        // lies left of the glow in every case.
        auto plain = image.createCopy();
        for (int x = textArea.getX(); x < textArea.getRight(); ++x)
            for (int y = 0; y < c.height; ++y)
                plain.setPixelAt (x, y, image.getPixelAt (2, y)); // the gradient runs top to bottom only
        // The box around the pixels that differ from the text-free copy, which is the state word's
        // ink.
        const auto ink = differenceBox (image, plain, textArea);
        // The state word starts at textX and stays inside the first column, sized for
        // "Searching...".
        expectTextIn (ink, c.textX, c.textX + c1, c.stateHeight, c.height, false);
    }
}

TEST_P (StatusBarGeometry, AddressAndRightTextStayInTheirColumns)
{
    const auto& c = GetParam();
    const int q = c.height / 4;
    const auto c1 = columnWidth (KOV::getMediumFont(), c.stateHeight, "Searching...", q);
    // The address column is sized for the widest dotted quad, and it starts where the state column
    // ends.
    const auto c2 = columnWidth (KOV::getSemiboldFont(), c.ipHeight, "000.000.000.000", q);
    const auto x1 = c.textX + c1;
    const juce::Rectangle<int> all (0, 0, c.width, c.height);

    // The last address is longer than any quad the column is sized for; its ink must still stay
    // inside the column.
    for (const juce::String ip : { "10.77.0.5", "255.255.255.255", "123.123.123.123.123.123.123" })
    {
        SCOPED_TRACE (ip);
        // Both pictures carry the same right text, so the difference isolates the address alone.
        const auto ink = differenceBox (barImage (c, 1, ip, "2.2.0"), barImage (c, 1, {}, "2.2.0"), all);
        expectTextIn (ink, x1, x1 + c2, c.ipHeight, c.height, false);
    }

    // The right text ends gap pixels inside the inset; an empty address changes nothing about it.
    for (const juce::String ip : { "", "10.77.0.5" })
    {
        SCOPED_TRACE (ip);
        // Pictures with and without the right text, each with the same address, so only the right
        // text differs; the loop shows that whether an address is present does not move it.
        const auto ink = differenceBox (barImage (c, 2, ip, "2.2.0"), barImage (c, 2, ip, {}), all);
        const auto c3 = columnWidth (KOV::getMediumFont(), c.rightHeight, "2.2.0", q);
        // Right-aligned, ending at rightEnd: in the first row 2587 − 61 = 2526 is the inset's
        // edge, and the text ends 21 pixels before it, at 2505.
        expectTextIn (ink, c.rightEnd - c3, c.rightEnd, c.rightHeight, c.height, true);
    }
}

INSTANTIATE_TEST_SUITE_P (Bars, StatusBarGeometry, ::testing::ValuesIn (barCases));

TEST (StatusBar, WordsForEveryStateAndNarrowOrLowBars)
{
    // Any state outside 0, 1 and 2, whether negative or too large, must fall back to the "No
    // Device" word and colour.
    struct Case { int state; const char* word; juce::uint32 led; };
    const Case cases[] = { { 0, "No Device", 0xfff0674f }, { 1, "Searching...", 0xffe0891f },
                           { 2, "Connected", 0xff4ade80 }, { -3, "No Device", 0xfff0674f }, { 9, "No Device", 0xfff0674f } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Gui::StatusBar::wordFor (c.state), c.word) << c.state;
        EXPECT_EQ (Gui::StatusBar::ledColourFor (c.state), juce::Colour (c.led)) << c.state;
    }

    // Narrower than twice the inset: LED and glow only, no text anywhere.
    {
        // The bar is 100 wide, less than 2 × 61 = 122, so nothing is left between the insets;
        // rightEnd is 0 because no text is measured.
        const BarGeometry narrow { 100, 56, 61, { 82, 23, 11, 11 }, { 79, 20, 17, 17 }, 107, 16, 18, 13, 0 };
        const auto with = barImage (narrow, 1, "10.77.0.5", "2.2.0");
        const auto without = barImage (narrow, 1, {}, {});
        // Address and right text given or not, no pixel of the bar differs.
        EXPECT_TRUE (differenceBox (with, without, { 0, 0, 100, 56 }, 0).isEmpty());
        // The LED is still drawn, at the dot centre (87, 28) of the editor's bar.
        EXPECT_EQ (with.getPixelAt (87, 28), Gui::StatusBar::ledColourFor (1));
    }

    // Lower than 4 pixels: no dot, only a glow h + 2 wide (and no room for text here).
    {
        // Only the glow is measured, so the text fields are zero; the plain picture's inset of 250
        // lies past the 200-pixel width, which leaves a bar with no LED to compare against.
        const BarGeometry low { 200, 3, 150, {}, {}, 0, 0, 0, 0, 0 };
        const auto image = barImage (low, 2, {}, {});
        const auto plain = barImage ({ 200, 3, 250, {}, {}, 0, 0, 0, 0, 0 }, 2, {}, {}); // LED out of the picture
        // LED at (150, 1) with diameter -1: the glow is the ellipse (147, -2, 5, 5).
        const auto glow = differenceBox (image, plain, { 0, 0, 200, 3 }, 2);
        EXPECT_EQ (glow.getX(), 147);
        EXPECT_EQ (glow.getRight(), 152);
        // The glow's middle column on the bar's middle row is the 35 % blend of the LED colour
        // over the plain bar.
        const auto centre = image.getPixelAt (149, 1);
        EXPECT_LE (channelDistance (centre, plain.getPixelAt (149, 1).overlaidWith (Gui::StatusBar::ledColourFor (2).withAlpha ((juce::uint8) 89))), 4);
    }
}

TEST (StatusBar, FollowsTheValueItWasLastPointedAt)
{
    Gui::StatusBar bar;
    juce::Value first ("10.0.0.1"), second ("10.0.0.2");
    bar.setIpValue (first);
    EXPECT_EQ (bar.getIpText(), "10.0.0.1");
    // Changing the Value the bar points at shows at once, without any call on the bar.
    first = "10.0.0.9";
    EXPECT_EQ (bar.getIpText(), "10.0.0.9");
    bar.setIpValue (second);
    // Once the bar points at the second Value, changes to the first must no longer reach it.
    first = "10.0.0.10";
    EXPECT_EQ (bar.getIpText(), "10.0.0.2");
}

// ---- Look and feel ----------------------------------------------------------------------------------------

TEST (HamburgerButton, ThreeBarsCentredAndTheOutlineShades)
{
    // Pressed wins over hover: both pressed cases expect the same outline colour.
    struct Case { bool highlighted, down; juce::uint32 outline; };
    const Case cases[] = { { false, false, 0xff55635e }, { true, false, 0xff6b7773 }, { false, true, 0xff7c8783 },
                           { true, true, 0xff7c8783 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.highlighted ? "hover " : "") + (c.down ? "down" : ""));
        Gui::HamburgerButton button;
        button.setSize (30, 30);
        // Cleared to transparent, so any pixel the button leaves unpainted reads alpha 0.
        juce::Image image (juce::Image::ARGB, 30, 30, true);
        {
            // The Graphics lives in its own block, so it is gone before the image is read.
            juce::Graphics g (image);
            button.paintButton (g, c.highlighted, c.down);
        }
        // The middle of the top edge and the middle of the left edge are both outline.
        EXPECT_EQ (image.getPixelAt (15, 0), juce::Colour (c.outline));
        EXPECT_EQ (image.getPixelAt (0, 15), juce::Colour (c.outline));

        // Bars at y = 9, 14 and 19, two high, from x = 6 to 24 (corner pixels are rounded off).
        const juce::Colour bar (Gui::HamburgerButton::barColour);
        for (const int top : { 9, 14, 19 })
        {
            // Samples at x = 8, 15 and 22 stay clear of the rounded bar ends at 6 and 24.
            for (const int x : { 8, 15, 22 })
            {
                EXPECT_EQ (image.getPixelAt (x, top), bar) << x << "," << top;
                EXPECT_EQ (image.getPixelAt (x, top + 1), bar) << x << "," << top + 1;
            }
            // The rows just above and below each two-pixel bar, and x = 4 and 25 beside it, must
            // be empty.
            EXPECT_EQ (image.getPixelAt (15, top - 1).getAlpha(), 0) << top;
            EXPECT_EQ (image.getPixelAt (15, top + 2).getAlpha(), 0) << top;
            EXPECT_EQ (image.getPixelAt (4, top).getAlpha(), 0) << top;
            EXPECT_EQ (image.getPixelAt (25, top).getAlpha(), 0) << top;
        }
        EXPECT_EQ (button.getName(), "menu");
    }
}

TEST (ChromeLookAndFeel, TextButtonsAreOutlinesInTheMediumFontOnceGiven)
{
    Gui::ChromeLookAndFeel lf;
    juce::TextButton button ("b");
    button.setLookAndFeel (&lf);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
    // No text, so the picture holds only the outline and whatever fills the inside.
    button.setButtonText ({});
    button.setSize (80, 24);

    // Before setFonts the button font is the default typeface at height 14, whatever the button's
    // height of 24.
    EXPECT_EQ (lf.getTextButtonFont (button, 24).getHeight(), 14.0f);
    EXPECT_EQ (lf.getTextButtonFont (button, 24).getTypefaceName(), juce::Font (14.0f).getTypefaceName());

    auto medium = KOV::getMediumFont();
    // The fonts are given as regular, medium and semibold; the button and combo-box fonts must
    // then share the medium font's typeface object.
    lf.setFonts (juce::Font (KOV::getRegularTypeface()), medium, KOV::getSemiboldFont());
    EXPECT_EQ (lf.getTextButtonFont (button, 24).getTypefacePtr(), medium.getTypefacePtr());
    juce::ComboBox box;
    EXPECT_EQ (lf.getComboBoxFont (box).getTypefacePtr(), medium.getTypefacePtr());
    EXPECT_EQ (lf.getComboBoxFont (box).getHeight(), 14.0f);

    // The red background colour never shows: outline on the edge, nothing inside.
    const auto image = snapshot (button);
    EXPECT_EQ (image.getPixelAt (40, 0), juce::Colour (0xff55635e));
    // The button's centre stays transparent even though its background colour is set to red.
    EXPECT_EQ (image.getPixelAt (40, 12).getAlpha(), 0);
    button.setLookAndFeel (nullptr);
}

TEST (ChromeLookAndFeel, ComboBoxChevronSitsInTheSquareAtTheRightEnd)
{
    struct Case
    {
        int w, h;
        juce::Point<int> vertex;  // a pixel just above the V's lowest point
        juce::Point<int> inside;  // between the arms
        juce::Point<int> outside; // box, left of the V
    };
    // The V is centred in the h-sided square at the box's right end: for 200 × 30 the square spans
    // x 170 to 200, centre 185, and the arms run from y 10.5 to 19.5 around y 15. At 40 × 50 there
    // is no full square, and the V sits centred on (20, 25).
    const Case cases[] = {
        { 200, 30, { 185, 18 }, { 185, 12 }, { 175, 15 } },  // V (180.5, 10.5) (185, 19.5) (189.5, 10.5)
        { 100, 20, { 90, 12 }, { 90, 8 }, { 80, 10 } },      // V (87, 7) (90, 13) (93, 7)
        { 40, 50, { 20, 31 }, { 20, 20 }, { 10, 25 } },      // narrower than high: V (17.5, 17.5) (20, 32.5) (22.5, 17.5)
    };
    Gui::ChromeLookAndFeel lf;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        juce::ComboBox box;
        box.setLookAndFeel (&lf);
        box.setSize (c.w, c.h);
        const auto image = snapshot (box);
        const juce::Colour fill (Gui::ChromeLookAndFeel::boxColour);
        const juce::Colour chevron (Gui::ChromeLookAndFeel::chevronColour);

        // The vertex is anti-aliased, so only closeness to the chevron colour is required.
        EXPECT_LE (channelDistance (image.getPixelAt (c.vertex.x, c.vertex.y), chevron), 40);
        EXPECT_EQ (image.getPixelAt (c.inside.x, c.inside.y), fill);
        EXPECT_EQ (image.getPixelAt (c.outside.x, c.outside.y), fill);
        // A quarter of the way along the top edge is outline, away from the chevron.
        EXPECT_EQ (image.getPixelAt (c.w / 4, 0), juce::Colour (Gui::ChromeLookAndFeel::boxOutlineColour));
        // The look and feel is detached from each box before the next case.
        box.setLookAndFeel (nullptr);
    }
}

TEST (ChromeLookAndFeel, PaletteColours)
{
    Gui::ChromeLookAndFeel lf;
    struct Case { int id; juce::uint32 colour; };
    const Case cases[] = { { juce::TextButton::textColourOffId, 0xffcbd6d2 }, { juce::TextButton::textColourOnId, 0xffcbd6d2 },
                           { juce::ComboBox::backgroundColourId, 0xff141a18 }, { juce::ComboBox::outlineColourId, 0xff414d49 },
                           { juce::ComboBox::textColourId, 0xffe6edea }, { juce::PopupMenu::backgroundColourId, 0xff141a18 },
                           { juce::PopupMenu::textColourId, 0xffe6edea } };
    for (const auto& c : cases)
        EXPECT_EQ (lf.findColour (c.id), juce::Colour (c.colour)) << std::hex << c.id;
}

namespace
{
// A strip of square frames, each one flat colour that names its index.
juce::Image numberedStrip (int side, int frames)
{
    // Frames are stacked vertically. Frame f is filled with red f, green 255 − f and blue 7, so
    // the red channel of any pixel gives the frame index, for at most 256 frames.
    juce::Image strip (juce::Image::ARGB, side, side * frames, true);
    for (int f = 0; f < frames; ++f)
        strip.clear ({ 0, f * side, side, side }, juce::Colour ((juce::uint8) f, (juce::uint8) (255 - f), 7));
    return strip;
}

// Renders a 0..255 rotary slider with the given look and feel and reads the red channel at its
// centre as the frame drawn; -1 means nothing was drawn there.
int frameShown (LookAndFeelSlider& lf, double value, int w = 194, int h = 179)
{
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setRange (0.0, 255.0, 0.01);
    slider.setValue (value, juce::dontSendNotification);
    slider.setSize (w, h);
    const auto image = snapshot (slider);
    slider.setLookAndFeel (nullptr);
    const auto centre = image.getPixelAt (w / 2, h / 2);
    if (centre.getAlpha() == 0)
        return -1;
    return centre.getRed();
}
} // namespace

TEST (LookAndFeelSlider, KnobValuesShowTheirFilmstripFrames)
{
    LookAndFeelSlider lf;
    lf.setFilmstripImage (numberedStrip (10, 180));
    EXPECT_EQ (lf.getNumFrames(), 180);

    struct Case { double value; int frame; };
    // The cases agree with frame = (int) (value / 255 × 179): 127.5 gives 89.5, hence 89, and 100
    // gives 70.2, hence 70. 254.99 stays on frame 178.
    const Case cases[] = { { 0.0, 0 }, { 127.5, 89 }, { 255.0, 179 }, { 1.43, 1 }, { 254.99, 178 }, { 100.0, 70 } };
    for (const auto& c : cases)
        EXPECT_EQ (frameShown (lf, c.value), c.frame) << c.value;

    // The same strip again keeps the frames; a strip wider than high has none and draws nothing.
    lf.setFilmstripImage (numberedStrip (10, 180));
    EXPECT_EQ (frameShown (lf, 127.5), 89);
    // Both a strip wider than it is high and an empty image give zero frames and an undrawn knob.
    lf.setFilmstripImage (juce::Image (juce::Image::ARGB, 20, 10, true));
    EXPECT_EQ (lf.getNumFrames(), 0);
    EXPECT_EQ (frameShown (lf, 127.5), -1);
    lf.setFilmstripImage ({});
    EXPECT_EQ (frameShown (lf, 127.5), -1);
}

// ---- Meter -------------------------------------------------------------------------------------------------

namespace
{
struct TickableNeedle : KOV::MorvaMeterNeedle
{
    TickableNeedle() : KOV::MorvaMeterNeedle (0xffffffff) {}
    // Runs one easing step directly, so tests advance the needle without a running timer.
    void tick() { timerCallback(); }
    void settle()
    {
        // At 15 % per step, 600 steps bring any starting gap far below float precision.
        for (int i = 0; i < 600; ++i)
            tick();
    }
};

// Counts the repaints of the (visible) component it is set on: each repaint invalidates its cached image.
struct RepaintCounter : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    // Both invalidate calls only count and report success; paint draws nothing, so the needle's
    // pictures are never kept.
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}

    int count = 0;
};
} // namespace

TEST (MeterNeedle, AnglesAtTheSampleValues)
{
    struct Case { float value; float angle; };
    // Values below 0, NaN, and values above 255 clamp to the angles of 0 and 255.
    const Case cases[] = { { -5.0f, -0.662876f }, { std::numeric_limits<float>::quiet_NaN(), -0.662876f }, { 0.0f, -0.662876f },
                           { 1.0f, -0.6534576f }, { 100.0f, 0.153717f }, { 128.0f, 0.2803711f }, { 200.0f, 0.6265838f },
                           { 255.0f, 0.9079204f }, { 300.0f, 0.9079204f } };
    for (const auto& c : cases)
        EXPECT_NEAR (KOV::MorvaMeterNeedle::angleForValue (c.value), c.angle, 2e-6f) << c.value;

    // The pieces join without steps; the first breakpoint (x = 2.59) belongs to the piece below.
    const float atBreak = 2.59f / 0.078431375f;
    EXPECT_NEAR (KOV::MorvaMeterNeedle::angleForValue (atBreak), 2.59f * 0.120084055f - 0.662876f, 1e-6f);
    // Just below and just above each breakpoint, the two angles may differ by at most 1e-4.
    for (const float x : { 2.59f, 4.95f, 7.92f, 12.63f })
    {
        const float v = x / 0.078431375f;
        EXPECT_NEAR (KOV::MorvaMeterNeedle::angleForValue (std::nextafter (v, 0.0f)),
                     KOV::MorvaMeterNeedle::angleForValue (std::nextafter (v, 300.0f)), 1e-4f) << x;
    }
}

TEST (MeterNeedle, TheLineIsDrawnAtTheAngleOfTheValue)
{
    // The editor's needle box: pivot (94, 124.8) below it, 108.48 long.
    for (const float value : { 0.0f, 1.0f, 100.0f, 128.0f, 200.0f, 255.0f })
    {
        SCOPED_TRACE (value);
        TickableNeedle needle;
        needle.setSize (188, 96);
        needle.targetValue = value;
        needle.settle();
        EXPECT_FLOAT_EQ (needle.getCurrentValue(), value);

        const auto image = snapshot (needle);
        const auto a = KOV::MorvaMeterNeedle::angleForValue (value);
        // The test reads row 70. For value 0, tan(−0.6629) ≈ −0.78 and 124.8 − 70.5 = 54.3, so the
        // line should cross near x = 94 − 42.4 ≈ 51.6, that is, column 51.
        const float row = 70.5f;
        const float x = 94.0f + std::tan (a) * (124.8f - row);
        const auto onLine = image.getPixelAt ((int) x, (int) row);
        // The pixel on the line must be mostly opaque and strongly red.
        EXPECT_GT (onLine.getAlpha(), 120);
        EXPECT_GT (onLine.getRed(), 150);
        // Six pixels left and seven right of the crossing must be empty, which bounds the line's
        // width.
        EXPECT_EQ (image.getPixelAt ((int) x - 6, (int) row).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt ((int) x + 7, (int) row).getAlpha(), 0);
    }
}

TEST (MeterNeedle, EasesFifteenPercentPerTickAndRestsWhenThere)
{
    TickableNeedle needle;
    needle.setSize (188, 96);
    needle.setVisible (true);
    auto* repaints = new RepaintCounter();
    needle.setCachedComponentImage (repaints); // the needle owns it
    // Reset after installing the counter, so only the ticks' repaints are counted.
    repaints->count = 0;

    EXPECT_EQ (needle.getCurrentValue(), 0.0f);
    // A fresh needle rests at 0 while aiming at 1.
    EXPECT_EQ (needle.targetValue.load(), 1.0f);
    needle.targetValue = 100.0f;
    float expected = 0.0f;
    for (int i = 0; i < 20; ++i)
    {
        needle.tick();
        // Each tick closes 15 % of the remaining gap: 0, 15, 27.75, 38.59 and so on.
        expected = (100.0f - expected) * 0.15f + expected;
        EXPECT_FLOAT_EQ (needle.getCurrentValue(), expected) << i;
        EXPECT_EQ (repaints->count, i + 1) << "a step that moves the needle repaints it";
    }
    // After 20 ticks the needle stands at 100 × (1 − 0.85²⁰) ≈ 96.12.
    EXPECT_NEAR (needle.getCurrentValue(), 100.0f * (1.0f - std::pow (0.85f, 20.0f)), 1e-3f);

    // There: once a step no longer changes the value, the needle stays put and repaints no more.
    float previous = -1.0f;
    // Steps until one leaves the float value unchanged, at which point the 15 % step is too small
    // to move it; the loop stops after 600 steps if that never happens.
    for (int i = 0; i < 600 && needle.getCurrentValue() != previous; ++i)
    {
        previous = needle.getCurrentValue();
        needle.tick();
    }
    ASSERT_EQ (needle.getCurrentValue(), previous) << "the easing never comes to rest";
    EXPECT_FLOAT_EQ (needle.getCurrentValue(), 100.0f);
    // From here on, ticks at rest must cause no invalidation at all.
    repaints->count = 0;
    for (int i = 0; i < 50; ++i)
        needle.tick();
    EXPECT_EQ (needle.getCurrentValue(), previous);
    EXPECT_EQ (repaints->count, 0) << "a needle at rest repaints on every tick";
}

TEST (VUMeterComponent, StretchesItsPictureAndPaintsNothingWithoutOne)
{
    VUMeterComponent meter;
    // The meter is not square, and the picture is 709 × 709: rows 0 to 353 red, 354 to 708 blue.
    meter.setSize (288, 298);
    const auto empty = snapshot (meter);
    for (const auto p : { juce::Point<int> (0, 0), juce::Point<int> (144, 149), juce::Point<int> (287, 297) })
        EXPECT_EQ (empty.getPixelAt (p.x, p.y).getAlpha(), 0);

    juce::Image picture (juce::Image::ARGB, 709, 709, true);
    picture.clear ({ 0, 0, 709, 354 }, juce::Colours::red);
    picture.clear ({ 0, 354, 709, 355 }, juce::Colours::blue);
    meter.meterImage = picture;
    const auto shot = snapshot (meter);
    EXPECT_EQ (shot.getPixelAt (2, 2), juce::Colours::red);
    EXPECT_EQ (shot.getPixelAt (285, 295), juce::Colours::blue);
    // When 709 rows are stretched over 298, row 140 maps to about row 333 of the picture, still in
    // the red half.
    EXPECT_EQ (shot.getPixelAt (144, 140), juce::Colours::red);
}

// ---- Override LED ------------------------------------------------------------------------------------------

TEST (OverrideLED, RedRoundedSquareWithAFaintOutline)
{
    KOV::OverrideLED led;
    EXPECT_FALSE (led.isVisible());
    // A new LED is 10 × 10 and hidden; it has to be made visible before it is drawn.
    EXPECT_EQ (led.getWidth(), 10);
    EXPECT_EQ (led.getHeight(), 10);
    led.setVisible (true);
    const auto image = snapshot (led);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xffff0000));
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 128);  // rounded corner
    const auto edge = image.getPixelAt (5, 0);              // outline over the fill's edge: darker red
    EXPECT_LT (edge.getRed(), 255);
    EXPECT_EQ (edge.getGreen(), 0);

    // The fill follows ledColourId, which replaces the default red.
    led.setColour (KOV::OverrideLED::ledColourId, juce::Colours::lime);
    EXPECT_EQ (snapshot (led).getPixelAt (5, 5), juce::Colours::lime);
}
