// Time from setKnob to the simulated device receiving the "/knob?" request, on loopback in a private network.
//   KnobLatency/single: one change at a random phase of the 5 ms tick, waiting for it to arrive each time.
//   KnobLatency/burst13At1kHz: all 13 controls changed every millisecond; a change counts as arrived with the
//   first request that carries that control's value from this change or a later one (coalescing).
//   KnobLatency/burst50In10ms: 50 changes of one control 0.2 ms apart, then a pause; how many requests each burst
//   gives (at most 3: one at once, one per tick, for a burst that the scheduler kept within 10 ms) and whether the
//   last carries the last value.
//   KnobLatency/hostChanges/origin:message_thread, .../origin:audio_thread: a host's parameter changes, 100 a
//   second at random points of their own 10 ms (some less than a tick after the one before), made on the message
//   thread, where a change that finds the sender idle leaves at once, or on an audio thread of the host's
//   (SCHED_FIFO where allowed), which hands it over lock-free to the process's ticker as the processor does;
//   from the change to the first request at the device carrying its value or a later one. From the audio thread,
//   also the part of that spent waking the ticker: from the change to the ticker sending it (handover_*).
// Pass --quick for a short run without meaningful figures (the CTest entry).
#include "BenchmarkSupport.h"
#include "DeviceSimulator.h"
#include "core/ParameterHandOver.h"
#include "network/KnobBatchProcessor.h"
#include "support/BenchmarkMain.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <random>
#include <string>
#include <thread>

namespace
{
using namespace BenchmarkSupport;
using Clock = DeviceSim::Clock;
constexpr double tickMs = 5.0;

// A second 5 ms timer on the same message thread: how regular the framework's ticks are under this load.
class TickProbe : public juce::Timer
{
public:
    void reset()
    {
        const std::lock_guard<std::mutex> l (lock);
        gaps.clear();
        last = Clock::now();
    }

    std::vector<double> tickGaps()
    {
        const std::lock_guard<std::mutex> l (lock);
        return gaps;
    }

private:
    void timerCallback() override
    {
        const auto now = Clock::now();
        const std::lock_guard<std::mutex> l (lock);
        gaps.push_back (std::chrono::duration<double, std::milli> (now - last).count());
        last = now;
    }

