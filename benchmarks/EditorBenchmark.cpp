// What an open front panel costs, on screen under X, in a private network.
//   Editor/idleCpu/scale:N         CPU of the process with the editor open, less the same without it, while the
//                                  instance idles (host bypass: no device, no searching); N = 100 or 50 %.
//   Editor/streamingCpu/scale:N    the same while a simulated unit streams every 20 ms and its meter moves.
//   Editor/needleRepaint           the area the panel repaints per needle tick, in design units, against the
//                                  needle's own 188 x 96.
//   Editor/memoryPerEditor         resident memory of the first open editor and of each further one (every
//                                  editor on its own instance; the pictures come from the image cache).
// CPU figures are percent of one core. --quick shortens every measuring window (CTest runs it so).
#include "BenchmarkSupport.h"
#include "DeviceSimulator.h"
#include "plugin/PluginProcessor.h"
#include "gui/MorvaMeterNeedle.h"
#include "gui/EditorSizeLimits.h"
#include "gui/WrappedMorvaEditor.h"
#include "state/StateIds.h"
#include "support/BenchmarkMain.h"
#include "support/NetworkSandbox.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace
{
constexpr int httpPort = 18095;
bool quick = false;

double windowSeconds() { return quick ? 0.3 : 5.0; }

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

double residentMegabytes()
{
    malloc_trim (0);
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void pump (double seconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000.0));
}

bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// CPU percent of one core over a window of message-loop time: of the message thread, where the editor does all
// its work (and the instance its timers), and of the whole process.
struct CpuUse
{
    double messageThread = 0.0, process = 0.0;
};

CpuUse cpuPercentOver (double seconds)
{
    const auto thread = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
    const auto process = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
    const auto wall = juce::Time::getMillisecondCounterHiRes();
    pump (seconds);
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - wall) / 1000.0;
    return { (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - thread) / elapsed * 100.0,
             (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - process) / elapsed * 100.0 };
}

std::unique_ptr<KOV::PluginProcessor> makeProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    return std::make_unique<KOV::PluginProcessor>();
}

// An editor in a window of its own on the X display, as a host shows it.
struct OnScreen
{
    OnScreen (KOV::PluginProcessor& p, double scale)
        : editor (dynamic_cast<WrappedMorvaEditor*> (p.createEditorIfNeeded()))
    {
        const auto size = EditorSizeLimits::sizeForScale (scale);
        editor->setSize (size.x, size.y);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (0.3);
    }

    ~OnScreen() { editor->removeFromDesktop(); }

    std::unique_ptr<WrappedMorvaEditor> editor;
};

// The editor's share: the same instance measured without and with its editor open, in turns.
void measureEditorShare (benchmark::State& state, KOV::PluginProcessor& p, double scale, double settleSeconds)
{
    const int rounds = quick ? 1 : 3;
    CpuUse without, with;
    for (int i = 0; i < rounds; ++i)
    {
        const auto a = cpuPercentOver (windowSeconds());
        OnScreen open (p, scale);
        pump (settleSeconds);
        const auto b = cpuPercentOver (windowSeconds());
        without.messageThread += a.messageThread / rounds;
        without.process += a.process / rounds;
        with.messageThread += b.messageThread / rounds;
        with.process += b.process / rounds;
    }
    state.counters["editor_msg_thread_cpu_percent"] = with.messageThread - without.messageThread;
    state.counters["editor_process_cpu_percent"] = with.process - without.process;
    state.counters["msg_thread_cpu_percent_without"] = without.messageThread;
    state.counters["process_cpu_percent_without"] = without.process;
    state.SetIterationTime (2.0 * rounds * windowSeconds());
}

// The instance lets go of the network and its timer idles, as when the host bypasses it.
void idleInstance (KOV::PluginProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    p.processBlockBypassed (buffer, midi);
    pumpUntil ([&] { return p.isBypassActive(); }, 2000);
}

void idleCpu (benchmark::State& state)
{
    const double scale = state.range (0) / 100.0;
    auto p = makeProcessor();
    // A meter at rest: the needle has nowhere to go.
    p->apvts.state.setProperty (StateIds::COMP, 0, nullptr);
    { OnScreen warmUp (*p, scale); }
    idleInstance (*p);

    for (auto _ : state)
        measureEditorShare (state, *p, scale, 1.0);
}

std::unique_ptr<DeviceSim::DeviceSimulator> startDevice()
{
    DeviceSim::Config c;
    c.bindAddress = "127.0.0.60";
    c.httpPort = httpPort;
    c.serial = "MVXBENCH60";
    c.streamPort = 50260;
    c.streamIntervalMs = 20;
    c.announceIntervalMs = 300;
    auto device = std::make_unique<DeviceSim::DeviceSimulator> (c);
    if (! device->start())
        return nullptr;
    for (int i = 0; i < 13; ++i)
        device->setControl (i, (i == 0 || i >= 10) ? 0.0 : 100.0);
    return device;
}

// A meter that moves: a new comp value five times a second.
struct MovingMeter
{
    explicit MovingMeter (DeviceSim::DeviceSimulator& d) : device (d), thread ([this] { run(); }) {}
    ~MovingMeter()
    {
        stop = true;
        thread.join();
    }
    void run()
    {
        juce::Random random (1);
        while (! stop)
        {
            device.setComp (random.nextInt (256));
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }
    }
    DeviceSim::DeviceSimulator& device;
    std::atomic<bool> stop { false };
    std::thread thread;
};

