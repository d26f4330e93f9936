// Host automation to the device: setValueNotifyingHost on a thread other than the message thread (as a host's
// automation does) in one of 8 instances driving one simulated device, until the "/knob?" request arrives there.
// The other 7 instances mirror the change on the same call. Loopback, in a private network.
//   ControlPath/automation8: p50/p99 of change-to-request latency, and of the automating call itself.
// Pass --quick for a short run without meaningful figures (the CTest entry).
#include "BenchmarkSupport.h"
#include "DeviceSimulator.h"
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "support/BenchmarkMain.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <random>
#include <thread>

namespace
{
using namespace BenchmarkSupport;
using Clock = DeviceSim::Clock;
constexpr int numInstances = 8;
constexpr int streamPort = 50125;
const juce::String deviceIp ("127.0.0.2");

bool quick = false;
DeviceSim::DeviceSimulator* device = nullptr;
std::vector<std::unique_ptr<KOV::PluginProcessor>>* instances = nullptr;

void automation8 (benchmark::State& state)
{
    std::mt19937 random (4321);
    std::uniform_int_distribution<int> phaseUs (0, 5000);
    std::vector<double> latencies, callUs;
    size_t missing = 0, extra = 0, notMirrored = 0;
    int sequence = 1;

    auto& sender = *(*instances)[0];
    auto* param = sender.apvts.getParameter ("3");

    for (auto _ : state)
    {
        device->clearRequests();
        const auto plain = (float) (sequence++ % 25500) * 0.01f;

        const auto t0 = Clock::now();
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
        const auto t1 = Clock::now();
        callUs.push_back (ms (t1 - t0) * 1000.0);

        if (! device->waitForRequests (1, 2000))
        {
            ++missing;
            state.SetIterationTime (2.0);
            continue;
        }
        const auto first = device->requests().front();
        latencies.push_back (ms (first.time - t0));
        state.SetIterationTime (std::chrono::duration<double> (first.time - t0).count());

        for (size_t i = 1; i < instances->size(); ++i)
            if (std::abs ((*instances)[i]->apvts.getRawParameterValue ("3")->load() - plain) > 1e-3f)
                ++notMirrored;

        // Land the next change at another point of the sender's 5 ms tick; a second request would show here.
        std::this_thread::sleep_for (std::chrono::microseconds (5000 + phaseUs (random)));
        if (device->requestCount() > 1)
            extra += device->requestCount() - 1;
    }

    state.counters["p50_ms"] = percentile (latencies, 50.0);
    state.counters["p99_ms"] = percentile (latencies, 99.0);
    state.counters["max_ms"] = latencies.empty() ? 0.0 : *std::max_element (latencies.begin(), latencies.end());
    state.counters["call_p50_us"] = percentile (callUs, 50.0);
    state.counters["call_p99_us"] = percentile (callUs, 99.0);
    state.counters["changes"] = (double) latencies.size();
    state.counters["missing"] = (double) missing;
    state.counters["extra_requests"] = (double) extra;
    state.counters["not_mirrored"] = (double) notMirrored;
}

} // namespace

int BenchmarkMain::runBenchmarks (const Options& options)
{
    quick = options.quick;

    DeviceSim::Config config;
    config.bindAddress = deviceIp.toStdString();
    config.httpPort = 0;
    config.streamPort = streamPort;
    config.streamIntervalMs = 20;
    config.listenForBroadcasts = false;
    DeviceSim::DeviceSimulator sim (config);
    if (! sim.start())
    {
        std::fprintf (stderr, "device simulator: %s\n", sim.lastError().c_str());
        return 1;
    }
    sim.setStreamTarget ("127.0.0.1", streamPort);
    device = &sim;

    int result = 0;
    {
        MessageThread messageThread;
        std::vector<std::unique_ptr<KOV::PluginProcessor>> made;
        instances = &made;

        messageThread.call ([&] {
            for (int i = 0; i < numInstances; ++i)
            {
                juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
                made.push_back (std::make_unique<KOV::PluginProcessor>());
                auto root = made.back()->apvts.state;
                root.setProperty (StateIds::HTTP_PORT, sim.httpPort(), nullptr);
                root.setProperty (StateIds::DEVICE_IP, deviceIp, nullptr);
                root.setProperty (StateIds::DEVICE_PORT, streamPort, nullptr);
            }
        });

        // Every instance through its initial sync, driven by the device's stream.
        const auto deadline = Clock::now() + std::chrono::seconds (10);
        bool synced = false;
        while (! synced && Clock::now() < deadline)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            synced = messageThread.call ([&] {
                return std::none_of (made.begin(), made.end(), [] (const auto& p) { return (bool) p->apvts.state[StateIds::PLUGIN_INIT]; });
            });
        }
        if (! synced)
        {
            std::fprintf (stderr, "the instances did not take the device's first report in\n");
            result = 1;
        }
        else
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100)); // the sync's echo windows close
            auto* b = benchmark::RegisterBenchmark ("ControlPath/automation8", automation8)->UseManualTime()->Unit (benchmark::kMillisecond);
            b->Iterations (quick ? 20 : 2000);
            benchmark::RunSpecifiedBenchmarks();
        }

        messageThread.call ([&] { made.clear(); });
        instances = nullptr;
    }

    sim.stop();
    return result;
}
