// The device stream path: datagrams from the hub's socket to UDP_JSON_DATA_KNOBS on the message thread.
#include "state/StateIds.h"
#include "support/TreeHost.h"
#include "network/UDPReceiver.h"
#include "support/BenchmarkMain.h"
#include "support/UdpTestPeer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// A device datagram of the real size: 14 controls, then comp. The sequence number makes each one distinct.
std::string deviceDatagram (int sequence)
{
    std::string text = R"({"knobs":[)";
    for (int i = 0; i < 14; ++i)
        text += "[" + std::to_string ((sequence + i * 17) % 256) + ",0,0,0," + (i == 3 ? "true" : "false") + "],";
    text.back() = ']';
    return text + R"(, "comp":)" + std::to_string (sequence) + "}";
}

void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}

struct StreamRig : juce::ValueTree::Listener
{
    StreamRig()
    {
        static int nextPort = 51000;
        port = nextPort++;
        apvts.state.addListener (this);
        apvts.state.setProperty (StateIds::DEVICE_IP, "127.0.0.1", nullptr);
        apvts.state.setProperty (StateIds::DEVICE_PORT, port, nullptr);

        // The worker binds on its own thread: repeat the first datagram until it lands.
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (applied == 0 && juce::Time::getMillisecondCounter() < end)
        {
            device.send (port, deviceDatagram (-1));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
        ready = applied > 0;
    }

    ~StreamRig() override
    {
        receiver.reset();
        apvts.state.removeListener (this);
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
    {
        if (id == StateIds::UDP_JSON_DATA_KNOBS)
            ++applied;
    }

    TreeHost host;
    juce::AudioProcessorValueTreeState apvts { host, nullptr, "MORVEX", TreeHost::oneParameter() };
    std::unique_ptr<KOV::UDPReceiver> receiver = std::make_unique<KOV::UDPReceiver> (apvts);
    UdpTest::Peer device { "127.0.0.1" };
    int port = 0;
    int applied = 0;
    bool ready = false;
};

// One datagram at a time: send, then run the message loop until its knobs text is stored.
void BM_StreamRoundTrip (benchmark::State& state)
{
    StreamRig rig;
    if (! rig.ready)
    {
        state.SkipWithError ("stream did not start");
        return;
    }

    int sequence = 0, lost = 0;
    for (auto _ : state)
    {
        const int target = rig.applied + 1;
        rig.device.send (rig.port, deviceDatagram (sequence++));
        const auto end = juce::Time::getMillisecondCounter() + 1000;
        while (rig.applied < target && juce::Time::getMillisecondCounter() < end)
            pumpMessages();
        if (rig.applied < target)
            ++lost;
    }

    state.SetItemsProcessed (state.iterations());
    state.counters["lost"] = lost;
}
BENCHMARK (BM_StreamRoundTrip)->UseRealTime()->Unit (benchmark::kMicrosecond);

// A paced stream of range(0) datagrams per second for 200 ms per iteration,
// while the message thread applies them. The backlog is what was sent but not yet stored; stored_per_s
// counts from the first datagram sent to the last text stored.
void BM_StreamPaced (benchmark::State& state)
{
    StreamRig rig;
    if (! rig.ready)
    {
        state.SkipWithError ("stream did not start");
        return;
    }

    const int rate = (int) state.range (0);
    const int batch = std::max (rate / 5, 20);
    int sequence = 0;
    long long totalSent = 0, totalApplied = 0, maxBacklog = 0, endBacklog = 0;
    double streamSeconds = 0;

    for (auto _ : state)
    {
        std::atomic<int> sent { 0 };
        const int base = rig.applied;
        const auto start = std::chrono::steady_clock::now();

        std::thread sender ([&]
        {
            for (int i = 0; i < batch; ++i)
            {
                std::this_thread::sleep_until (start + std::chrono::microseconds ((long long) i * 1000000 / rate));
                rig.device.send (rig.port, deviceDatagram (sequence + i));
                ++sent;
            }
        });

        // Run until everything sent is stored, or nothing more arrives for 500 ms (datagrams the kernel dropped).
        auto lastProgress = juce::Time::getMillisecondCounter();
        auto lastStored = start;
        int lastApplied = rig.applied;
        while (sent < batch || rig.applied - base < sent)
        {
            pumpMessages();
            const int backlog = sent - (rig.applied - base);
            maxBacklog = std::max<long long> (maxBacklog, backlog);
            if (rig.applied != lastApplied)
            {
                lastApplied = rig.applied;
                lastProgress = juce::Time::getMillisecondCounter();
                lastStored = std::chrono::steady_clock::now();
            }
            else if (sent == batch && juce::Time::getMillisecondCounter() - lastProgress > 500)
                break;
        }
        sender.join();

        const auto applied = rig.applied - base;
        streamSeconds += std::chrono::duration<double> (lastStored - start).count();
        endBacklog = batch - applied;
        totalSent += batch;
        totalApplied += applied;
        sequence += batch;
    }

    state.SetItemsProcessed (totalApplied);
    state.counters["stored_per_s"] = streamSeconds > 0 ? (double) totalApplied / streamSeconds : 0.0;
    state.counters["max_backlog"] = (double) maxBacklog;
    state.counters["backlog_at_end"] = (double) endBacklog;
    state.counters["lost"] = (double) (totalSent - totalApplied);
}
BENCHMARK (BM_StreamPaced)->Arg (1000)->Arg (2000)->Arg (5000)->Arg (10000)->UseRealTime()->Unit (benchmark::kMillisecond);
} // namespace

int BenchmarkMain::runBenchmarks (const Options&)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
