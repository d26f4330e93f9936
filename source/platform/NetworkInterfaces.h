#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace Platform
{
// The computer's IPv4 interfaces as the broadcast discovery reads them: an address table (every IPv4
// address with its mask and whether its interface has a broadcast address) and the addresses that a
// network adapter lists. Loopback is in the address table but, as with the Windows adapter list, no
// adapter lists it. Interfaces that are down are left out.
class NetworkInterfaces
{
public:
    struct AddressRow
    {
        juce::uint32 address = 0; // host byte order
        juce::uint32 mask = 0;    // host byte order
        bool hasBroadcast = false;
    };

    struct Table
    {
        bool addressTableRead = false;
        std::vector<AddressRow> addressRows;
        bool adapterListRead = false;
        juce::StringArray adapterAddresses; // dotted text
    };

    // The current table (or what the test provider returns).
    static Table read();

    // Replaces the system's table for tests; an empty function restores it.
    static void setProviderForTesting (std::function<Table()> provider);

    // Dotted text of an address in host byte order.
    static juce::String toDotted (juce::uint32 hostOrderAddress);
};
} // namespace Platform
