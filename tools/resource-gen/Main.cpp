// Renders the pictures the program embeds. Usage:
//   MorvexResourceGen render <folder>                 write every picture into <folder>
//   MorvexResourceGen preview <folder> <out.png> [v]  compose the pictures in <folder> like the editor
//   MorvexResourceGen knob <frame> <out.png>          one knob frame, for a quick look
//   MorvexResourceGen crop <in.png> <out.png> x y w h  a part of a picture, for a closer look

#include "FrontPlate.h"
#include "KnobStrip.h"
#include "LogoMark.h"
#include "MeterFace.h"
#include "Preview.h"
#include "Shading.h"
#include "SwitchCap.h"

#include <cstdio>

namespace
{
bool save (const juce::Image& image, const juce::File& folder, const char* name)
{
    const auto ok = Shading::writePng (image, folder.getChildFile (name));
    std::printf ("%s %s %dx%d\n", ok ? "wrote" : "FAILED", name, image.getWidth(), image.getHeight());
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // fonts and image formats need the framework up
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args.size() == 2 && args[0] == "render")
    {
        const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
        folder.createDirectory();
        bool ok = true;
        ok &= save (FrontPlate::render(), folder, "MorvexFront.png");
        ok &= save (KnobStrip::render(), folder, "Potiv2.png");
        ok &= save (SwitchCap::render (true), folder, "KnobOff.png");
        ok &= save (SwitchCap::render (false), folder, "KnobOn.png");
        ok &= save (MeterFace::render(), folder, "RahmenMorva.png");
        ok &= save (LogoMark::render(), folder, "logo.png");
        return ok ? 0 : 1;
    }
    if ((args.size() == 3 || args.size() == 4) && args[0] == "preview")
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto value = args.size() == 4 ? args[3].getFloatValue() : 128.0f;
        return Shading::writePng (Preview::compose (cwd.getChildFile (args[1]), value), cwd.getChildFile (args[2])) ? 0 : 1;
    }
    if (args.size() == 3 && args[0] == "knob")
        return Shading::writePng (KnobStrip::renderFrame (args[1].getIntValue()),
                                  juce::File::getCurrentWorkingDirectory().getChildFile (args[2])) ? 0 : 1;

    if (args.size() == 7 && args[0] == "crop")
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto src = juce::ImageFileFormat::loadFrom (cwd.getChildFile (args[1]));
        const juce::Rectangle<int> area (args[3].getIntValue(), args[4].getIntValue(), args[5].getIntValue(), args[6].getIntValue());
        return Shading::writePng (src.getClippedImage (area).createCopy(), cwd.getChildFile (args[2])) ? 0 : 1;
    }

    std::fprintf (stderr, "usage: MorvexResourceGen render <folder> | preview <folder> <out.png> [value] | knob <frame> <out.png>\n");
    return 2;
}
