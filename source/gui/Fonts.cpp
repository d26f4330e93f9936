/*
 * Makes each embedded Manrope weight a typeface once per process, on its function's first call;
 * regular is returned as that typeface, medium and semibold as fonts built on theirs.
 */
#include "gui/Fonts.h"

#include <BinaryData.h>

namespace KOV
{
juce::Typeface::Ptr getRegularTypeface()
{
    // Initialised only once, even if first calls race.
    static const juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor (BinaryData::ManropeRegular_ttf, (size_t) BinaryData::ManropeRegular_ttfSize);
    return face;
}

juce::Font getMediumFont()
{
    static const juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor (BinaryData::ManropeMedium_ttf, (size_t) BinaryData::ManropeMedium_ttfSize);
    return juce::Font (face);
}

juce::Font getSemiboldFont()
{
    static const juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor (BinaryData::ManropeSemiBold_ttf, (size_t) BinaryData::ManropeSemiBold_ttfSize);
    return juce::Font (face);
}
} // namespace KOV
