// A full broadcast sweep over 1, 4 and 16 test interfaces, each leading to a host namespace, with and without a
// simulated unit answering on every one. The figure to compare: seconds per interface (1 s for a silent one).
#include "support/TemporaryFolder.h"
#include "state/StateIds.h"
#include "support/Topology.h"
#include "platform/NetworkInterfaces.h"
#include "support/BenchmarkMain.h"
#include "support/NetworkSandbox.h"

#include <kov_broadcast/kov_broadcast.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr int maxInterfaces = 16;

std::unique_ptr<DiscoveryTest::Topology> topology;
std::vector<std::unique_ptr<DiscoveryTest::DeviceInNamespace>> units;

bool buildTopology()
{
    topology = std::make_unique<DiscoveryTest::Topology>();
    for (int i = 1; i <= maxInterfaces; ++i)
    {
        const auto ns = "bd" + std::to_string (i);
        if (! topology->addLink (i, ns))
            return false;
        DeviceSim::Config c;
        c.bindAddress = "10.77." + std::to_string (i) + ".2";
        c.httpPort = 18080;
        c.serial = "BENCH" + std::to_string (10000 + i);
        units.push_back (std::make_unique<DiscoveryTest::DeviceInNamespace> (ns, c));
        if (! units.back()->isRunning())
        {
            std::fprintf (stderr, "unit %d: %s\n", i, units.back()->error().c_str());
            return false;
        }
    }
    return true;
}

// Exactly the first n test interfaces (the computer's side of each link).
void useInterfaces (int n)
{
    Platform::NetworkInterfaces::Table t;
    t.addressTableRead = t.adapterListRead = true;
    for (int i = 1; i <= n; ++i)
    {
        const auto address = (10u << 24) | (77u << 16) | ((juce::uint32) i << 8) | 1u;
        t.addressRows.push_back ({ address, 0xffffff00u, true });
        t.adapterAddresses.add (Platform::NetworkInterfaces::toDotted (address));
    }
    Platform::NetworkInterfaces::setProviderForTesting ([t] { return t; });
}

void BM_FullSweep (benchmark::State& st)
{
    const int n = (int) st.range (0);
    const bool devices = st.range (1) != 0;
    for (auto& u : units)
        u->sim().setDiscoveryAnswers (devices);
    useInterfaces (n);

    juce::ValueTree tree ("MORVEX");
    tree.setProperty (StateIds::DEVICE_NAME, "MORVEX", nullptr);
    KOV::Broadcast broadcast ("MORVEX", tree);

    for (auto _ : st)
    {
        benchmark::DoNotOptimize (broadcast.broadcastToAllInterfaces());
        const int found = broadcast.getDeviceListSnapshot().deviceCount;
        if (found != (devices ? n : 0))
            st.SkipWithError ("unexpected number of devices");
    }
    st.counters["s_per_interface"] = benchmark::Counter ((double) n, benchmark::Counter::kIsIterationInvariantRate
                                                                         | benchmark::Counter::kInvert);
}
BENCHMARK (BM_FullSweep)
    ->ArgNames ({ "interfaces", "devices" })
    ->ArgsProduct ({ { 1, 4, 16 }, { 0, 1 } })
    ->Iterations (1)
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);
} // namespace

int BenchmarkMain::runBenchmarks (const Options&)
{
    // Before any thread of ours exists: a /run/netns of our own for the test hosts.
    if (! TestSupport::makeNetnsDirectoryPrivate())
        return TestSupport::skipExitCode;

    // The sweep logs its start and end; keep that out of the user's folders when run by hand too.
    const auto logs = TestSupport::makeTemporaryFolder ("morvex-bench").value();
    ::setenv ("XDG_DATA_HOME", logs.getFullPathName().toRawUTF8(), 1);

    if (! buildTopology())
    {
        std::fprintf (stderr, "cannot build the test hosts\n");
        units.clear();
        topology.reset();
        return TestSupport::skipExitCode;
    }

    benchmark::RunSpecifiedBenchmarks();

    units.clear();
    topology.reset();
    logs.deleteRecursively();
    return 0;
}
