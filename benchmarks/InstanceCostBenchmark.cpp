// What instances of the plug-in cost a host process, and how long a host's parameter change takes to reach the
// unit. Every case runs in a fresh child process of this program (a host of its own), so that no case inherits
// another's threads or memory; the cases run interleaved, --runs times over, and each figure is given as its
// median and range over the runs.
//   clap_idle/N    N instances of the CLAP, editors closed, no unit on the network (N = 0: the host alone)
//   clap_stream/N  N instances of the CLAP, each editor opened once and closed (which lets it connect), one
//                  simulated unit streaming to them (the unit runs in this parent process, not in the host);
//                  also the time until every instance shows the unit's value, from the opening of the first editor
//                  and from the last editor's being made (the host makes them one after another)
//   clap_connect/N the same time with the unit on a test network: in a namespace of its own on a bridge, where a
//                  lone instance's broadcast finds it and its announcements reach the host as from another computer
//   vst2_idle/N    N instances of the VST 2 plug-in in a minimal host (the framework's own message thread)
//   latency/instances:N/editor_closed, .../editor_open: N CLAP instances (N of 1 to 8 from --instances) connected
//                  to a simulated unit; the host changes a parameter of the first on its audio thread, 100 times a
//                  second at random points of each 10 ms (at most one change a block); from the start of the
//                  process() call carrying a change to the first "/knob?" request at the unit that carries its
//                  value or a later one, with the first editor closed and with it open (embedded in an X window:
//                  run under xvfb-run)
// Figures: CPU of one core (the process's CPU time over wall time), threads, resident memory, wake-ups per second
// (voluntary context switches of every thread), and per instance against the host alone of the same run; for
// the connected instances also against the same number of idle ones. For the CLAP cases also the worst single
// process() call of an instance in the measured window and among the first calls, and whether the host's audio
// thread ran under SCHED_FIFO (it asks for it; without the right to it, it runs at normal priority).
//
// Usage: instance_cost_benchmark [--quick] [--runs R] [--seconds S] [--instances 0,1,8,64] [--changes K]
//                                [--cases clap_idle,clap_stream,clap_connect,vst2_idle,latency] [--verbose]
//                                [--clap FILE] [--vst2 FILE] [Google Benchmark output flags]
// --quick: one short run of small cases, without meaningful figures (the CTest entry).
// --verbose: each host also lists its threads by name with their wake-ups, and where its memory is.
// --clap, --vst2: measure other builds of the plug-ins (an earlier one, for a before and after).
// Everything runs in a private network: the parent enters it first, the hosts check they are inside it.
#include "ClapCostHost.h"
#include "DeviceSimulator.h"
#include "ProcessFigures.h"
#include "Vst2CostHost.h"
#include "support/X11TestWindow.h"
#include "support/NetworkSandbox.h"
#include "support/Topology.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* startNamespaceVariable = "MORVEX_COST_START_NETNS";
constexpr clap_id changedParam = 3;          // Low Freq, a knob of 0 to 255
constexpr double unitValue = 77.0;           // what the unit reports for it: seen in the host, the instance synced
constexpr int parentUnitStreamPort = 50130;
constexpr int latencyUnitStreamPort = 50131;

double msBetween (Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli> (b - a).count(); }

// Nearest-rank percentile (p in 0..100); 0 for no samples.
double percentile (std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto index = (size_t) std::ceil (p / 100.0 * (double) v.size()) - 1;
    return v[std::min (index, v.size() - 1)];
}

std::vector<int> parseList (const std::string& text)
{
    std::vector<int> list;
    std::stringstream in (text);
    std::string item;
    while (std::getline (in, item, ','))
        if (! item.empty())
            list.push_back (std::atoi (item.c_str()));
    return list;
}

DeviceSim::Config unitConfig (int streamPort)
{
    DeviceSim::Config c;
    c.bindAddress = "127.0.0.2";
    c.httpPort = 0;
    c.streamPort = streamPort;
    c.streamIntervalMs = 20;
    c.announceIntervalMs = 300;
    c.serial = "MVXCOST001";
    return c;
}

//==============================================================================
// The child: one host, one case.

struct ChildOptions
{
    std::string kind;
    int instances = 0;
    double seconds = 10.0;
    double settleSeconds = 2.0;
    int changes = 400;
    bool editorOpen = false;
    bool verbose = false;
    std::string clapFile = MORVEX_CLAP_FILE;
    std::string vst2File = MORVEX_VST2_FILE;
};

// Threads inherit their maker's name: the plug-in's threads that name themselves nothing would show as the host's
// main thread. Give them a name of their own before a sample.
void markUnnamedThreads()
{
    const auto self = std::to_string ((long) ::gettid());
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task", ec))
    {
        if (task.path().filename() == self)
            continue;
        std::string name;
        std::getline (std::ifstream (task.path() / "comm"), name);
        if (name == "host main")
            std::ofstream (task.path() / "comm") << "(unnamed)";
    }
}

