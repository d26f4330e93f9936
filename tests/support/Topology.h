#pragma once

#include "DeviceSimulator.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace DiscoveryTest
{
// Test hosts inside the private network: network namespaces joined to this one by veth pairs, every
// interface named pn*, every address in 10.77.0.0/16. Needs TestSupport::makeNetnsDirectoryPrivate().
class Topology
{
public:
    ~Topology();

    // A bridge pnbr0 with 10.77.0.1/24 and a fixed hardware address on this computer.
    bool addBridge();
    // A host namespace joined to the bridge (address 10.77.0.x/24).
    bool addHostOnBridge (const std::string& name, const std::string& address);
    // A further computer interface on the bridge (address 10.77.0.x/24).
    bool addComputerInterfaceOnBridge (const std::string& interface, const std::string& address);
    bool waitUntilUp (const std::string& interface);
    bool removeLink (const std::string& interface);
    // Link i (1..250): computer interface pnb<i> 10.77.<i>.1/24, peer pn0 with 10.77.<i>.2/24 in namespace name.
    bool addLink (int i, const std::string& name);

private:
    bool run (const std::string& command);
    std::vector<std::string> namespaces, links;
};

// A simulated unit running inside another namespace, on a thread of its own that has joined it.
class DeviceInNamespace
{
public:
    DeviceInNamespace (const std::string& ns, DeviceSim::Config config);
    ~DeviceInNamespace();

    bool isRunning() const { return running; }
    std::string error() const { return why; }
    DeviceSim::DeviceSimulator& sim() { return *simulator; }

private:
    std::unique_ptr<DeviceSim::DeviceSimulator> simulator;
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, stopRequested = false, running = false;
    std::string why;
    std::thread thread;
};
} // namespace DiscoveryTest