    std::mutex lock;
    std::vector<double> gaps;
    Clock::time_point last = Clock::now();
};

bool quick = false;
MessageThread* messageLoop = nullptr;
TickProbe* tickProbe = nullptr;
DeviceSim::DeviceSimulator* device = nullptr;
KnobBatchProcessor* sender = nullptr;
const juce::String deviceIp ("127.0.0.2");

void report (benchmark::State& state, const std::vector<double>& latencies, size_t missing)
{
    const auto gaps = tickProbe->tickGaps();
    state.counters["tick_gap_p99_ms"] = percentile (gaps, 99.0);
    const auto p99 = percentile (latencies, 99.0);
    state.counters["p50_ms"] = percentile (latencies, 50.0);
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = latencies.empty() ? 0.0 : *std::max_element (latencies.begin(), latencies.end());
    state.counters["changes"] = (double) latencies.size();
    state.counters["missing"] = (double) missing;
    state.counters["p99_within_1.5_ticks"] = p99 <= 1.5 * tickMs ? 1.0 : 0.0;
}

// Values 0.01 apart, so every change of a run has its own text and can be traced on the wire.
float valueFor (int sequence) { return (float) (sequence % 25500) * 0.01f; }
int sequenceOf (const std::string& text) { return (int) std::lround (std::strtod (text.c_str(), nullptr) * 100.0); }

void single (benchmark::State& state)
{
    std::mt19937 random (1234);
    std::uniform_int_distribution<int> phaseUs (0, 5000);
    std::vector<double> latencies;
    size_t missing = 0;
    int sequence = 1;
    tickProbe->reset();

    for (auto _ : state)
    {
        device->clearRequests();
        const auto t0 = Clock::now();
        sender->setKnob ("1", valueFor (sequence++), deviceIp, device->httpPort());

        if (! device->waitForRequests (1, 2000))
        {
            ++missing;
            state.SetIterationTime (2.0);
            continue;
        }
        const auto latency = device->requests().front().time - t0;
        latencies.push_back (ms (latency));
        state.SetIterationTime (std::chrono::duration<double> (latency).count());

        // Land the next change at another point of the tick.
        std::this_thread::sleep_for (std::chrono::microseconds (phaseUs (random)));
    }
    report (state, latencies, missing);
}

void burst (benchmark::State& state)
{
    const int changesPerControl = quick ? 200 : 3000; // at 1 kHz
    constexpr int controls = 13;

    for (auto _ : state)
    {
        device->clearRequests();
        tickProbe->reset();
        std::vector<std::vector<Clock::time_point>> queuedAt (controls, std::vector<Clock::time_point> ((size_t) changesPerControl + 1));

        const auto start = Clock::now();
        for (int k = 1; k <= changesPerControl; ++k)
        {
            std::this_thread::sleep_until (start + std::chrono::microseconds (1000 * (k - 1)));
            for (int id = 0; id < controls; ++id)
            {
                queuedAt[(size_t) id][(size_t) k] = Clock::now();
                sender->setKnob (juce::String (id), valueFor (k), deviceIp, device->httpPort());
            }
        }
        const auto end = Clock::now();

        // Wait until the last value of every control has arrived (or give up).
        const auto deadline = Clock::now() + std::chrono::seconds (3);
        std::vector<DeviceSim::ReceivedRequest> received;
        for (;;)
        {
            received = device->requests();
            std::vector<bool> done (controls, false);
            for (const auto& r : received)
                for (const auto& [id, value] : r.pairs)
                    if (sequenceOf (value) == changesPerControl)
                        done[(size_t) std::atoi (id.c_str())] = true;
            if (std::all_of (done.begin(), done.end(), [] (bool b) { return b; }) || Clock::now() > deadline)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        // Earliest arrival of each control's value from change k or later.
        std::vector<double> latencies;
        size_t missing = 0;
        for (int id = 0; id < controls; ++id)
        {
            std::vector<Clock::time_point> arrival ((size_t) changesPerControl + 2, Clock::time_point::max());
            for (const auto& r : received)
                for (const auto& [pairId, value] : r.pairs)
                    if (std::atoi (pairId.c_str()) == id)
                    {
                        const auto k = sequenceOf (value);
                        if (k >= 1 && k <= changesPerControl)
                            arrival[(size_t) k] = std::min (arrival[(size_t) k], r.time);
                    }
            for (int k = changesPerControl - 1; k >= 1; --k)
                arrival[(size_t) k] = std::min (arrival[(size_t) k], arrival[(size_t) k + 1]);
            for (int k = 1; k <= changesPerControl; ++k)
            {
                if (arrival[(size_t) k] == Clock::time_point::max())
                    ++missing;
                else
                    latencies.push_back (ms (arrival[(size_t) k] - queuedAt[(size_t) id][(size_t) k]));
            }
        }

        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
        report (state, latencies, missing);
        state.counters["requests"] = (double) received.size();
        state.counters["requests_per_s"] = (double) received.size() / std::chrono::duration<double> (end - start).count();
    }
}

void burst50 (benchmark::State& state)
{
    int sequence = 1;
    std::vector<double> requestsPerBurst, lastLatencies;
    int lastMissing = 0, overran = 0;
    double requestsMaxWithin10ms = 0.0;

    for (auto _ : state)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20)); // the sender idle again
        device->clearRequests();
        const auto start = Clock::now();
        int last = 0;
        for (int k = 0; k < 50; ++k)
        {
            std::this_thread::sleep_until (start + std::chrono::microseconds (200 * k));
            last = sequence++;
            sender->setKnob ("1", valueFor (last), deviceIp, device->httpPort());
        }
        const auto lastQueued = Clock::now();

