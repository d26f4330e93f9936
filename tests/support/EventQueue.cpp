/*
 * Implements CLAP's input and output event lists over plain vectors. Added events are stored by
 * kind in values or gestures, sequence keeps their insertion order, and order holds header
 * pointers into that storage in the same order. The plug-in reads order through inEvents'
 * callbacks; outEvents' try_push copies each event's type, id and value into output, up to
 * outputLimit.
 */
#include "support/EventQueue.h"

namespace ClapTest
{
EventQueue::EventQueue()
{
    // The callbacks cast ctx back to this object, so it must stay at the same address while in()
    // or out() is in use.
    inEvents.ctx = this;
    inEvents.size = [] (const clap_input_events_t* list)
    { return (uint32_t) static_cast<const EventQueue*> (list->ctx)->order.size(); };
    inEvents.get = [] (const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t*
    {
        const auto& self = *static_cast<const EventQueue*> (list->ctx);
        // An index past the end yields null rather than reading out of range.
        return index < self.order.size() ? self.order[index] : nullptr;
    };

    outEvents.ctx = this;
    outEvents.try_push = [] (const clap_output_events_t* list, const clap_event_header_t* e)
    {
        auto& self = *static_cast<EventQueue*> (list->ctx);
        // With a limit of 2, the third push returns false and nothing is recorded.
        if (self.output.size() >= self.outputLimit)
            return false;

        if (e->type == CLAP_EVENT_PARAM_VALUE)
        {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*> (e);
            self.output.push_back ({ e->type, v->param_id, v->value });
        }
        else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END)
        {
            const auto* g = reinterpret_cast<const clap_event_param_gesture_t*> (e);
            self.output.push_back ({ e->type, g->param_id, 0.0 });
        }
        else
        {
            // Other event types keep only their type, with the invalid id and a value of zero.
            self.output.push_back ({ e->type, CLAP_INVALID_ID, 0.0 });
        }
        return true;
    };
}

void EventQueue::addParamValue (clap_id id, double value, uint16_t spaceId)
{
    clap_event_param_value_t ev {};
    ev.header.size = sizeof (ev);
    // A time of 0 places the event at the start of the block.
    ev.header.time = 0;
    ev.header.space_id = spaceId;
    ev.header.type = CLAP_EVENT_PARAM_VALUE;
    ev.param_id = id;
    // In CLAP, -1 in these fields is a wildcard, so the value applies to the parameter as a whole.
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = value;
    values.push_back (ev);
    // The pair records which vector holds the event and its index there, so order can be rebuilt
    // after either vector grows.
    sequence.emplace_back (true, values.size() - 1);
    rebuildOrder();
}

void EventQueue::addGesture (clap_id id, bool begin)
{
    clap_event_param_gesture_t ev {};
    ev.header.size = sizeof (ev);
    ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    ev.header.type = begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
    ev.param_id = id;
    gestures.push_back (ev);
    sequence.emplace_back (false, gestures.size() - 1);
    rebuildOrder();
}

void EventQueue::clearInput() noexcept
{
    values.clear();
    gestures.clear();
    sequence.clear();
    // Output and its limit are left as they are; clearOutput() empties output separately.
    order.clear();
}

// Vectors move when they grow: point at their current storage.
void EventQueue::rebuildOrder()
{
    order.clear();
    for (const auto& [isValue, index] : sequence)
        order.push_back (isValue ? &values[index].header : &gestures[index].header);
}
} // namespace ClapTest
