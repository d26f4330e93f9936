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

bool ParameterHandOver::park (int index, float value) noexcept
{
    if (index < 0 || index >= numSlots)
        return false;
    values[(size_t) index].store (value, std::memory_order_relaxed);
    owed.fetch_or (1u << index, std::memory_order_release);
    ticker->wake();
    return true;
}

ProcessTicker::TimePoint ParameterHandOver::onTick (ProcessTicker::TimePoint)
{
    // The handler locks and allocates: that is why it runs here and not in park().
    auto mask = owed.exchange (0, std::memory_order_acquire);
    for (int index = 0; mask != 0; ++index, mask >>= 1)
        if ((mask & 1u) != 0 && handler != nullptr)
            handler (index, values[(size_t) index].load (std::memory_order_relaxed));
    return ProcessTicker::never;
}
} // namespace KOV
