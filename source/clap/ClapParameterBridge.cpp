/*
 * Maps the processor's parameters to CLAP ids and values, and carries changes in both directions.
 * Host events are applied either inside process, telling listeners at once, or deferred: the value
 * is set now, and the listeners are told later by deliverOwedChanges. Host changes mark their
 * thread with ScopedHostChange, so the listener callbacks they cause are not queued back to the
 * host. Changes made by the processor or its editor arrive at the listener methods. These queue
 * gesture and value records in a spin-locked fifo, and pushPendingEvents drains them into the
 * host's output queue. Values cross as plain range values for ranged parameters, and as 0 to 1
 * otherwise.
 */
#include "ClapParameterBridge.h"

#include <algorithm>
#include <cstring>

namespace KOV
{
namespace
{
// A numeric parameter ID shorter than 10 digits is used as is: "42" gives id 42, and at most
// 999999999 fits in 32 bits. Other IDs take their string hash masked to 31 bits. Parameters
// without an ID use their index.
clap_id stableIdFor (const juce::AudioProcessorParameter& param, int index)
{
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&param))
    {
        const auto text = hosted->getParameterID();
        if (text.isNotEmpty() && text.length() < 10 && text.containsOnly ("0123456789"))
            return (clap_id) text.getLargeIntValue();
        if (text.isNotEmpty())
            return (clap_id) (text.hashCode() & 0x7fffffff);
    }
    return (clap_id) index;
}
} // namespace

ClapParameterBridge::ClapParameterBridge (juce::AudioProcessor& p, std::function<void()> flushRequest)
    : processor (p), requestFlush (std::move (flushRequest))
{
    const auto& params = processor.getParameters();
    entries.reserve ((size_t) params.size());
    // ranged stays null for parameters that are not RangedAudioParameter; the conversions then
    // treat values as 0 to 1.
    for (int i = 0; i < params.size(); ++i)
        entries.push_back ({ params[i], dynamic_cast<juce::RangedAudioParameter*> (params[i]),
                             stableIdFor (*params[i], i) });

    // Ids must be unique; if two ever collide, fall back to plain indices for all of them.
    std::vector<clap_id> ids;
    for (const auto& e : entries)
        ids.push_back (e.id);
    // Sorting puts equal ids next to each other, so one adjacent_find finds any duplicate. On a
    // duplicate, every entry switches to its index, not just the colliding ones.
    std::sort (ids.begin(), ids.end());
    if (std::adjacent_find (ids.begin(), ids.end()) != ids.end())
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].id = (clap_id) i;

    // One flag per entry, indexed like entries and like the processor's parameter indices. They
    // are cleared before the listener is added, since callbacks read them from then on.
    gestureOpen = std::make_unique<std::atomic<bool>[]> (entries.size());
    owed = std::make_unique<std::atomic<bool>[]> (entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        gestureOpen[i] = false;
        owed[i] = false;
    }

    processor.addListener (this);
}

ClapParameterBridge::~ClapParameterBridge()
{
    processor.removeListener (this);
}

uint32_t ClapParameterBridge::count() const noexcept
{
    return (uint32_t) entries.size();
}

