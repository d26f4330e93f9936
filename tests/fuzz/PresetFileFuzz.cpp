// A preset file (the user's own, or one found or shared anywhere) loaded into a processor.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace FuzzSupport;
    if (size > (1 << 16))
        return 0;

    auto& p = processor();
    auto& presets = *p.presetManager;
    const auto file = presets.getPresetFile ("fuzzed");
    check (file != juce::File(), "the preset file name is refused");
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (data, size))
        return 0;

    presets.loadPreset ("fuzzed");
    checkProcessor (p);

    // Loading the same file again ends in the same state: nothing piles up from one load to the next.
    const auto nodes = countNodes (p.apvts.state);
    presets.loadPreset ("fuzzed");
    checkProcessor (p);
    check (countNodes (p.apvts.state) == nodes, "loading a preset again changed the state tree's size");

    drainMessagesSometimes();
    return 0;
}
