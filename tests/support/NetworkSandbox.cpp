/*
 * Moves the test process into a private Linux network namespace and refuses to go on unless that
 * namespace is isolated. enterPrivateNetwork reads the starting namespace id and then unshares.
 * When not root, it also creates a user namespace that maps the caller to id 0. It then brings lo
 * up and hands the interface list to whyNotIsolated. Only full success sets the flag that
 * runInSandbox and makeNetnsDirectoryPrivate require. Any failure yields skipExitCode, which
 * enterPrivateNetworkOrSkip turns into process exit.
 */
#include "support/NetworkSandbox.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport
{
namespace
{
// Set only by a successful enterPrivateNetwork and never cleared; it gates the helpers that run
// commands or change mounts.
bool sandboxEntered = false;

bool isTestInterface (const std::string& name)
{
    // rfind with position 0 is a starts-with test, so "pn0" matches and "eth0" does not.
    return name == "lo" || name.rfind ("pn", 0) == 0;
}

bool isAllowedIPv4 (const std::string& text)
{
    in_addr a {};
    if (inet_pton (AF_INET, text.c_str(), &a) != 1)
        return false;
    const auto v = ntohl (a.s_addr);
    return (v >> 24) == 127 || (v >> 16) == ((10u << 8) | 77u);
}

bool isAllowedIPv6 (const std::string& text)
{
    in6_addr a {};
    if (inet_pton (AF_INET6, text.c_str(), &a) != 1)
        return false;
    return IN6_IS_ADDR_LOOPBACK (&a) || IN6_IS_ADDR_LINKLOCAL (&a);
}

bool writeFile (const char* path, const std::string& text)
{
    const int fd = ::open (path, O_WRONLY);
    if (fd < 0)
        return false;
    // A short write counts as failure. Without O_CREAT, a missing proc file fails at open.
    const bool ok = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    ::close (fd);
    return ok;
}

bool bringLoopbackUp()
{
    const int fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq req {};
    std::strncpy (req.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first, so only IFF_UP is added and the other flags keep their
    // values.
    bool ok = ::ioctl (fd, SIOCGIFFLAGS, &req) == 0;
    if (ok)
    {
        req.ifr_flags |= IFF_UP;
        ok = ::ioctl (fd, SIOCSIFFLAGS, &req) == 0;
    }
    ::close (fd);
    return ok;
}
} // namespace

std::string currentNetworkNamespace()
{
    char buffer[128] = {};
    // readlink does not add a terminator, so the returned length builds the string. An error gives
    // empty text, which every caller treats as unreadable.
    const auto n = ::readlink ("/proc/self/ns/net", buffer, sizeof (buffer) - 1);
    return n > 0 ? std::string (buffer, (size_t) n) : std::string();
}

std::vector<InterfaceAddress> listInterfaceAddresses()
{
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs (&list) != 0)
        return result;
    for (auto* i = list; i != nullptr; i = i->ifa_next)
    {
        // getifaddrs can list entries without an address; these are skipped.
        if (i->ifa_addr == nullptr)
            continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = family == AF_INET ? (const void*) &((sockaddr_in*) i->ifa_addr)->sin_addr
                                            : (const void*) &((sockaddr_in6*) i->ifa_addr)->sin6_addr;
        ::inet_ntop (family, raw, text, sizeof (text));
        // Each address becomes one entry, so an interface with both an IPv4 and an IPv6 address
        // yields two entries, each carrying the interface's up flag.
        result.push_back ({ i->ifa_name, family, text, (i->ifa_flags & IFF_UP) != 0 });
    }
    ::freeifaddrs (list);
    return result;
}

std::string whyNotIsolated (const std::string& startNamespace, const std::string& currentNamespace,
                            const std::vector<InterfaceAddress>& interfaces)
{
    // Empty current-namespace text counts as not isolated, so a failed read can never pass.
    if (currentNamespace.empty() || currentNamespace == startNamespace)
        return "still in the network namespace the process started in";

    for (const auto& a : interfaces)
    {
        // Interfaces that are down are ignored whatever addresses they hold. The first offending
        // address on an up interface ends the check with its reason.
        if (! a.up)
            continue;
        if (! isTestInterface (a.interface))
            return "interface " + a.interface + " is up";
        // listInterfaceAddresses yields only AF_INET and AF_INET6 entries, so every non-IPv4 entry
        // is checked as IPv6.
        const bool allowed = a.family == AF_INET ? isAllowedIPv4 (a.address) : isAllowedIPv6 (a.address);
        if (! allowed)
            return "interface " + a.interface + " has address " + a.address;
    }
    return {};
}

int enterPrivateNetwork (const UnshareFunction& unshareFn)
{
    const auto start = currentNetworkNamespace();
    if (start.empty())
    {
        std::fprintf (stderr, "network sandbox: cannot read the current network namespace\n");
        return skipExitCode;
    }

    // Root can unshare the network namespace directly. Otherwise the new user namespace grants the
    // capability needed for it.
    if (::geteuid() == 0)
    {
        if (unshareFn (CLONE_NEWNET) != 0)
        {
            std::fprintf (stderr, "network sandbox: unshare(CLONE_NEWNET) failed: %s\n", std::strerror (errno));
            return skipExitCode;
        }
    }
    else
    {
        // The ids are read before unshare because, inside a new user namespace, they read as the
        // overflow ids until the maps are written.
        const auto uid = ::getuid();
        const auto gid = ::getgid();
        if (unshareFn (CLONE_NEWUSER | CLONE_NEWNET) != 0)
        {
            std::fprintf (stderr, "network sandbox: unshare(CLONE_NEWUSER|CLONE_NEWNET) failed: %s\n", std::strerror (errno));
            return skipExitCode;
        }
        // Linux requires setgroups to be denied before an unprivileged process writes gid_map.
        // Each map "0 <id> 1" maps only the caller's id to 0 inside the namespace. Whether the
        // sandbox holds is decided by the checks below.
        writeFile ("/proc/self/setgroups", "deny");
        writeFile ("/proc/self/uid_map", "0 " + std::to_string (uid) + " 1");
        writeFile ("/proc/self/gid_map", "0 " + std::to_string (gid) + " 1");
    }

    // lo is raised only when the namespace id really changed. An injected unshare that returns 0
    // without acting therefore never touches the starting namespace's lo, and the isolation check
    // then refuses.
    if (currentNetworkNamespace() != start && ! bringLoopbackUp())
    {
        std::fprintf (stderr, "network sandbox: cannot bring lo up\n");
        return skipExitCode;
    }

    // The namespace id is read afresh, so the verdict rests on the state actually reached, not on
    // unshare's return value.
    const auto why = whyNotIsolated (start, currentNetworkNamespace(), listInterfaceAddresses());
    if (! why.empty())
    {
        std::fprintf (stderr, "network sandbox: refusing to run: %s\n", why.c_str());
        return skipExitCode;
    }
    sandboxEntered = true;
    return 0;
}

void enterPrivateNetworkOrSkip()
{
    // Exiting instead of returning means no test runs outside the sandbox.
    if (const int code = enterPrivateNetwork ([] (int flags) { return ::unshare (flags); }); code != 0)
        std::exit (code);
}

int runInSandbox (const std::string& command)
{
    if (! sandboxEntered)
        return -1;
    // Returns std::system's raw wait status, not the command's exit code.
    return std::system (command.c_str());
}

bool makeNetnsDirectoryPrivate()
{
    if (! sandboxEntered)
        return false;
    // A new mount namespace with / made recursively private keeps the tmpfs below from propagating
    // to the parent's mount tree. The mkdir result is ignored because the directory may already
    // exist.
    if (::unshare (CLONE_NEWNS) != 0)
        return false;
    if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    ::mkdir ("/run/netns", 0755);
    return ::mount ("tmpfs", "/run/netns", "tmpfs", 0, "mode=0755") == 0;
}
} // namespace TestSupport