// A linear search by id; the ids are unique after the constructor.
const ClapParameterBridge::Entry* ClapParameterBridge::find (clap_id id) const noexcept
{
    for (const auto& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

// Non-ranged values are clamped to 0 to 1. Ranged ones go through the parameter's own mapping.
double ClapParameterBridge::toPlain (const Entry& e, float normalised) const noexcept
{
    return e.ranged != nullptr ? (double) e.ranged->convertFrom0to1 (normalised)
                               : (double) juce::jlimit (0.0f, 1.0f, normalised);
}

float ClapParameterBridge::toNormalised (const Entry& e, double plain) const noexcept
{
    if (e.ranged != nullptr)
    {
        const auto& range = e.ranged->getNormalisableRange();
        // The plain value is clamped to the range first. For a range 0 to 10, a value of 12
        // becomes 10 and then 1.0.
        return e.ranged->convertTo0to1 (juce::jlimit (range.start, range.end, (float) plain));
    }
    return juce::jlimit (0.0f, 1.0f, (float) plain);
}

bool ClapParameterBridge::getInfo (uint32_t index, clap_param_info_t& info) const
{
    if (index >= entries.size())
        return false;

    const auto& e = entries[index];
    // Zeroing covers the fields not set below, such as the module path.
    std::memset (&info, 0, sizeof (info));
    info.id = e.id;
    info.cookie = nullptr;

    info.flags = 0;
    if (e.param->isAutomatable())
        info.flags |= CLAP_PARAM_IS_AUTOMATABLE;
    // Discrete and boolean parameters are both reported as stepped.
    if (e.param->isDiscrete() || e.param->isBoolean())
        info.flags |= CLAP_PARAM_IS_STEPPED;

    e.param->getName (CLAP_NAME_SIZE - 1).copyToUTF8 (info.name, CLAP_NAME_SIZE);

    if (e.ranged != nullptr)
    {
        const auto& range = e.ranged->getNormalisableRange();
        info.min_value = range.start;
        info.max_value = range.end;
    }
    else
    {
        info.min_value = 0.0;
        info.max_value = 1.0;
    }
    // The default is reported in the same plain units as min and max.
    info.default_value = toPlain (e, e.param->getDefaultValue());
    return true;
}

bool ClapParameterBridge::getValue (clap_id id, double& value) const
{
    if (auto* e = find (id))
    {
        value = toPlain (*e, e->param->getValue());
        return true;
    }
    return false;
}

bool ClapParameterBridge::valueToText (clap_id id, double value, char* display, uint32_t size) const
{
    auto* e = find (id);
    if (e == nullptr || display == nullptr || size == 0)
        return false;

    // The host's plain value is turned back into 0 to 1 for getText. A non-empty label follows
    // after a space, and copyToUTF8 bounds the result to size bytes.
    auto text = e->param->getText (toNormalised (*e, value), (int) size - 1);
    if (const auto label = e->param->getLabel(); label.isNotEmpty())
        text << " " << label;
    text.copyToUTF8 (display, size);
    return true;
}

bool ClapParameterBridge::textToValue (clap_id id, const char* display, double& value) const
{
    auto* e = find (id);
    if (e == nullptr || display == nullptr)
        return false;

    // Text that is empty after trimming is refused rather than parsed.
    const auto text = juce::String::fromUTF8 (display).trim();
    if (text.isEmpty())
        return false;

    value = toPlain (*e, e->param->getValueForText (text));
    return true;
}

//==============================================================================
ClapParameterBridge::ScopedHostChange::ScopedHostChange (ClapParameterBridge& owner) noexcept : bridge (owner)
{
    // Claims the first free slot by compare-and-swap. If a slot already holds this thread, the
    // outer scope owns it and nothing is claimed. When every slot is taken by other threads,
    // nothing is claimed either, so this thread's changes are not filtered.
    const auto self = std::this_thread::get_id();
    for (int i = 0; i < (int) bridge.hostChangeThreads.size(); ++i)
    {
        auto expected = std::thread::id {};
        if (bridge.hostChangeThreads[(size_t) i].compare_exchange_strong (expected, self))
        {
            slot = i;
            return;
        }
        if (expected == self)
            return; // nested: the outer scope already covers this thread
    }
}

ClapParameterBridge::ScopedHostChange::~ScopedHostChange()
{
    // Only a scope that claimed a slot frees it, so nested scopes leave the outer claim in place.
    if (slot >= 0)
        bridge.hostChangeThreads[(size_t) slot].store (std::thread::id {});
}

bool ClapParameterBridge::isHostChangeOnThisThread() const noexcept
{
    const auto self = std::this_thread::get_id();
    for (const auto& t : hostChangeThreads)
        if (t.load() == self)
            return true;
    return false;
}

template <typename Fn>
void ClapParameterBridge::forEachHostValue (const clap_input_events_t* in, Fn&& apply) const noexcept
{
    // A missing queue or missing functions count as no events.
    if (in == nullptr || in->size == nullptr || in->get == nullptr)
        return;

    const auto n = in->size (in);
    for (uint32_t i = 0; i < n; ++i)
    {
        const auto* header = in->get (in, i);
        // Only core parameter value events that are large enough are read; anything else is
        // skipped.
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE
            || header->size < sizeof (clap_event_param_value_t))
            continue;

        const auto* ev = reinterpret_cast<const clap_event_param_value_t*> (header);
        const auto* e = find (ev->param_id);
        if (e == nullptr)
            continue;

        const auto normalised = toNormalised (*e, ev->value);
        // A value equal to the current one is skipped, so it causes no listener calls.
        if (! juce::approximatelyEqual (e->param->getValue(), normalised))
            apply ((size_t) (e - entries.data()), normalised);
    }
}

void ClapParameterBridge::applyHostEvents (const clap_input_events_t* in) noexcept
{
    // Whatever the audio thread still owes is older than these events.
    deliverOwedChanges();

    // Held across the loop, so the listener callbacks from sendValueChangedMessageToListeners are
    // not queued back to the host.
    const ScopedHostChange hostChange (*this);
    forEachHostValue (in, [this] (size_t index, float normalised)
    {
        // As the framework's own wrappers do: set, then tell the processor's listeners.
        auto* param = entries[index].param;
        param->setValue (normalised);
        param->sendValueChangedMessageToListeners (normalised);
    });
}

bool ClapParameterBridge::applyHostEventsDeferred (const clap_input_events_t* in) noexcept
{
    // setValue only stores the value; the listeners are not called, so nothing here can echo either.
    bool anyOwed = false;
    forEachHostValue (in, [this, &anyOwed] (size_t index, float normalised)
    {
        entries[index].param->setValue (normalised);
        owed[index].store (true); // after the value: whoever clears the flag reads this value or a later one
        anyOwed = true;
    });
    // True only for the first call that makes a delivery needed since the last deliverOwedChanges.
    // Later calls find deliveryRequested set and return false, so the caller schedules one
    // delivery.
    return anyOwed && ! deliveryRequested.exchange (true);
}

void ClapParameterBridge::deliverOwedChanges() noexcept
{
    // Cleared before the flags are read: a change the loop below misses asks for a delivery of its own.
    deliveryRequested.store (false);

    const ScopedHostChange hostChange (*this);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // exchange clears each flag as it is read, so a value is delivered once. A flag set again
        // afterwards is delivered by the next call.
        if (owed[i].exchange (false))
        {
            auto* param = entries[i].param;
            param->sendValueChangedMessageToListeners (param->getValue());
        }
    }
}