ProcessFigures::Sample sampleFigures()
{
    return ProcessFigures::sample (markUnnamedThreads);
}

void printWindow (const ProcessFigures::Window& w, const std::string& extra, bool verbose)
{
    std::printf ("RESULT seconds=%.3f cpu=%.3f threads=%d rss=%.3f wakeups=%.1f%s\n", w.seconds, w.cpuPercent,
                 w.threads, w.rssMiB, w.wakeupsPerSecond, extra.c_str());
    if (verbose)
        for (const auto& [name, group] : w.byName)
            std::fprintf (stderr, "    %-18s threads %4d  CPU %% %6.2f  wake-ups/s %8.1f\n", name.c_str(), group.threads,
                          group.cpuPercent, group.wakeupsPerSecond);
}

// Where the resident memory is, on stderr; and what the allocator holds, in use and free, over all its heaps.
void printMemory()
{
    std::fprintf (stderr, "    memory, MiB:");
    for (const auto& [kind, amount] : ProcessFigures::residentByKind ("Morvexv2"))
        std::fprintf (stderr, kind == "arena count" ? "  %s %.0f" : "  %s %.2f", kind.c_str(), amount);
    const auto info = ::mallinfo2();
    std::fprintf (stderr, "\n    allocator, MiB: heaps %.2f (in use %.2f, free %.2f), mapped on their own %.2f\n",
                  (double) info.arena / 1048576.0, (double) info.uordblks / 1048576.0, (double) info.fordblks / 1048576.0,
                  (double) info.hblkhd / 1048576.0);
}

// Serves the host until every instance shows the unit's value, or the time is up; the number that do.
int waitUntilSynced (ClapCostHost& host, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    int synced = 0;
    while (Clock::now() < end)
    {
        host.serveFor (20ms);
        synced = 0;
        for (int i = 0; i < host.instanceCount(); ++i)
            if (std::abs (host.paramValue (i, changedParam) - unitValue) < 0.01)
                ++synced;
        if (synced == host.instanceCount())
            break;
    }
    return synced;
}