        std::optional<Clock::time_point> lastArrived;
        const auto deadline = Clock::now() + std::chrono::seconds (2);
        while (! lastArrived && Clock::now() < deadline)
        {
            device->waitForRequests (device->requestCount() + 1, 20);
            for (const auto& r : device->requests())
                for (const auto& [id, value] : r.pairs)
                    if (id == "1" && sequenceOf (value) == last)
                        lastArrived = r.time;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10)); // a stray request after the last
        requestsPerBurst.push_back ((double) device->requestCount());
        // A burst that the scheduler stretched past 10 ms may rightly take a request more (one per tick).
        if (lastQueued - start <= std::chrono::milliseconds (10))
            requestsMaxWithin10ms = std::max (requestsMaxWithin10ms, requestsPerBurst.back());
        else
            ++overran;
        if (lastArrived)
            lastLatencies.push_back (ms (*lastArrived - lastQueued));
        else
            ++lastMissing;
        state.SetIterationTime (std::chrono::duration<double> (lastQueued - start).count());
    }

    state.counters["requests_max"] = requestsPerBurst.empty() ? 0.0 : *std::max_element (requestsPerBurst.begin(), requestsPerBurst.end());
    state.counters["requests_p50"] = percentile (requestsPerBurst, 50.0);
    state.counters["requests_max_within_10ms"] = requestsMaxWithin10ms;
    state.counters["bursts_over_10ms"] = (double) overran;
    state.counters["last_value_p50_ms"] = percentile (lastLatencies, 50.0);
    state.counters["last_value_max_ms"] = lastLatencies.empty() ? 0.0 : *std::max_element (lastLatencies.begin(), lastLatencies.end());
    state.counters["last_value_missing"] = (double) lastMissing;
}

enum class Origin
{
    messageThread,
    audioThread
};

