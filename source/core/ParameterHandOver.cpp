#include "core/ParameterHandOver.h"

namespace KOV
{
ParameterHandOver::ParameterHandOver (Handler onTickerThread)
    : handler (std::move (onTickerThread))
{
    ticker->add (*this, ProcessTicker::Stage::handOver);
}

ParameterHandOver::~ParameterHandOver()
{
    detach();
}

void ParameterHandOver::detach()
{
    std::call_once (detached, [this] { ticker->remove (*this); });
}

bool ParameterHandOver::park (int index) noexcept
{
    if (index < 0 || index >= numSlots)
        return false;
    // Sequentially consistent, like the exchange in onTick(): see there.
    owed.fetch_or (1u << index);
    ticker->wake();
    return true;
}

ProcessTicker::TimePoint ParameterHandOver::onTick (ProcessTicker::TimePoint)
{
    // park() sets its bit, then wake() reads the ticker's due time; the ticker clears that time, then this takes
    // the bits. Were the bit's write and this exchange only release and acquire, the memory model would let each
    // thread miss the other's write (store buffering): wake() would see a tick still due and post nothing, this
    // tick would take no bit, and the ticker would sleep with a change parked. All four are sequentially
    // consistent (the ticker's two, see ProcessTicker), so they fall in one total order in which one of the two
    // reads comes after the other thread's write: either this exchange takes the bit, or wake() finds the time
    // cleared (or lowered again by a wake that posted) and a later tick does.
    //
    // The handler locks and allocates: that is why it runs here and not in park().
    auto mask = owed.exchange (0);
    for (int index = 0; mask != 0; ++index, mask >>= 1)
        if ((mask & 1u) != 0 && handler != nullptr)
            handler (index);
    return ProcessTicker::never;
}
} // namespace KOV
