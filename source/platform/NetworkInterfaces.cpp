#include "platform/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <mutex>

namespace Platform
{
namespace
{
std::mutex providerLock;
std::function<NetworkInterfaces::Table()> testProvider;

juce::uint32 hostOrder (const sockaddr* a)
{
    // Called only on entries whose address family was checked to be AF_INET, so the cast to
    // sockaddr_in matches the address.
    return ntohl (reinterpret_cast<const sockaddr_in*> (a)->sin_addr.s_addr);
}

NetworkInterfaces::Table readSystemTable()
{
    NetworkInterfaces::Table table;
    ifaddrs* list = nullptr;
    if (::getifaddrs (&list) != 0)
        return table;

    // Both flags are set once getifaddrs succeeds, even when no entry qualifies, so an empty table
    // reads as empty rather than unread.
    table.addressTableRead = true;
    table.adapterListRead = true;
    for (auto* i = list; i != nullptr; i = i->ifa_next)
    {
        // Entries without an address or mask, non-IPv4 entries and interfaces that are down give
        // no row.
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr || i->ifa_addr->sa_family != AF_INET
            || (i->ifa_flags & IFF_UP) == 0)
            continue;

        NetworkInterfaces::AddressRow row;
        row.address = hostOrder (i->ifa_addr);
        row.mask = hostOrder (i->ifa_netmask);
        row.hasBroadcast = (i->ifa_flags & IFF_BROADCAST) != 0 && i->ifa_broadaddr != nullptr;
        table.addressRows.push_back (row);

        // Loopback keeps its address row but is left out of the adapter list.
        if ((i->ifa_flags & IFF_LOOPBACK) == 0)
            table.adapterAddresses.add (NetworkInterfaces::toDotted (row.address));
    }
    ::freeifaddrs (list);
    return table;
}
} // namespace

NetworkInterfaces::Table NetworkInterfaces::read()
{
    std::function<Table()> provider;
    {
        const std::lock_guard<std::mutex> lock (providerLock);
        // The provider is copied under the lock and called after it is released, so a provider may
        // itself call setProviderForTesting without deadlocking on the mutex.
        provider = testProvider;
    }
    return provider ? provider() : readSystemTable();
}

void NetworkInterfaces::setProviderForTesting (std::function<Table()> provider)
{
    const std::lock_guard<std::mutex> lock (providerLock);
    testProvider = std::move (provider);
}

juce::String NetworkInterfaces::toDotted (juce::uint32 a)
{
    // Most significant byte first: 0xC0A80001 gives 192.168.0.1.
    return juce::String ((a >> 24) & 0xff) + "." + juce::String ((a >> 16) & 0xff) + "."
           + juce::String ((a >> 8) & 0xff) + "." + juce::String (a & 0xff);
}
} // namespace Platform