void hostChanges (benchmark::State& state, Origin origin)
{
    const int changes = quick ? 20 : 2000;
    std::vector<Clock::time_point> changedAt ((size_t) changes + 1);
    std::mutex handOverLock;
    std::vector<Clock::time_point> handedOverAt ((size_t) changes + 1, Clock::time_point::max()); // under the lock
    bool realtime = false;

    // What the processor does with a change off the message thread: the parameter takes the value, the control is
    // marked as changed, and the ticker sends the parameter's value.
    std::atomic<float> parameter { 0.0f };
    KOV::ParameterHandOver handOver ([&] (int index) {
        const auto value = parameter.load();
        const auto k = (size_t) sequenceOf (std::to_string (value));
        {
            const std::lock_guard<std::mutex> l (handOverLock);
            if (k < handedOverAt.size() && handedOverAt[k] == Clock::time_point::max())
                handedOverAt[k] = Clock::now();
        }
        sender->setKnob (juce::String (index), value, deviceIp, device->httpPort());
    });

    for (auto _ : state)
    {
        device->clearRequests();
        tickProbe->reset();
        std::mt19937 random (4321);
        std::uniform_int_distribution<int> phaseUs (0, 9999);
        std::vector<int> phases;
        for (int k = 1; k <= changes; ++k)
            phases.push_back (phaseUs (random));
        const auto start = Clock::now() + std::chrono::milliseconds (20);

        if (origin == Origin::messageThread)
        {
            for (int k = 1; k <= changes; ++k)
            {
                std::this_thread::sleep_until (start + std::chrono::microseconds (10000 * (k - 1) + phases[(size_t) k - 1]));
                messageLoop->call ([&] {
                    changedAt[(size_t) k] = Clock::now();
                    sender->setKnob ("1", valueFor (k), deviceIp, device->httpPort());
                });
            }
        }
        else
        {
            std::thread audio ([&] {
                sched_param fifo {};
                fifo.sched_priority = 70;
                realtime = ::pthread_setschedparam (::pthread_self(), SCHED_FIFO, &fifo) == 0;
                for (int k = 1; k <= changes; ++k)
                {
                    std::this_thread::sleep_until (start + std::chrono::microseconds (10000 * (k - 1) + phases[(size_t) k - 1]));
                    changedAt[(size_t) k] = Clock::now();
                    parameter = valueFor (k);
                    if (! handOver.park (1))
                        std::abort();
                }
            });
            audio.join();
        }

        // Until the last value has arrived (or for at most 2 s more).
        const auto deadline = Clock::now() + std::chrono::seconds (2);
        std::vector<DeviceSim::ReceivedRequest> received;
        for (;;)
        {
            received = device->requests();
            const bool last = std::any_of (received.begin(), received.end(), [&] (const auto& r) {
                return std::any_of (r.pairs.begin(), r.pairs.end(), [&] (const auto& p) { return sequenceOf (p.second) == changes; });
            });
            if (last || Clock::now() > deadline)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        std::vector<Clock::time_point> arrival ((size_t) changes + 2, Clock::time_point::max());
        for (const auto& r : received)
            for (const auto& [id, value] : r.pairs)
                if (const auto k = sequenceOf (value); id == "1" && k >= 1 && k <= changes)
                    arrival[(size_t) k] = std::min (arrival[(size_t) k], r.time);
        for (int k = changes - 1; k >= 1; --k)
            arrival[(size_t) k] = std::min (arrival[(size_t) k], arrival[(size_t) k + 1]);

        std::vector<double> latencies;
        size_t missing = 0;
        for (int k = 1; k <= changes; ++k)
        {
            if (arrival[(size_t) k] == Clock::time_point::max())
                ++missing;
            else
                latencies.push_back (ms (arrival[(size_t) k] - changedAt[(size_t) k]));
        }
        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
        report (state, latencies, missing);
        state.counters["requests"] = (double) received.size();

        if (origin == Origin::audioThread)
        {
            std::vector<double> handOverLatencies;
            const std::lock_guard<std::mutex> l (handOverLock);
            for (int k = 1; k <= changes; ++k)
                if (handedOverAt[(size_t) k] != Clock::time_point::max())
                    handOverLatencies.push_back (ms (handedOverAt[(size_t) k] - changedAt[(size_t) k]));
            state.counters["handover_p50_ms"] = percentile (handOverLatencies, 50.0);
            state.counters["handover_p99_ms"] = percentile (handOverLatencies, 99.0);
        }
    }
    if (origin == Origin::audioThread)
        state.counters["sched_fifo"] = realtime ? 1.0 : 0.0;
    handOver.detach();
}

} // namespace

int BenchmarkMain::runBenchmarks (const Options& options)
{
    quick = options.quick;

    DeviceSim::Config config;
    config.bindAddress = deviceIp.toStdString();
    config.httpPort = 0;
    config.streamIntervalMs = 1000;
    DeviceSim::DeviceSimulator sim (config);
    if (! sim.start())
    {
        std::fprintf (stderr, "device simulator: %s\n", sim.lastError().c_str());
        return 1;
    }
    device = &sim;

    {
        MessageThread thread;
        messageLoop = &thread;
        std::unique_ptr<KnobBatchProcessor> knobSender;
        TickProbe probe;
        tickProbe = &probe;
        thread.call ([&] {
            knobSender = std::make_unique<KnobBatchProcessor>();
            probe.startTimer (5);
        });
        sender = knobSender.get();

        benchmark::RegisterBenchmark ("KnobLatency/single", single)
            ->Iterations (quick ? 20 : 2000)->UseManualTime()->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ("KnobLatency/burst13At1kHz", burst)
            ->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ("KnobLatency/burst50In10ms", burst50)
            ->Iterations (quick ? 3 : 100)->UseManualTime()->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ("KnobLatency/hostChanges/origin:message_thread", hostChanges, Origin::messageThread)
            ->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ("KnobLatency/hostChanges/origin:audio_thread", hostChanges, Origin::audioThread)
            ->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();

        thread.call ([&] {
            knobSender.reset();
            probe.stopTimer();
        });
        sender = nullptr;
        messageLoop = nullptr;
    }
    sim.stop();
    return 0;
}