bool ClapParameterBridge::hasOwedChanges() const noexcept
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (owed[i].load())
            return true;
    return false;
}

//==============================================================================
void ClapParameterBridge::enqueue (std::initializer_list<Change> changes)
{
    {
        // The spin lock keeps writers from different threads apart. The write is all or nothing: a
        // gesture triple either goes in whole or only sets overflowed.
        const juce::SpinLock::ScopedLockType lock (writeLock);
        if (fifo.getFreeSpace() < (int) changes.size())
        {
            overflowed = true;
        }
        else
        {
            const auto scope = fifo.write ((int) changes.size());
            auto it = changes.begin();
            for (int i = 0; i < scope.blockSize1; ++i)
                queue[(size_t) (scope.startIndex1 + i)] = *it++;
            for (int i = 0; i < scope.blockSize2; ++i)
                queue[(size_t) (scope.startIndex2 + i)] = *it++;
        }
    }

    // No flush is requested while processing is on or on the thread stored as audioThread. There
    // the next pushPendingEvents picks the changes up.
    if (! processing.load() && std::this_thread::get_id() != audioThread.load() && requestFlush != nullptr)
        requestFlush();
}

void ClapParameterBridge::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    if (index < 0 || index >= (int) entries.size() || isHostChangeOnThisThread())
        return;

    const auto i = (uint16_t) index;
    // Inside an open gesture only the value is queued. A change with no gesture is wrapped as
    // begin, value, end, so the host always sees a complete gesture.
    if (gestureOpen[(size_t) index].load())
        enqueue ({ { Kind::value, i, newValue } });
    else
        enqueue ({ { Kind::gestureBegin, i, 0.0f }, { Kind::value, i, newValue }, { Kind::gestureEnd, i, 0.0f } });
}

