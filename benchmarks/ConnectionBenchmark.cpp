// Connection figures of one instance against simulated devices on loopback, in a private network.
//   Connection/constructionToConnected: from building the instance (editor created) to CONNECTION true; the
//     device announces itself on UDP 50004 every 300 ms.
//   Connection/portBackToReconnected: the device vanishes (stream and HTTP port), the instance lets it go;
//     from the device's HTTP port coming back to CONNECTION true.
//   Connection/messageThreadStallWhileFlapping: the device's stream runs 2 s, stops 3.5 s (past the 3 s
//     heartbeat), over and over, while its HTTP port takes connections into a full backlog, so every probe
//     waits its whole 5 s; the longest gap between 10 ms ticks on the message thread, less the 10 ms.
//     MORVEX_FLAP_SECONDS sets the run's length (60 by default).
#include "DeviceSimulator.h"
#include "support/StuckTcpPort.h"
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "support/BenchmarkMain.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{
constexpr int httpPort = 18090;
constexpr int waitMs = 60000;

double elapsedMs (juce::int64 startTicks)
{
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks) * 1000.0;
}

bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

std::unique_ptr<DeviceSim::DeviceSimulator> startDevice (const std::string& address, int streamPort)
{
    DeviceSim::Config c;
    c.bindAddress = address;
    c.httpPort = httpPort;
    c.serial = "MVXBENCH01";
    c.streamPort = streamPort;
    c.streamIntervalMs = 20;
    c.announceIntervalMs = 300;
    auto device = std::make_unique<DeviceSim::DeviceSimulator> (c);
    return device->start() ? std::move (device) : nullptr;
}

struct Instance
{
    Instance()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
        processor = std::make_unique<KOV::PluginProcessor>();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    }

    bool connected() const { return (bool) processor->apvts.state[StateIds::CONNECTION]; }

    std::unique_ptr<KOV::PluginProcessor> processor;
};

void constructionToConnected (benchmark::State& state)
{
    auto device = startDevice ("127.0.0.21", 50301);
    if (device == nullptr)
        return state.SkipWithError ("device simulator did not start");

    for (auto _ : state)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        Instance instance;
        if (! pumpUntil ([&] { return instance.connected(); }, waitMs))
            return state.SkipWithError ("no connection");
        state.SetIterationTime (elapsedMs (start) / 1000.0);
    }
}

void portBackToReconnected (benchmark::State& state)
{
    auto device = startDevice ("127.0.0.22", 50302);
    if (device == nullptr)
        return state.SkipWithError ("device simulator did not start");
    Instance instance;
    if (! pumpUntil ([&] { return instance.connected(); }, waitMs))
        return state.SkipWithError ("no first connection");

    for (auto _ : state)
    {
        // A device that stops before its first datagram is never found lost: wait for the stream.
        if (! pumpUntil ([&] { return (bool) instance.processor->apvts.state[StateIds::UDP_CONNECTED]; }, waitMs))
            return state.SkipWithError ("no stream");
        device.reset();
        if (! pumpUntil ([&] { return ! instance.connected(); }, waitMs))
            return state.SkipWithError ("the loss went unnoticed");
        pumpUntil ([] { return false; }, 1000);

        device = startDevice ("127.0.0.22", 50302);
        const auto start = juce::Time::getHighResolutionTicks();
        if (device == nullptr || ! pumpUntil ([&] { return instance.connected(); }, waitMs))
            return state.SkipWithError ("no reconnection");
        state.SetIterationTime (elapsedMs (start) / 1000.0);
    }
}

// The longest gap between ticks of a 10 ms timer.
class StallProbe : public juce::Timer
{
public:
    StallProbe() { startTimer (10); }
    ~StallProbe() override { stopTimer(); }
    double longestStallMs() const { return longest; }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getHighResolutionTicks();
        if (last != 0)
            longest = std::max (longest, juce::Time::highResolutionTicksToSeconds (now - last) * 1000.0 - 10.0);
        last = now;
    }

    juce::int64 last = 0;
    double longest = 0.0;
};

// A TCP port that never completes another connection: its backlog is full and nothing accepts.
struct StuckHttpPort : TestSupport::StuckTcpPort
{
    explicit StuckHttpPort (const char* address) : StuckTcpPort (address, httpPort)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }
};

void messageThreadStallWhileFlapping (benchmark::State& state)
{
    const char* deviceAddress = "127.0.0.23";
    constexpr int streamPort = 50303;
    const int seconds = std::getenv ("MORVEX_FLAP_SECONDS") != nullptr ? std::atoi (std::getenv ("MORVEX_FLAP_SECONDS")) : 60;

    StuckHttpPort stuck (deviceAddress);
    if (! stuck.ok)
        return state.SkipWithError ("could not make the stuck port");

    for (auto _ : state)
    {
        Instance instance;
        auto root = instance.processor->apvts.state;
        root.setProperty (StateIds::DEVICE_IP, deviceAddress, nullptr);
        root.setProperty (StateIds::DEVICE_PORT, streamPort, nullptr);

        // The device's stream, from its own address.
        std::atomic<bool> running { true };
        std::atomic<int> heartbeatChanges { 0 };
        std::thread stream ([&]
        {
            const int fd = ::socket (AF_INET, SOCK_DGRAM, 0);
            sockaddr_in from {}, to {};
            from.sin_family = to.sin_family = AF_INET;
            ::inet_pton (AF_INET, deviceAddress, &from.sin_addr);
            ::inet_pton (AF_INET, "127.0.0.1", &to.sin_addr);
            to.sin_port = htons ((uint16_t) streamPort);
            ::bind (fd, (sockaddr*) &from, sizeof (from));
            const std::string payload = R"({"knobs":[[1,0,0,0,0]],"comp":3})";
            const auto begin = std::chrono::steady_clock::now();
            while (running)
            {
                const auto t = std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count();
                if (std::fmod (t, 5.5) < 2.0)
                    ::sendto (fd, payload.data(), payload.size(), 0, (sockaddr*) &to, sizeof (to));
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
            ::close (fd);
        });

        struct Counter : juce::ValueTree::Listener
        {
            std::atomic<int>& n;
            explicit Counter (std::atomic<int>& c) : n (c) {}
            void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override
            {
                if (p == StateIds::UDP_CONNECTED)
                    ++n;
            }
        } counter (heartbeatChanges);
        root.addListener (&counter);

        StallProbe probe;
        pumpUntil ([] { return false; }, seconds * 1000);
        running = false;
        stream.join();
        root.removeListener (&counter);

        state.SetIterationTime (probe.longestStallMs() / 1000.0);
        state.counters["longestStallMs"] = probe.longestStallMs();
        state.counters["heartbeatChanges"] = heartbeatChanges.load();
        state.counters["seconds"] = seconds;
    }
}
} // namespace

BENCHMARK (constructionToConnected)->Name ("Connection/constructionToConnected")->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (portBackToReconnected)->Name ("Connection/portBackToReconnected")->Iterations (2)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (messageThreadStallWhileFlapping)->Name ("Connection/messageThreadStallWhileFlapping")->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

int BenchmarkMain::runBenchmarks (const Options&)
{
    ::setenv ("KOV_DEVICE_HTTP_PORT", std::to_string (httpPort).c_str(), 1);
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
