#pragma once

#include <clap/events.h>

#include <cstddef>
#include <vector>

namespace ClapTest
{
// Events in both directions of one process() or flush() call: what the host sends and what it receives.
class EventQueue
{
public:
    EventQueue();

    void addParamValue (clap_id id, double value, uint16_t spaceId = CLAP_CORE_EVENT_SPACE_ID);
    void addGesture (clap_id id, bool begin);
    // Drops the input events, keeping their storage: a host reuses its queue block after block.
    void clearInput() noexcept;

    // The host accepts at most this many output events per call (the rest is refused).
    void limitOutput (size_t maxEvents) noexcept { outputLimit = maxEvents; }
    void clearOutput() noexcept { output.clear(); }
    // Room for this many output events, so that receiving them allocates nothing on the plug-in's thread.
    void reserveOutput (size_t count) { output.reserve (count); }

    const clap_input_events_t* in() const noexcept { return &inEvents; }
    const clap_output_events_t* out() const noexcept { return &outEvents; }

    struct Received
    {
        uint16_t type;
        clap_id id;
        double value; // value events only
    };
    const std::vector<Received>& received() const noexcept { return output; }

private:
    std::vector<clap_event_param_value_t> values;
    std::vector<clap_event_param_gesture_t> gestures;
    std::vector<const clap_event_header_t*> order;
    std::vector<Received> output;
    size_t outputLimit = (size_t) -1;

    clap_input_events_t inEvents {};
    clap_output_events_t outEvents {};

    void rebuildOrder();
    std::vector<std::pair<bool, size_t>> sequence; // (is value event, index)
};
} // namespace ClapTest