void ClapParameterBridge::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (index < 0 || index >= (int) entries.size() || isHostChangeOnThisThread())
        return;
    // exchange turns repeated begins into one event, and an end into an event only when a gesture
    // was open.
    if (! gestureOpen[(size_t) index].exchange (true))
        enqueue ({ { Kind::gestureBegin, (uint16_t) index, 0.0f } });
}

void ClapParameterBridge::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (index < 0 || index >= (int) entries.size() || isHostChangeOnThisThread())
        return;
    if (gestureOpen[(size_t) index].exchange (false))
        enqueue ({ { Kind::gestureEnd, (uint16_t) index, 0.0f } });
}

bool ClapParameterBridge::pushOne (const clap_output_events_t* out, const Change& change) noexcept
{
    const auto& e = entries[change.index];

    if (change.kind == Kind::value)
    {
        clap_event_param_value_t ev {};
        ev.header.size = sizeof (ev);
        ev.header.time = 0;
        ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        ev.header.type = CLAP_EVENT_PARAM_VALUE;
        ev.header.flags = 0;
        ev.param_id = e.id;
        ev.cookie = nullptr;
        // -1 leaves note, port, channel and key unspecified; time 0 puts the event at the start of
        // the block.
        ev.note_id = -1;
        ev.port_index = -1;
        ev.channel = -1;
        ev.key = -1;
        ev.value = toPlain (e, change.normalised);
        return out->try_push (out, &ev.header);
    }

    clap_event_param_gesture_t ev {};
    ev.header.size = sizeof (ev);
    ev.header.time = 0;
    ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    ev.header.type = change.kind == Kind::gestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
    ev.header.flags = 0;
    ev.param_id = e.id;
    return out->try_push (out, &ev.header);
}

void ClapParameterBridge::pushPendingEvents (const clap_output_events_t* out) noexcept
{
    if (out == nullptr || out->try_push == nullptr)
        return;

    const auto ready = fifo.getNumReady();
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (ready, start1, size1, start2, size2);

    int done = 0;
    bool hostFull = false;
    // The loop increments done even for the push that fails, so the decrement below leaves that
    // change and all later ones in the fifo.
    for (int i = 0; i < size1 && ! hostFull; ++i, ++done)
        hostFull = ! pushOne (out, queue[(size_t) (start1 + i)]);
    for (int i = 0; i < size2 && ! hostFull; ++i, ++done)
        hostFull = ! pushOne (out, queue[(size_t) (start2 + i)]);
    if (hostFull)
        --done; // the refused one stays queued
    fifo.finishedRead (done);

    // Changes lost to a full queue: tell the host every current value instead.
    if (! hostFull && overflowed.exchange (false))
    {
        for (size_t i = 0; i < entries.size(); ++i)
        {
            const auto index = (uint16_t) i;
            const auto value = entries[i].param->getValue();
            if (! pushOne (out, { Kind::gestureBegin, index, 0.0f }) || ! pushOne (out, { Kind::value, index, value })
                || ! pushOne (out, { Kind::gestureEnd, index, 0.0f }))
            {
                overflowed = true;
                break;
            }
        }
    }
}

bool ClapParameterBridge::hasPendingEvents() const noexcept
{
    // Overflow counts as pending even with an empty fifo, so the host is asked to flush and the
    // recovery runs.
    return fifo.getNumReady() > 0 || overflowed.load();
}

void ClapParameterBridge::setProcessing (bool isProcessing) noexcept
{
    // While true, enqueue does not request a flush and leaves the queued changes for the process
    // call.
    processing = isProcessing;
}
} // namespace KOV
