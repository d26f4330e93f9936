#include "core/DeviceReport.h"

#include <limits>

namespace KOV
{
// The parser recurses once per nesting level, reads past the end of the text after a trailing '-', and lets long
// integers overflow silently; texts that could do any of that are refused here. Strings are skipped as the parser
// skips them (both quote kinds, escapes).
bool isSafeToParse (const juce::String& text)
{
    constexpr int maxDepth = 16;        // a knobs report nests three deep
    constexpr int maxIntegerDigits = 18; // still fits a signed 64-bit integer

    int depth = 0;
    int integerDigits = 0;
    bool inNumberTail = false; // after a number's '.' or exponent, where the parser reads doubles
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    return false;
                p.getAndAdvance();
            }
            else if (c == quote)
            {
                quote = 0;
            }
            continue;
        }

        if (juce::CharacterFunctions::isDigit (c))
        {
            if (! inNumberTail && ++integerDigits > maxIntegerDigits)
                return false;
            continue;
        }

        if ((c == '.' || c == 'e' || c == 'E') && (integerDigits > 0 || inNumberTail))
        {
            inNumberTail = true;
            continue;
        }

        if (c == '-' && ! juce::CharacterFunctions::isDigit (*p))
            return false;

        if ((c == '+' || c == '-') && inNumberTail)
            continue;

        integerDigits = 0;
        inNumberTail = false;

        if (c == '"' || c == '\'')
            quote = c;
        else if ((c == '[' || c == '{') && ++depth > maxDepth)
            return false;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }

    return quote == 0;
}

namespace
{
// The 32-bit integer a JSON value holds, if it is one.
std::optional<int> asInt32 (const juce::var& v)
{
    if (v.isInt())
        return (int) v;
    if (v.isInt64())
    {
        const auto wide = (juce::int64) v;
        if (wide >= std::numeric_limits<int>::min() && wide <= std::numeric_limits<int>::max())
            return (int) wide;
    }
    return std::nullopt;
}
} // namespace

std::optional<DeviceReport> readDeviceReport (const juce::String& text)
{
    juce::var parsed;
    if (! isSafeToParse (text) || juce::JSON::parse (text, parsed).failed())
        return std::nullopt;

    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;

    static const juce::Identifier knobsKey ("knobs"), compKey ("comp");

    DeviceReport report;
    if (object->hasProperty (knobsKey))
    {
        report.hasKnobs = true;
        const auto* elements = object->getProperty (knobsKey).getArray();
        if (elements == nullptr)
        {
            report.knobsWhole = false;
            return report;
        }

        for (const auto& element : *elements)
        {
            const auto* entries = element.getArray();
            if (entries == nullptr || entries->size() < 5)
            {
                report.knobsWhole = false;
                return report;
            }
            report.knobs.push_back ({ (float) (double) entries->getReference (0), (bool) entries->getReference (4) });
        }
    }

    if (object->hasProperty (compKey))
        report.comp = asInt32 (object->getProperty (compKey));

    return report;
}
} // namespace KOV