std::string textOf (double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

int runClapCost (const ChildOptions& o)
{
    ClapCostHost host (o.instances > 0 ? o.clapFile : "", MORVEX_CLAP_ID);
    if (! host.addInstances (o.instances))
    {
        std::fprintf (stderr, "host: %s\n", host.error().c_str());
        return 1;
    }
    host.startAudio();

    std::string extra;
    if (o.kind == "clap_stream" || o.kind == "clap_connect")
    {
        const auto editorsOpened = Clock::now();
        for (int i = 0; i < host.instanceCount(); ++i)
        {
            if (! host.makeEditorOnce (i))
                std::fprintf (stderr, "host: the editor of instance %d was not made\n", i);
            host.serveFor (10ms);
        }
        const auto editorsMade = Clock::now();
        const auto synced = waitUntilSynced (host, std::chrono::seconds (30 + 2 * o.instances));
        const auto end = Clock::now();
        extra += " connected=" + std::to_string (synced) + " connect_s=" + textOf (msBetween (editorsOpened, end) / 1000.0)
                 + " after_editors_s=" + textOf (msBetween (editorsMade, end) / 1000.0);
        // What the editors' one opening left behind (pictures cached for a few seconds) is not the idle cost.
        if (o.settleSeconds >= 1.0 && o.kind == "clap_stream")
            host.serveFor (6s);
    }

    host.serveFor (std::chrono::milliseconds ((int) (o.settleSeconds * 1000)));
    const auto callbacksBefore = host.callbackRequests();
    const auto timersBefore = host.timerCallbacks();
    host.resetWorstProcessCall();
    const auto start = sampleFigures();
    host.serveFor (std::chrono::milliseconds ((int) (o.seconds * 1000)));
    const auto end = sampleFigures();
    const auto window = ProcessFigures::between (start, end);
    const auto us = [] (std::chrono::nanoseconds d) { return (double) d.count() / 1000.0; };

    const auto inside = host.insideCalls();
    const auto insideWorst = host.insideWorstCall();

    char counts[512];
    std::snprintf (counts, sizeof (counts),
                   " callbacks=%.1f timers=%.1f process_worst_us=%.1f process_first_us=%.1f fifo=%d"
                   " process_faults=%ld process_slept=%ld process_preempted=%ld worst_faults=%ld worst_slept=%ld worst_preempted=%ld"
                   " process_mean_us=%.2f stand_in_worst_us=%.1f",
                   (double) (host.callbackRequests() - callbacksBefore) / window.seconds,
                   (double) (host.timerCallbacks() - timersBefore) / window.seconds, us (host.worstProcessCall()),
                   us (host.worstFirstProcessCall()), host.audioIsRealtime() ? 1 : 0, inside.faults, inside.slept,
                   inside.preempted, insideWorst.faults, insideWorst.slept, insideWorst.preempted,
                   us (host.meanProcessCall()), us (host.worstStandInCall()));
    printWindow (window, extra + counts, o.verbose);
    if (o.verbose)
        printMemory();
    std::fflush (stdout);

    host.stopAudio();
    return 0;
}

int runVst2Cost (const ChildOptions& o)
{
    std::unique_ptr<Vst2CostHost> host;
    if (o.instances > 0)
    {
        host = std::make_unique<Vst2CostHost> (o.vst2File);
        if (! host->addInstances (o.instances))
        {
            std::fprintf (stderr, "host: %s\n", host->error().c_str());
            return 1;
        }
    }
    else
    {
        host = std::make_unique<Vst2CostHost> (std::string()); // no file: the host alone
    }
    host->startAudio();
    host->idleFor (std::chrono::milliseconds ((int) (o.settleSeconds * 1000)));
    const auto start = sampleFigures();
    host->idleFor (std::chrono::milliseconds ((int) (o.seconds * 1000)));
    const auto window = ProcessFigures::between (start, sampleFigures());
    printWindow (window, {}, o.verbose);
    if (o.verbose)
        printMemory();
    std::fflush (stdout);
    host->stopAudio();
    return 0;
}

// The value of change k: 0.01 apart, so that every change of a run has its own text on the wire.
double latencyValue (int k) { return 1.0 + 0.01 * (double) (k % 25000); }
int latencySequence (const std::string& text) { return (int) std::lround ((std::strtod (text.c_str(), nullptr) - 1.0) * 100.0); }

int runLatency (const ChildOptions& o)
{
    DeviceSim::DeviceSimulator unit (unitConfig (latencyUnitStreamPort));
    if (! unit.start())
    {
        std::fprintf (stderr, "unit: %s\n", unit.lastError().c_str());
        return 1;
    }
    unit.setControl ((int) changedParam, unitValue);
    ::setenv ("KOV_DEVICE_HTTP_PORT", std::to_string (unit.httpPort()).c_str(), 1); // before any instance

    std::unique_ptr<ClapTest::X11TestWindow> window;
    if (o.editorOpen)
    {
        window = std::make_unique<ClapTest::X11TestWindow> (900, 600);
        if (! window->isValid())
        {
            std::printf ("RESULT skipped=1\n");
            return 0;
        }
    }

    ClapCostHost host (o.clapFile, MORVEX_CLAP_ID);
    if (! host.addInstances (std::max (1, o.instances)))
    {
        std::fprintf (stderr, "host: %s\n", host.error().c_str());
        return 1;
    }
    host.startAudio();
    for (int i = 0; i < host.instanceCount(); ++i)
    {
        const bool editorMade = i == 0 && o.editorOpen ? host.openEditor (0, window->id()) : host.makeEditorOnce (i);
        if (! editorMade)
        {
            std::fprintf (stderr, "host: the editor of instance %d was not made\n", i);
            return 1;
        }
        host.serveFor (10ms);
    }
    if (waitUntilSynced (host, std::chrono::seconds (30 + 2 * o.instances)) != host.instanceCount())
    {
        std::fprintf (stderr, "host: not every instance took the unit's first report in\n");
        return 1;
    }
    host.serveFor (500ms); // the sync's echo windows close
    unit.clearRequests();

    // The host's automation, on a thread of its own: 100 changes a second, each at a random point of its own
    // 10 ms, so that changes land at any point of the sender's 5 ms and of the host's 16 ms editor timer alike,
    // and some come less than 5 ms after the one before. The audio thread takes one change a block at most.
    std::vector<std::optional<Clock::time_point>> changedAt ((size_t) o.changes);
    std::thread driver ([&]
    {
        std::mt19937 random (4321);
        std::uniform_int_distribution<int> phaseUs (0, 9999);
        const auto start = Clock::now() + 20ms;
        for (int k = 0; k < o.changes; ++k)
        {
            std::this_thread::sleep_until (start + std::chrono::microseconds (10000 * k + phaseUs (random)));
            host.changeOnAudioThread (0, changedParam, latencyValue (k));
            const auto until = Clock::now() + 1s;
            while (! host.changeDelivered() && Clock::now() < until)
                std::this_thread::sleep_for (100us);
            if (host.changeDelivered())
                changedAt[(size_t) k] = host.changeTime();
        }
        // The last change's request, or the end of waiting for it.
        const auto end = Clock::now() + 2s;
        while (Clock::now() < end)
        {
            bool lastArrived = false;
            for (const auto& r : unit.requests())
                for (const auto& [id, text] : r.pairs)
                    lastArrived = lastArrived || (id == std::to_string (changedParam) && latencySequence (text) == o.changes - 1);
            if (lastArrived)
                break;
            unit.waitForRequests (unit.requestCount() + 1, 20);
        }
        std::this_thread::sleep_for (50ms); // a stray request after the last
        host.stop();
    });
    host.serveUntil (Clock::now() + std::chrono::seconds (10 + o.changes / 10));
    driver.join();

    // A change counts as arrived with the first request carrying its value or that of a later change.
    std::vector<Clock::time_point> arrival ((size_t) o.changes + 1, Clock::time_point::max());
    int requests = 0;
    for (const auto& r : unit.requests())
    {
        if (r.path.rfind ("/knob?", 0) != 0)
            continue;
        ++requests;
        for (const auto& [id, text] : r.pairs)
            if (const auto k = latencySequence (text); id == std::to_string (changedParam) && k >= 0 && k < o.changes)
                arrival[(size_t) k] = std::min (arrival[(size_t) k], r.time);
    }
    for (int k = o.changes - 1; k >= 0; --k)
        arrival[(size_t) k] = std::min (arrival[(size_t) k], arrival[(size_t) k + 1]);

    std::vector<double> latencies;
    int missing = 0;
    for (int k = 0; k < o.changes; ++k)
    {
        if (changedAt[(size_t) k] && arrival[(size_t) k] != Clock::time_point::max())
            latencies.push_back (msBetween (*changedAt[(size_t) k], arrival[(size_t) k]));
        else
            ++missing;
    }

    if (o.verbose)
    {
        std::fprintf (stderr, "    latency deciles, ms:");
        for (int d = 10; d <= 100; d += 10)
            std::fprintf (stderr, " %.1f", percentile (latencies, d));
        std::fprintf (stderr, "\n");
    }
    const auto [lowest, highest] = latencies.empty() ? std::pair<double, double> {}
                                                     : std::pair { *std::min_element (latencies.begin(), latencies.end()),
                                                                   *std::max_element (latencies.begin(), latencies.end()) };
    std::printf ("RESULT p50=%.3f p99=%.3f min=%.3f max=%.3f changes=%d missing=%d requests=%d\n", percentile (latencies, 50.0),
                 percentile (latencies, 99.0), lowest, highest, (int) latencies.size(), missing, requests);
    std::fflush (stdout);

    host.stopAudio();
    if (o.editorOpen)
        host.closeEditor (0);
    return 0;
}

int childMain (int argc, char** argv)
{
    // A host of the plug-in only runs inside the parent's private network.
    const char* start = std::getenv (startNamespaceVariable);
    const auto why = start == nullptr ? std::string ("not started by the benchmark")
                                      : TestSupport::whyNotIsolated (start, TestSupport::currentNetworkNamespace(),
                                                                     TestSupport::listInterfaceAddresses());
    if (! why.empty())
    {
        std::fprintf (stderr, "host: refusing to run: %s\n", why.c_str());
        return TestSupport::skipExitCode;
    }

    ::pthread_setname_np (::pthread_self(), "host main");

    ChildOptions o;
    o.kind = argv[2];
    for (int i = 3; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--instances" && hasValue)      o.instances = std::atoi (argv[++i]);
        else if (arg == "--seconds" && hasValue)   o.seconds = std::atof (argv[++i]);
        else if (arg == "--settle" && hasValue)    o.settleSeconds = std::atof (argv[++i]);
        else if (arg == "--changes" && hasValue)   o.changes = std::atoi (argv[++i]);
        else if (arg == "--editor-open")           o.editorOpen = true;
        else if (arg == "--clap" && hasValue)      o.clapFile = argv[++i];
        else if (arg == "--vst2" && hasValue)      o.vst2File = argv[++i];
        else if (arg == "--verbose")               o.verbose = true;
    }

    if (o.kind == "clap_idle" || o.kind == "clap_stream" || o.kind == "clap_connect")
        return runClapCost (o);
    if (o.kind == "vst2_idle")
        return runVst2Cost (o);
    if (o.kind == "latency")
        return runLatency (o);
    std::fprintf (stderr, "host: unknown case %s\n", o.kind.c_str());
    return 2;
}

//==============================================================================
// The parent: runs the cases, interleaved, and reports.

struct Case
{
    std::string kind;      // clap_idle, clap_stream, clap_connect, vst2_idle, latency
    int instances = 0;
    bool editorOpen = false;

    std::string name() const
    {
        if (kind == "latency")
            return "latency/instances:" + std::to_string (instances) + "/" + (editorOpen ? "editor_open" : "editor_closed");
        return kind + "/instances:" + std::to_string (instances);
    }
};

using Figures = std::map<std::string, double>;

struct RunResult
{
    bool ok = false;
    Figures figures;
};

std::string selfPath()
{
    std::error_code ec;
    return std::filesystem::read_symlink ("/proc/self/exe", ec).string();
}

// Runs this program as a host for one case; its "RESULT" line parsed. A host that outlives its time is killed.
RunResult runChild (const std::vector<std::string>& args, const std::map<std::string, std::string>& env, int timeoutSeconds)
{
    RunResult result;
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return result;

    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        if (env.count (entry.substr (0, entry.find ('='))) == 0)
            envText.push_back (entry);
    }
    for (const auto& [key, value] : env)
        envText.push_back (key + "=" + value);

    std::vector<char*> argvPtrs, envPtrs;
    for (const auto& a : args)
        argvPtrs.push_back (const_cast<char*> (a.c_str()));
    argvPtrs.push_back (nullptr);
    for (const auto& e : envText)
        envPtrs.push_back (const_cast<char*> (e.c_str()));
    envPtrs.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const auto spawned = ::posix_spawn (&pid, args[0].c_str(), &actions, nullptr, argvPtrs.data(), envPtrs.data());
    ::posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);
    if (spawned != 0)
    {
        ::close (fds[0]);
        return result;
    }

    std::string output;
    const auto deadline = Clock::now() + std::chrono::seconds (timeoutSeconds);
    bool killed = false;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
        {
            std::fprintf (stderr, "  host %d did not end in %d s: killed\n", (int) pid, timeoutSeconds);
            ::kill (pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p { fds[0], POLLIN, 0 };
        if (::poll (&p, 1, (int) std::min<long long> (left, 1000)) <= 0)
            continue;
        char buffer[4096];
        const auto n = ::read (fds[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;
        output.append (buffer, (size_t) n);
    }
    ::close (fds[0]);

    int status = 0;
    ::waitpid (pid, &status, 0);
    const auto code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    if (killed || code != 0)
    {
        std::fprintf (stderr, "  host ended with %d\n", code);
        return result;
    }

    const auto at = output.find ("RESULT ");
    if (at == std::string::npos)
        return result;
    std::istringstream line (output.substr (at + 7, output.find ('\n', at) - at - 7));
    std::string token;
    while (line >> token)
        if (const auto eq = token.find ('='); eq != std::string::npos)
            result.figures[token.substr (0, eq)] = std::atof (token.c_str() + eq + 1);
    result.ok = result.figures.count ("skipped") == 0;
    return result;
}

struct Options
{
    bool quick = false;
    bool verbose = false;
    int runs = 3;
    double seconds = 10.0;
    int changes = 400;
    std::vector<int> instances { 0, 1, 8, 64 };
    std::vector<std::string> kinds { "clap_idle", "clap_stream", "clap_connect", "vst2_idle", "latency" };
    std::string clapFile, vst2File; // empty: this build's
};

// Takes this program's own flags out of argv, leaving Google Benchmark's.
Options takeOptions (int& argc, char** argv)
{
    Options o;
    bool instancesGiven = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--quick")                              o.quick = true;
        else if (arg == "--verbose")                       o.verbose = true;
        else if (arg == "--runs" && hasValue)              o.runs = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--seconds" && hasValue)           o.seconds = std::atof (argv[++i]);
        else if (arg == "--changes" && hasValue)           o.changes = std::atoi (argv[++i]);
        else if (arg == "--instances" && hasValue)         { o.instances = parseList (argv[++i]); instancesGiven = true; }
        else if (arg == "--clap" && hasValue)              o.clapFile = argv[++i];
        else if (arg == "--vst2" && hasValue)              o.vst2File = argv[++i];
        else if (arg == "--cases" && hasValue)
        {
            o.kinds.clear();
            std::stringstream in (argv[++i]);
            std::string item;
            while (std::getline (in, item, ','))
                o.kinds.push_back (item);
        }
        else
            argv[kept++] = argv[i];
    }
    argc = kept;

    if (o.quick)
    {
        o.runs = 1;
        o.seconds = 0.5;
        o.changes = 10;
        if (! instancesGiven)
            o.instances = { 0, 2 };
    }
    return o;
}

std::vector<Case> casesOf (const Options& o)
{
    const auto wanted = [&] (const char* kind) { return std::find (o.kinds.begin(), o.kinds.end(), kind) != o.kinds.end(); };
    std::vector<Case> cases;
    if (wanted ("clap_idle") || wanted ("clap_stream") || wanted ("clap_connect"))
        cases.push_back ({ "clap_idle", 0 }); // the host alone: every per-instance figure needs it
    for (const auto n : o.instances)
        if (wanted ("clap_idle") && n > 0)
            cases.push_back ({ "clap_idle", n });
    for (const auto n : o.instances)
        if (wanted ("clap_stream") && n > 0)
            cases.push_back ({ "clap_stream", n });
    for (const auto n : o.instances)
        if (wanted ("clap_connect") && n > 0)
            cases.push_back ({ "clap_connect", n });
    if (wanted ("vst2_idle"))
        for (const auto n : o.quick ? std::vector<int> { 1 } : std::vector<int> { 0, 1, 8 })
            cases.push_back ({ "vst2_idle", n });
    if (wanted ("latency"))
        for (const auto n : o.quick ? std::vector<int> { 1 } : o.instances)
            if (n >= 1 && n <= 8)
            {
                cases.push_back ({ "latency", n, false });
                cases.push_back ({ "latency", n, true });
            }
    return cases;
}

// The unit of the clap_connect cases: in a namespace of its own on a bridge with this computer (10.77.0.1).
std::unique_ptr<DiscoveryTest::Topology> testNetwork;
std::unique_ptr<DiscoveryTest::DeviceInNamespace> unitOnNetwork;

bool startUnitOnNetwork()
{
    testNetwork = std::make_unique<DiscoveryTest::Topology>();
    if (! testNetwork->addBridge() || ! testNetwork->addHostOnBridge ("costunit", "10.77.0.2"))
        return false;
    auto config = unitConfig (parentUnitStreamPort);
    config.bindAddress = "10.77.0.2";
    unitOnNetwork = std::make_unique<DiscoveryTest::DeviceInNamespace> ("costunit", config);
    if (unitOnNetwork->isRunning())
        return true;
    std::fprintf (stderr, "unit: %s\n", unitOnNetwork->error().c_str());
    unitOnNetwork.reset();
    return false;
}

RunResult runCase (const Case& c, const Options& o, const std::string& home, const std::string& startNamespace)
{
    const auto settle = o.quick ? 0.3 : 2.0;
    std::vector<std::string> args { selfPath(), "--child", c.kind, "--instances", std::to_string (c.instances),
                                    "--seconds", textOf (o.seconds), "--settle", textOf (settle),
                                    "--changes", std::to_string (o.changes) };
    if (c.editorOpen)
        args.push_back ("--editor-open");
    if (o.verbose)
        args.push_back ("--verbose");
    for (const auto& [flag, file] : { std::pair<const char*, std::string> { "--clap", o.clapFile }, { "--vst2", o.vst2File } })
        if (! file.empty())
        {
            args.push_back (flag);
            args.push_back (file);
        }

    // The plug-ins keep settings, presets and logs in the user's folders: not this user's.
    std::map<std::string, std::string> env { { startNamespaceVariable, startNamespace },
                                             { "HOME", home },
                                             { "XDG_CONFIG_HOME", home + "/config" },
                                             { "XDG_DATA_HOME", home + "/data" },
                                             { "XDG_CACHE_HOME", home + "/cache" } };

    const int timeout = 120 + (int) o.seconds + 3 * c.instances + (c.kind == "latency" ? o.changes / 5 : 0);

    if (c.kind == "clap_connect")
    {
        if (unitOnNetwork == nullptr)
        {
            RunResult skipped;
            skipped.figures["skipped"] = 1;
            return skipped;
        }
        auto& unit = unitOnNetwork->sim();
        unit.setControl ((int) changedParam, unitValue);
        env["KOV_DEVICE_HTTP_PORT"] = std::to_string (unit.httpPort());
        return runChild (args, env, timeout);
    }

    if (c.kind != "clap_stream")
        return runChild (args, env, timeout);

    // The unit streams from this process, so that its threads are not counted in the host.
    DeviceSim::DeviceSimulator unit (unitConfig (parentUnitStreamPort));
    if (! unit.start())
    {
        std::fprintf (stderr, "  unit: %s\n", unit.lastError().c_str());
        return {};
    }
    unit.setControl ((int) changedParam, unitValue);
    env["KOV_DEVICE_HTTP_PORT"] = std::to_string (unit.httpPort());
    auto result = runChild (args, env, timeout);
    unit.stop();
    return result;
}

//==============================================================================
// Reporting.

// A figure over the runs: its median, and its range when the runs differ ("median (lo - hi)").
struct Range
{
    double lo = 0.0, hi = 0.0;
    bool valid = false;
    std::vector<double> values;

    void add (double v)
    {
        lo = valid ? std::min (lo, v) : v;
        hi = valid ? std::max (hi, v) : v;
        valid = true;
        values.push_back (v);
    }

    double median() const
    {
        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        const auto n = sorted.size();
        return n == 0 ? 0.0 : n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    }

    std::string text (int decimals) const
    {
        if (! valid)
            return "-";
        char buffer[96];
        if (std::abs (hi - lo) < 0.5 * std::pow (10.0, -decimals))
            std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, lo);
        else
            std::snprintf (buffer, sizeof (buffer), "%.*f (%.*f - %.*f)", decimals, median(), decimals, lo, decimals, hi);
        return buffer;
    }
};

