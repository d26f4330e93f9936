/*
 * Checks the network sandbox that the networking tests rely on: that this binary sees only
 * loopback and test interfaces, how whyNotIsolated judges namespace ids and interface lists, and
 * that enterPrivateNetwork refuses to carry on when its unshare call fails or has no effect.
 */
#include "support/JuceTestEnvironment.h"
#include "support/NetworkSandbox.h"

#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

using TestSupport::InterfaceAddress;

TEST (NetworkSandbox, ThisBinaryRunsInAPrivateNamespace)
{
    // Interfaces that are down are not checked; an up one must be loopback or have a name starting
    // with pn.
    for (const auto& a : TestSupport::listInterfaceAddresses())
        if (a.up)
            EXPECT_TRUE (a.interface == "lo" || a.interface.rfind ("pn", 0) == 0) << a.interface;
}

TEST (NetworkSandbox, IsolationVerdicts)
{
    // start and current are the namespace ids before and after the switch; an empty verdict from
    // whyNotIsolated means isolated.
    struct Case { const char* name; std::string start, current; std::vector<InterfaceAddress> ifs; bool isolated; };
    const std::vector<Case> cases {
        { "loopback only", "net:[1]", "net:[2]", { { "lo", AF_INET, "127.0.0.1", true }, { "lo", AF_INET6, "::1", true } }, true },
        { "test hosts", "net:[1]", "net:[2]", { { "pn0", AF_INET, "10.77.0.1", true }, { "pn0", AF_INET6, "fe80::1", true } }, true },
        { "host namespace", "net:[1]", "net:[1]", { { "lo", AF_INET, "127.0.0.1", true } }, false },
        { "unknown namespace", "net:[1]", "", {}, false },
        { "real interface up", "net:[1]", "net:[2]", { { "eth0", AF_INET, "10.77.0.5", true } }, false },
        { "real interface down", "net:[1]", "net:[2]", { { "eth0", AF_INET, "192.168.1.5", false } }, true },
        { "test interface, LAN address", "net:[1]", "net:[2]", { { "pn1", AF_INET, "192.168.1.5", true } }, false },
        { "test interface, public IPv6", "net:[1]", "net:[2]", { { "pn1", AF_INET6, "2001:db8::1", true } }, false },
    };
    // An unchanged or unknown namespace, an up real interface, or a test interface carrying a LAN
    // or public address each give a reason; a down interface does not.
    for (const auto& c : cases)
        EXPECT_EQ (TestSupport::whyNotIsolated (c.start, c.current, c.ifs).empty(), c.isolated) << c.name;
}

// A networking test whose namespace switch fails, or silently does nothing, must not run: it exits with
// the skip code instead of falling back to the network it started in.
TEST (NetworkSandbox, RefusesToRunWhenTheNamespaceIsNotPrivate)
{
    // Passed in place of unshare: one reports failure with EPERM, the other claims success but
    // changes nothing.
    const std::vector<std::pair<const char*, TestSupport::UnshareFunction>> cases {
        { "unshare fails", [] (int) { errno = EPERM; return -1; } },
        { "unshare does nothing", [] (int) { return 0; } },
    };
    for (const auto& [name, fn] : cases)
    {
        // Each attempt runs in a forked child so this process keeps its own namespace, and _exit
        // leaves without running the exit handlers inherited from the parent.
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            const int code = TestSupport::enterPrivateNetwork (fn);
            ::_exit (code == 0 ? 0 : code);
        }
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFEXITED (status)) << name;
        // Only a status of 77 passes; zero or any other status means the child went on or failed
        // another way.
        EXPECT_EQ (WEXITSTATUS (status), 77) << name;
    }
}
