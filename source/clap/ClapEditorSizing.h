#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <utility>

namespace KOV
{
/** How the CLAP gui extension fits the sizes a host proposes to an editor: from the editor's resizability
    and its constrainer (limits, fixed aspect ratio), whatever the editor is.

    All functions are pure; those taking an editor read it and belong on the message thread (or under the
    message manager's lock). */
struct ClapEditorSizing
{
    /** The usable size closest to the proposal that fits in it (never below the constrainer's minimum). A
        proposal that already has the editor's shape, up to the host's rounding, comes back unchanged, so
        adjusting an adjusted size changes nothing. A fixed-size editor answers its own size. */
    static juce::Point<int> adjust (juce::AudioProcessorEditor& editor, uint32_t width, uint32_t height);

    /** True when, at the ratio width / height, one side is within one unit of its exact value for the other. */
    static bool hasAspectRatio (int width, int height, double ratio);

    /** The ratio as the whole-number fraction with the smallest terms that gives it (2587.0 / 510.0 gives
        2587 / 510), for hosts that take the aspect ratio as two integers. */
    static std::pair<uint32_t, uint32_t> asFraction (double ratio);

    /** Proposals are cut to this first: X windows cannot be larger. */
    static constexpr int largestSide = 32767;
};
} // namespace KOV
