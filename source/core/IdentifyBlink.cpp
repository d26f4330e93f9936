/*
 * Each tick sends the next alternating value, starting with 1; the tick after the twentieth sends
 * the restore value and stops.
 */
#include "core/IdentifyBlink.h"

namespace KOV
{
IdentifyBlink::IdentifyBlink (float restore, Send sendToUse)
    : send (std::move (sendToUse)), restoreValue (restore)
{
    startTimer (intervalMs);
}

IdentifyBlink::~IdentifyBlink()
{
    stopTimer();
}

void IdentifyBlink::timerCallback()
{
    if (remaining > 0)
    {
        phase = ! phase;
        // A failed send stops the blink at once, with no restore.
        if (! send (phase ? 1.0f : 0.0f))
            stopTimer();
        else
            --remaining;
        return;
    }

    send (restoreValue);
    stopTimer();
}
} // namespace KOV
