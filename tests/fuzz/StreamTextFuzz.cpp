// The device stream: a datagram's bytes as the hub reads them, cut by the receiver into its knobs and comp
// texts, screened and applied to a processor, as in and after the initial sync.

#include "FuzzSupport.h"

#include "network/UDPReceiver.h"
#include "network/UdpStreamHub.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace FuzzSupport;
    if (size < 1)
        return 0;

    auto& p = processor();
    auto root = p.apvts.state;
    const auto nodesBefore = countNodes (root);

    // The first byte picks the phase: initial sync (every value is taken) or later (overridden ones only).
    root.setProperty (StateIds::PLUGIN_INIT, (data[0] & 1) != 0, nullptr);

    const auto payload = KOV::UdpStreamHub::textFromDatagram (reinterpret_cast<const char*> (data + 1), (int) size - 1);
    check (payload.length() <= (int) size - 1, "a datagram became longer than its bytes");

    // As the receiver hands the texts over, and each text on its own as well.
    if (const auto report = KOV::UDPReceiver::splitReport (payload))
    {
        check (report->knobs.endsWith ("]]}") && report->comp.startsWith ("{"), "a report was cut wrongly");
        p.applyDeviceJson (report->knobs, {});
        p.applyDeviceJson (report->comp, {});
    }
    p.applyDeviceJson (payload, {});

    checkProcessor (p);
    // Reports overwrite what earlier ones set: the tree never grows by more than one flag per control.
    check (countNodes (root) <= juce::jmax (nodesBefore, 1) + 13, "the state tree grows");
    drainMessagesSometimes();
    return 0;
}
