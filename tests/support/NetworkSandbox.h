#pragma once

#include <functional>
#include <string>
#include <vector>

namespace TestSupport
{
// The exit code CTest reads as "skipped" (SKIP_RETURN_CODE in cmake/Testing.cmake).
constexpr int skipExitCode = 77;

// One address of one interface, as the isolation check sees it.
struct InterfaceAddress
{
    std::string interface;
    int family = 0;        // AF_INET, AF_INET6
    std::string address;   // numeric form
    bool up = false;
};

// Decides whether the network a test sees is a private one: a namespace other than the one the process started
// in, where every interface that is up is lo or a test interface (pn*) with addresses only in 127.0.0.0/8 or
// 10.77.0.0/16 (IPv6: loopback and link-local only). Returns an empty text when it is, else why not.
std::string whyNotIsolated (const std::string& startNamespace, const std::string& currentNamespace,
                            const std::vector<InterfaceAddress>& interfaces);

std::string currentNetworkNamespace();
std::vector<InterfaceAddress> listInterfaceAddresses();

// Moves the process into a fresh network namespace with only loopback up, then verifies it.
// Returns 0 on success, skipExitCode on any failure; it never falls back to the host's network.
// Call it before any thread exists. The unshare function is injectable so the refusal path can be tested.
using UnshareFunction = std::function<int (int flags)>;
int enterPrivateNetwork (const UnshareFunction& unshareFn);

// For test mains: enterPrivateNetwork with the real unshare; exits with skipExitCode when it fails.
void enterPrivateNetworkOrSkip();

// Runs a shell command inside the private namespace (for building test topologies with `ip`).
// Refuses (returns -1) unless enterPrivateNetwork has succeeded in this process.
int runInSandbox (const std::string& command);

// Makes /run/netns private to this process (a new mount namespace with a tmpfs there), so that
// `ip netns add` creates namespaces that vanish with the test. Call after enterPrivateNetwork.
bool makeNetnsDirectoryPrivate();
} // namespace TestSupport
