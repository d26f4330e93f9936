/*
 * Builds the front panel's nine knobs and four switches from two tables, turning each entry into
 * both a host parameter and a panel definition; the two functions read the same tables in the same
 * order, so a parameter and its panel control share an id and name.
 */
#include "core/ControlLayout.h"

namespace KOV::ControlLayout
{
namespace
{
struct Place { const char* id; const char* name; int x, y; };

// Ids are the control indices read elsewhere by number; the host sees the table's order, so
// parameter "2" comes sixth.
constexpr Place knobPlaces[] = {
    { "1", "Low Boost", 363, 71 },  { "3", "Low Freq", 647, 71 }, { "5", "High Freq", 925, 71 },
    { "7", "Hi Boost", 1205, 71 },  { "9", "Output", 1485, 71 },  { "2", "Threshold", 503, 251 },
    { "4", "Attack", 787, 251 },    { "6", "Release", 1067, 251 }, { "8", "Ratio", 1348, 251 },
};
constexpr int knobWidth = 194, knobHeight = 179;

constexpr Place buttonPlaces[] = {
    { "0", "Bypass", 215, 126 }, { "10", "60 Hz", 215, 300 }, { "11", "120 Hz", 316, 300 }, { "12", "Routing", 1644, 300 },
};
constexpr int buttonSize = 80;
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& k : knobPlaces)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { k.id, 1 }, k.name,
                                                                 juce::NormalisableRange<float> (0.0f, 255.0f, 0.01f), 0.0f));
    for (const auto& b : buttonPlaces)
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { b.id, 1 }, b.name, false));
    return layout;
}

void fillDefinitions (juce::OwnedArray<KnobDefinition>& knobs, juce::OwnedArray<ButtonDefinition>& buttons)
{
    for (const auto& k : knobPlaces)
        knobs.add (new KnobDefinition { juce::ParameterID { k.id, 1 }, k.name, 0.0f, 255.0f, 0.0f,
                                        k.x, k.y, knobWidth, knobHeight });
    for (const auto& b : buttonPlaces)
        buttons.add (new ButtonDefinition { juce::ParameterID { b.id, 1 }, b.name, false,
                                            b.x, b.y, buttonSize, buttonSize });
}
} // namespace KOV::ControlLayout
