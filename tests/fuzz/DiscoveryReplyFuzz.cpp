// Discovery: a reply to the broadcast (the serial it carries when it names the device), and a datagram
// on the passive listen port, whose content is never read (only its sender counts).

#include "FuzzSupport.h"

#include <kov_broadcast/kov_broadcast.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace FuzzSupport;
    bringUpFramework();

    const auto* bytes = reinterpret_cast<const char*> (data);
    // The exchange reads at most this many bytes of a reply.
    const int n = (int) juce::jmin (size, (size_t) KOV::Broadcast::readBytes);

    for (const juce::String name : { "MORVEX", "" })
        if (const auto serial = KOV::Broadcast::serialFromReply (bytes, n, name))
            check (serial->length() <= 10, "a serial longer than 10 characters");

    return 0;
}
