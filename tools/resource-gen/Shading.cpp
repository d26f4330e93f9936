/*
 * Provides the shared drawing helpers: a supersampled per-pixel shader that fills an ARGB image
 * from a colour callback, a per-weight Manrope font loader, a PNG writer and silkscreen-style
 * text. Fonts are read once per weight from the configured font folder and kept in a static cache
 * for the life of the process.
 */
#include "Shading.h"

#include <map>
#include <vector>

namespace Shading
{
juce::Image shadePerPixel (int width, int height, int supersample,
                           const std::function<RGBAf (float px, float py)>& shade)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    // Samples per pixel; with supersample 3 there are 9, at offsets 1/6, 1/2 and 5/6 of the pixel
    // in each axis.
    const auto n = (float) (supersample * supersample);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Average premultiplied so edges against transparency stay clean.
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < supersample; ++sy)
                for (int sx = 0; sx < supersample; ++sx)
                {
                    const auto c = shade ((float) x + ((float) sx + 0.5f) / (float) supersample,
                                          (float) y + ((float) sy + 0.5f) / (float) supersample);
                    const auto ca = clamp01 (c.a);
                    r += clamp01 (c.r) * ca;
                    g += clamp01 (c.g) * ca;
                    b += clamp01 (c.b) * ca;
                    a += ca;
                }
            r /= n; g /= n; b /= n; a /= n;
            // Pixels with no coverage keep the image's cleared transparent value.
            if (a <= 0.0f)
                continue;
            // The colour is given straight, so the premultiplied sums are divided back by alpha;
            // one opaque red sample plus one transparent one gives red at half alpha, not dark
            // red.
            data.setPixelColour (x, y, juce::Colour::fromFloatRGBA (r / a, g / a, b / a, a));
        }
    }
    return image;
}

juce::Font manrope (const juce::String& weight, float height)
{
    // A missing weight inserts a null pointer, so the first call for each weight loads the file
    // and later calls reuse it; an unreadable file ends the process.
    static std::map<juce::String, juce::Typeface::Ptr> faces;
    auto& face = faces[weight];
    if (face == nullptr)
    {
        juce::File file (juce::String (MORVEX_FONT_DIR) + "/Manrope-" + weight + ".ttf");
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
        {
            std::fprintf (stderr, "cannot read %s (install fonts-manrope)\n", file.getFullPathName().toRawUTF8());
            std::exit (1);
        }
        face = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
    }
    return juce::Font (face).withHeight (height);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // The old file is deleted first because FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

void printText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                juce::Rectangle<float> area, juce::Justification just, juce::Colour ink)
{
    g.setFont (font);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    // The dark copy is drawn first, offset down and right, so the ink lands on top of it.
    g.drawText (text, area.translated (0.6f, 0.8f), just, false);
    g.setColour (ink);
    g.drawText (text, area, just, false);
}
} // namespace Shading