struct Summary
{
    std::map<std::string, Range> total;        // figure -> range over the runs
    std::map<std::string, Range> perInstance;  // figure -> range of (case - host alone) / N over the runs
    std::map<std::string, Range> overIdle;     // connected cases: range of (case - as many idle) / N
    int runs = 0;
};

const Case* hostAloneFor (const Case& c, const std::vector<Case>& cases)
{
    const auto kind = c.kind == "vst2_idle" ? std::string ("vst2_idle") : std::string ("clap_idle");
    for (const auto& other : cases)
        if (other.kind == kind && other.instances == 0)
            return &other;
    return nullptr;
}

std::map<std::string, Summary> summarise (const std::vector<Case>& cases, const std::vector<std::map<std::string, RunResult>>& runs)
{
    std::map<std::string, Summary> summaries;
    for (const auto& c : cases)
    {
        auto& s = summaries[c.name()];
        const auto* alone = hostAloneFor (c, cases);
        for (const auto& run : runs)
        {
            const auto it = run.find (c.name());
            if (it == run.end() || ! it->second.ok)
                continue;
            ++s.runs;
            for (const auto& [key, value] : it->second.figures)
                s.total[key].add (value);

            if (c.kind == "latency" || c.instances == 0 || alone == nullptr)
                continue;
            const auto base = run.find (alone->name());
            if (base == run.end() || ! base->second.ok)
                continue;
            for (const char* key : { "cpu", "threads", "rss", "wakeups" })
                s.perInstance[key].add ((it->second.figures.at (key) - base->second.figures.at (key)) / c.instances);

            if (c.kind != "clap_stream")
                continue;
            const auto idle = run.find (Case { "clap_idle", c.instances }.name());
            if (idle == run.end() || ! idle->second.ok)
                continue;
            for (const char* key : { "cpu", "threads", "rss", "wakeups" })
                s.overIdle[key].add ((it->second.figures.at (key) - idle->second.figures.at (key)) / c.instances);
        }
    }
    return summaries;
}

