/*
 * Fits a host's proposed editor size to a JUCE editor's resizability, size limits and fixed aspect
 * ratio, and turns a ratio into a whole-number fraction. adjust clamps first to 1..largestSide,
 * then to the constrainer's limits, and calls checkBounds only when hasAspectRatio says the
 * clamped size misses the ratio.
 */
#include "ClapEditorSizing.h"

#include <cmath>

namespace KOV
{
juce::Point<int> ClapEditorSizing::adjust (juce::AudioProcessorEditor& editor, uint32_t width, uint32_t height)
{
    // A fixed-size editor keeps its current size, whatever the host proposes.
    if (! editor.isResizable())
        return { editor.getWidth(), editor.getHeight() };

    // Clamped while still unsigned, so a zero proposal becomes 1.
    const auto proposedWidth = (int) juce::jlimit<uint32_t> (1, largestSide, width);
    const auto proposedHeight = (int) juce::jlimit<uint32_t> (1, largestSide, height);
    auto* constrainer = editor.getConstrainer();
    if (constrainer == nullptr)
        return { proposedWidth, proposedHeight };

    // The constrainer's maxima are capped by largestSide as well.
    juce::Rectangle<int> bounds (
        juce::jlimit (constrainer->getMinimumWidth(), juce::jmin (largestSide, constrainer->getMaximumWidth()), proposedWidth),
        juce::jlimit (constrainer->getMinimumHeight(), juce::jmin (largestSide, constrainer->getMaximumHeight()), proposedHeight));

    const auto ratio = constrainer->getFixedAspectRatio();
    if (ratio <= 0.0 || hasAspectRatio (bounds.getWidth(), bounds.getHeight(), ratio))
        return { bounds.getWidth(), bounds.getHeight() };

    // The editor's own rules decide the rest; stretching only the side that is too short makes the
    // other follow it, which keeps the result inside the proposal (or at the minimum).
    const auto tooWide = bounds.getWidth() > bounds.getHeight() * ratio;
    // Example: ratio 2.0 and bounds 1000x300 give 1000 > 600, so tooWide is set and the bottom
    // edge is the one stretched.
    constrainer->checkBounds (bounds, bounds, {}, false, false, tooWide, ! tooWide);
    return { bounds.getWidth(), bounds.getHeight() };
}

bool ClapEditorSizing::hasAspectRatio (int width, int height, double ratio)
{
    // Within a pixel either way: 801x450 passes at 16/9, since 450 - 801/1.777… is about -0.56.
    return ratio > 0.0 && (std::abs (height - width / ratio) < 1.0 || std::abs (width - height * ratio) < 1.0);
}

std::pair<uint32_t, uint32_t> ClapEditorSizing::asFraction (double ratio)
{
    // Continued fraction: the first convergent that gives the ratio back to double precision.
    constexpr uint64_t largestTerm = 1u << 20;
    // 1/0 and 0/1 seed the convergent recurrence.
    uint64_t numerator = 1, denominator = 0, previousNumerator = 0, previousDenominator = 1;
    auto rest = ratio;
    for (int step = 0; step < 40; ++step)
    {
        const auto whole = std::floor (rest);
        const auto term = (uint64_t) whole;
        const auto nextNumerator = term * numerator + previousNumerator;
        const auto nextDenominator = term * denominator + previousDenominator;
        // The convergent that would pass 2^20 is dropped and the previous one kept.
        if (nextNumerator > largestTerm || nextDenominator > largestTerm)
            break;
        previousNumerator = std::exchange (numerator, nextNumerator);
        previousDenominator = std::exchange (denominator, nextDenominator);
        // Example 1.5: term 1 gives 1/1 and rest becomes 2; term 2 gives 3/2, which matches.
        if (std::abs ((double) numerator / (double) denominator - ratio) <= ratio * 1.0e-12 || rest == whole)
            break;
        rest = 1.0 / (rest - whole);
    }
    // Reached when the first term already exceeds 2^20, so no convergent was taken.
    if (denominator == 0)
        return { 1, 1 };
    return { (uint32_t) numerator, (uint32_t) denominator };
}
} // namespace KOV
