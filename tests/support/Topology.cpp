#include "support/Topology.h"

#include "support/NetworkSandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace DiscoveryTest
{
namespace
{
bool isTestAddress (const std::string& a) { return a.rfind ("10.77.", 0) == 0; }
bool isTestName (const std::string& n) { return ! n.empty() && n.find_first_not_of ("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos; }
} // namespace

Topology::~Topology()
{
    for (const auto& l : links)
        TestSupport::runInSandbox ("ip link del " + l + " 2>/dev/null");
    for (const auto& n : namespaces)
        TestSupport::runInSandbox ("ip netns del " + n + " 2>/dev/null");
}

bool Topology::run (const std::string& command)
{
    return TestSupport::runInSandbox ("set -e; " + command) == 0;
}

bool Topology::addBridge()
{
    // A hardware address of its own: a bridge without one takes the lowest of its ports' and changes it when a
    // port with a lower one joins (addComputerInterfaceOnBridge), and the units' neighbour entries for 10.77.0.1
    // then name an address the bridge no longer answers to, so their replies are lost.
    if (! run ("ip link add pnbr0 address 02:77:00:00:00:01 type bridge forward_delay 0; ip addr add 10.77.0.1/24 dev pnbr0; "
               "ip link set pnbr0 up"))
        return false;
    links.push_back ("pnbr0");
    return true;
}

bool Topology::addHostOnBridge (const std::string& name, const std::string& address)
{
    if (! isTestName (name) || ! isTestAddress (address))
        return false;
    namespaces.push_back (name);
    return run ("ip netns add " + name + "; ip link add pn" + name + " type veth peer name pn0 netns " + name
                + "; ip link set pn" + name + " master pnbr0 up; ip -n " + name + " link set lo up; ip -n " + name
                + " addr add " + address + "/24 dev pn0; ip -n " + name + " link set pn0 up")
        && waitUntilUp ("pn" + name);
}

bool Topology::addComputerInterfaceOnBridge (const std::string& interface, const std::string& address)
{
    if (interface.rfind ("pn", 0) != 0 || ! isTestName (interface) || ! isTestAddress (address))
        return false;
    links.push_back (interface);
    // Two of this computer's interfaces on one segment: a reply may arrive on the one whose route is not the
    // best back to its sender, which reverse-path filtering (the distribution's default) would drop.
    return run ("for f in /proc/sys/net/ipv4/conf/*/rp_filter; do echo 0 > $f; done")
        && run ("ip link add " + interface + " type veth peer name " + interface + "p; ip link set " + interface
                + "p master pnbr0 up; ip addr add " + address + "/24 dev " + interface + "; ip link set " + interface + " up")
        && waitUntilUp (interface) && waitUntilUp (interface + "p");
}

bool Topology::waitUntilUp (const std::string& interface)
{
    // A new link takes a moment to carry traffic on a loaded machine; a broadcast sent before that is lost.
    return run ("for i in $(seq 100); do ip -o link show dev " + interface
                + " | grep -q 'state UP' && exit 0; sleep 0.05; done; exit 1");
}

bool Topology::removeLink (const std::string& interface)
{
    links.erase (std::remove (links.begin(), links.end(), interface), links.end());
    return run ("ip link del " + interface);
}

bool Topology::addLink (int i, const std::string& name)
{
    if (i < 1 || i > 250 || ! isTestName (name))
        return false;
    const auto net = "10.77." + std::to_string (i) + ".";
    namespaces.push_back (name);
    return run ("ip netns add " + name + "; ip link add pnb" + std::to_string (i) + " type veth peer name pn0 netns " + name
                + "; ip addr add " + net + "1/24 dev pnb" + std::to_string (i) + "; ip link set pnb" + std::to_string (i)
                + " up; ip -n " + name + " link set lo up; ip -n " + name + " addr add " + net + "2/24 dev pn0; ip -n "
                + name + " link set pn0 up");
}

DeviceInNamespace::DeviceInNamespace (const std::string& ns, DeviceSim::Config config)
{
    thread = std::thread ([this, ns, config]
    {
        std::string error;
        const int fd = ::open (("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        // Only this thread moves: the simulator's sockets are made here, so they live in the device's network.
        if (fd < 0 || ::setns (fd, CLONE_NEWNET) != 0)
            error = "cannot join namespace " + ns;
        if (fd >= 0)
            ::close (fd);

        if (error.empty())
        {
            simulator = std::make_unique<DeviceSim::DeviceSimulator> (config);
            if (! simulator->start())
                error = simulator->lastError();
        }

        std::unique_lock<std::mutex> l (lock);
        why = error;
        running = error.empty();
        started = true;
        changed.notify_all();
        changed.wait (l, [this] { return stopRequested; });
        if (simulator != nullptr)
            simulator->stop();
    });

    std::unique_lock<std::mutex> l (lock);
    changed.wait (l, [this] { return started; });
}

DeviceInNamespace::~DeviceInNamespace()
{
    {
        const std::lock_guard<std::mutex> l (lock);
        stopRequested = true;
    }
    changed.notify_all();
    thread.join();
}
} // namespace DiscoveryTest