void printTables (const std::vector<Case>& cases, const std::map<std::string, Summary>& summaries, int runs)
{
    std::printf ("\nCost per process (median and range over %d interleaved run%s; per instance: less the host alone, over N)\n\n", runs, runs == 1 ? "" : "s");
    std::printf ("| case | CPU, %% of one core | threads | RSS, MiB | wake-ups/s | per instance: CPU %% | threads | RSS, MiB | wake-ups/s |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& c : cases)
    {
        if (c.kind == "latency")
            continue;
        const auto& s = summaries.at (c.name());
        auto per = [&] (const char* key, int decimals)
        {
            const auto it = s.perInstance.find (key);
            return it == s.perInstance.end() ? std::string ("-") : it->second.text (decimals);
        };
        auto total = [&] (const char* key, int decimals)
        {
            const auto it = s.total.find (key);
            return it == s.total.end() ? std::string ("-") : it->second.text (decimals);
        };
        auto label = c.name();
        if (c.kind == "clap_stream" || c.kind == "clap_connect")
            label += " (connected " + total ("connected", 0) + " in " + total ("connect_s", 2) + " s, "
                     + total ("after_editors_s", 2) + " s after the last editor)";
        if (s.runs == 0)
            label += " (no run succeeded)";
        std::printf ("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", label.c_str(), total ("cpu", 2).c_str(),
                     total ("threads", 0).c_str(), total ("rss", 1).c_str(), total ("wakeups", 0).c_str(),
                     per ("cpu", 3).c_str(), per ("threads", 1).c_str(), per ("rss", 2).c_str(), per ("wakeups", 1).c_str());
    }

    std::printf ("\nA connected instance over an idle one (clap_stream/N less clap_idle/N, over N; median and range over the runs)\n\n");
    std::printf ("| instances | CPU %% | threads | RSS, MiB | wake-ups/s |\n|---|---|---|---|---|\n");
    for (const auto& c : cases)
    {
        if (c.kind != "clap_stream")
            continue;
        const auto& s = summaries.at (c.name());
        auto over = [&] (const char* key, int decimals)
        {
            const auto it = s.overIdle.find (key);
            return it == s.overIdle.end() ? std::string ("-") : it->second.text (decimals);
        };
        std::printf ("| %d | %s | %s | %s | %s |\n", c.instances, over ("cpu", 3).c_str(), over ("threads", 1).c_str(),
                     over ("rss", 2).c_str(), over ("wakeups", 1).c_str());
    }

    std::printf ("\nThe worst single process() call of an instance, us: in the measured window (after settling, and for the\n"
                 "connected cases after connecting) and among the instances' first calls (median and range over the runs;\n"
                 "SCHED_FIFO: whether the host's audio thread ran under it, else at normal priority). What the kernel saw\n"
                 "inside the window's calls, summed, and inside the worst one: page faults, sleeps (the call waited for\n"
                 "something), preemptions. The stand-in follows every call and spins on the clock for as long as the mean\n"
                 "call: its worst is what the machine alone (interrupts, the hypervisor) adds to a call of that length\n\n");
    std::printf ("| case | worst call | mean call | stand-in's worst | worst first call | SCHED_FIFO | inside all calls: page faults "
                 "| slept | preempted | inside the worst: page faults | slept | preempted |\n"
                 "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& c : cases)
    {
        if (c.kind == "latency" || c.kind == "vst2_idle" || c.instances == 0)
            continue;
        const auto& s = summaries.at (c.name());
        auto total = [&] (const char* key, int decimals)
        {
            const auto it = s.total.find (key);
            return it == s.total.end() ? std::string ("-") : it->second.text (decimals);
        };
        std::printf ("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c.name().c_str(),
                     total ("process_worst_us", 1).c_str(), total ("process_mean_us", 2).c_str(),
                     total ("stand_in_worst_us", 1).c_str(), total ("process_first_us", 1).c_str(), total ("fifo", 0).c_str(),
                     total ("process_faults", 0).c_str(), total ("process_slept", 0).c_str(),
                     total ("process_preempted", 0).c_str(), total ("worst_faults", 0).c_str(),
                     total ("worst_slept", 0).c_str(), total ("worst_preempted", 0).c_str());
    }

    std::printf ("\nHost parameter change to \"/knob?\" at the unit, ms (median and range over the runs)\n\n");
    std::printf ("| case | p50 | p99 | min | max | changes | missing | requests |\n|---|---|---|---|---|---|---|---|\n");
    for (const auto& c : cases)
    {
        if (c.kind != "latency")
            continue;
        const auto& s = summaries.at (c.name());
        auto total = [&] (const char* key, int decimals)
        {
            const auto it = s.total.find (key);
            return it == s.total.end() ? std::string ("-") : it->second.text (decimals);
        };
        std::printf ("| %s | %s | %s | %s | %s | %s | %s | %s |\n", c.name().c_str(), total ("p50", 2).c_str(),
                     total ("p99", 2).c_str(), total ("min", 2).c_str(), total ("max", 2).c_str(), total ("changes", 0).c_str(),
                     total ("missing", 0).c_str(), total ("requests", 0).c_str());
    }
    std::printf ("\n");
}

// Google Benchmark's report of the same figures (one entry per case, its counters the ranges' ends).
void registerReports (const std::vector<Case>& cases, const std::map<std::string, Summary>& summaries, double seconds)
{
    for (const auto& c : cases)
    {
        const auto s = summaries.at (c.name());
        const auto name = "InstanceCost/" + c.name();
        benchmark::RegisterBenchmark (name.c_str(), [s, seconds] (benchmark::State& state)
        {
            for (auto _ : state)
                state.SetIterationTime (seconds);
            if (s.runs == 0)
                return state.SkipWithError ("no run succeeded");
            for (const auto& [key, range] : s.total)
            {
                state.counters[key + "_lo"] = range.lo;
                state.counters[key + "_med"] = range.median();
                state.counters[key + "_hi"] = range.hi;
            }
            for (const auto& [key, range] : s.perInstance)
            {
                state.counters[key + "_inst_lo"] = range.lo;
                state.counters[key + "_inst_hi"] = range.hi;
            }
            for (const auto& [key, range] : s.overIdle)
            {
                state.counters[key + "_over_idle_lo"] = range.lo;
                state.counters[key + "_over_idle_hi"] = range.hi;
            }
        })->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
    }
}

int parentMain (int argc, char** argv)
{
    const auto startNamespace = TestSupport::currentNetworkNamespace();
    TestSupport::enterPrivateNetworkOrSkip();

    auto options = takeOptions (argc, argv);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    if (std::find (options.kinds.begin(), options.kinds.end(), "clap_connect") != options.kinds.end())
    {
        // Before any thread: a mount namespace of its own for the test hosts' names.
        if (! TestSupport::makeNetnsDirectoryPrivate() || ! startUnitOnNetwork())
            std::fprintf (stderr, "no test network for the unit: the clap_connect cases are skipped\n");
    }

    std::string home = (std::filesystem::temp_directory_path() / "morvex-cost-XXXXXX").string();
    if (::mkdtemp (home.data()) == nullptr)
    {
        std::fprintf (stderr, "no temporary folder\n");
        return 1;
    }

    const auto cases = casesOf (options);
    std::vector<std::map<std::string, RunResult>> runs ((size_t) options.runs);
    bool anyFailed = false;
    std::vector<std::string> skippedCases;

    for (int r = 0; r < options.runs; ++r)
        for (const auto& c : cases)
        {
            std::fprintf (stderr, "run %d/%d: %s\n", r + 1, options.runs, c.name().c_str());
            auto result = runCase (c, options, home, startNamespace);
            const bool skipped = result.figures.count ("skipped") != 0;
            if (skipped)
                skippedCases.push_back (c.name());
            if (! result.ok && ! skipped)
                anyFailed = true;
            if ((c.kind == "clap_stream" || c.kind == "clap_connect") && result.ok
                && (int) result.figures["connected"] != c.instances)
                anyFailed = true;
            if (c.kind == "latency" && result.ok && result.figures["missing"] > 0)
                anyFailed = true;
            runs[(size_t) r][c.name()] = std::move (result);
        }

    std::error_code ec;
    std::filesystem::remove_all (home, ec);
    unitOnNetwork.reset();
    testNetwork.reset();

    const auto summaries = summarise (cases, runs);
    registerReports (cases, summaries, options.seconds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTables (cases, summaries, options.runs);

    if (anyFailed)
    {
        std::fprintf (stderr, "some hosts failed (see above)\n");
        return 1;
    }
    // A case without figures is not a pass: the run reads as skipped.
    for (const auto& name : skippedCases)
        std::fprintf (stderr, "skipped: %s (no X window for the editor, or no test network for the unit)\n", name.c_str());
    return skippedCases.empty() ? 0 : TestSupport::skipExitCode;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 3 && std::strcmp (argv[1], "--child") == 0)
        return childMain (argc, argv);
    return parentMain (argc, argv);
}