void streamingCpu (benchmark::State& state)
{
    const double scale = state.range (0) / 100.0;
    auto device = startDevice();
    if (device == nullptr)
        return state.SkipWithError ("device simulator did not start");
    auto p = makeProcessor();
    { OnScreen first (*p, scale); } // opening an editor once lets the instance connect
    if (! pumpUntil ([&] { return (bool) p->apvts.state[StateIds::UDP_CONNECTED]; }, 60000))
        return state.SkipWithError ("no connection");
    MovingMeter meter (*device);

    for (auto _ : state)
        measureEditorShare (state, *p, scale, 0.5);
}

// Sees every region the panel paints: a transparent child in front of everything.
struct PaintProbe : juce::Component
{
    PaintProbe() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics& g) override
    {
        const auto clip = g.getClipBounds();
        ++paints;
        largest = juce::jmax (largest, clip.getWidth() * clip.getHeight());
        union_ = union_.isEmpty() ? clip : union_.getUnion (clip);
    }
    int paints = 0;
    int largest = 0;
    juce::Rectangle<int> union_;
};

void needleRepaint (benchmark::State& state)
{
    auto p = makeProcessor();
    idleInstance (*p);
    OnScreen open (*p, 1.0);
    auto& panel = open.editor->getFrontPanel();
    PaintProbe probe;
    panel.addAndMakeVisible (probe);
    probe.setBounds (panel.getLocalBounds());
    pump (0.5);

    for (auto _ : state)
    {
        probe.paints = 0;
        probe.largest = 0;
        probe.union_ = {};
        // A new comp value: the needle moves on every tick from now on.
        p->apvts.state.setProperty (StateIds::COMP, (int) p->apvts.state[StateIds::COMP] == 200 ? 20 : 200, nullptr);
        pump (quick ? 0.5 : 2.0);
        state.SetIterationTime (quick ? 0.5 : 2.0);
    }
    const auto needle = panel.getNeedle().getBounds();
    state.counters["paints"] = probe.paints;
    state.counters["largest_area"] = probe.largest;
    state.counters["needle_area"] = needle.getWidth() * needle.getHeight();
    // 1 when every painted region lies within the needle's box (give or take the rounding to whole pixels).
    state.counters["within_needle"] = needle.expanded (2).contains (probe.union_) ? 1 : 0;
    panel.removeChildComponent (&probe);
}

void memoryPerEditor (benchmark::State& state)
{
    // From a cold image cache: the first editor decodes the pictures, the others share them.
    juce::ImageCache::releaseUnusedImages();
    constexpr int editors = 4;
    std::vector<std::unique_ptr<KOV::PluginProcessor>> processors;
    for (int i = 0; i < editors; ++i)
    {
        processors.push_back (makeProcessor());
        processors.back()->apvts.state.setProperty (StateIds::COMP, 0, nullptr);
        idleInstance (*processors.back());
    }

    for (auto _ : state)
    {
        std::vector<std::unique_ptr<OnScreen>> open;
        std::vector<double> resident { residentMegabytes() };
        for (int i = 0; i < editors; ++i)
        {
            open.push_back (std::make_unique<OnScreen> (*processors[(size_t) i], state.range (0) / 100.0));
            pump (quick ? 0.5 : 4.0); // past the window's 3 s backing-image hold
            resident.push_back (residentMegabytes());
        }
        state.counters["first_editor_MB"] = resident[1] - resident[0];
        double extra = 0.0;
        for (int i = 2; i <= editors; ++i)
            extra = juce::jmax (extra, resident[(size_t) i] - resident[(size_t) i - 1]);
        state.counters["largest_extra_editor_MB"] = extra;
        state.counters["mean_extra_editor_MB"] = (resident.back() - resident[1]) / (editors - 1);
        state.SetIterationTime (1.0);
    }
}
} // namespace

BENCHMARK (idleCpu)->Name ("Editor/idleCpu")->ArgName ("scale")->Arg (100)->Arg (50)->Iterations (1)->UseManualTime();
BENCHMARK (streamingCpu)->Name ("Editor/streamingCpu")->ArgName ("scale")->Arg (100)->Arg (50)->Iterations (1)->UseManualTime();
BENCHMARK (needleRepaint)->Name ("Editor/needleRepaint")->Iterations (1)->UseManualTime();
BENCHMARK (memoryPerEditor)->Name ("Editor/memoryPerEditor")->ArgName ("scale")->Arg (100)->Arg (50)->Iterations (1)->UseManualTime();

int BenchmarkMain::runBenchmarks (const Options& options)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::puts ("needs an X display (run under xvfb-run); skipping");
        return TestSupport::skipExitCode;
    }
    ::setenv ("KOV_DEVICE_HTTP_PORT", std::to_string (httpPort).c_str(), 1);
    quick = options.quick;
    // The editor keeps its scale in the configuration folder: not the user's, when run by hand either.
    const auto config = juce::File::createTempFile ("morvex-bench-config");
    config.createDirectory();
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        benchmark::RunSpecifiedBenchmarks();
    }
    config.deleteRecursively();
    return 0;
}
