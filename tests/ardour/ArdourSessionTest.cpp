// Ardour 7's headless session interpreter drives the VST 2 plug-in, found through LXVST_PATH, against a
// simulated unit on a test network inside this test's private network namespace: the computer on a bridge
// (10.77.0.1), the unit in a namespace of its own (10.77.0.11), as a user's unit sits on the LAN.
#include "ArdourLua.h"
#include "support/Topology.h"
#include "support/NetworkSandbox.h"
#include "support/RunAllTests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using DiscoveryTest::DeviceInNamespace;
using DiscoveryTest::Topology;
using ArdourTest::ArdourLua;

constexpr const char* unitAddress = "10.77.0.11";
constexpr const char* unitSerial = "MVX0000017";
constexpr int unitHttpPort = 18080;
constexpr int sampleRate = 48000;
constexpr int blockSize = 512;

// Host parameter index -> the unit's control index (the host lists the controls in front-panel order).
constexpr std::array<int, 13> controlOfParameter { 1, 3, 5, 7, 9, 2, 4, 6, 8, 0, 10, 11, 12 };
constexpr int ratioParameter = 8;
constexpr int ratioControl = 8;

bool isSwitchParameter (int parameter) { return parameter >= 9; }

long long micros (DeviceSim::Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::microseconds> (t.time_since_epoch()).count();
}

long long nowMicros() { return micros (DeviceSim::Clock::now()); }

std::string luaText (const std::string& s) { return "\"" + s + "\""; }

std::string luaNumber (double v)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.17g", v);
    return text;
}

std::vector<long long> numbersIn (const std::string& text)
{
    std::vector<long long> numbers;
    std::istringstream in (text);
    for (long long n; in >> n;)
        numbers.push_back (n);
    return numbers;
}

std::vector<double> valuesIn (const std::string& text)
{
    std::vector<double> values;
    std::istringstream in (text);
    for (std::string item; std::getline (in, item, ',');)
        values.push_back (std::stod (item));
    return values;
}

// The value a control carries in a request, if it carries that control.
std::optional<double> valueIn (const DeviceSim::ReceivedRequest& r, int control)
{
    for (const auto& [id, value] : r.pairs)
        if (id == std::to_string (control))
            return std::stod (value);
    return std::nullopt;
}

// The control requests the unit has received (besides them, discovery sweeps ask "/dinfo" and "/info" now and
// then); all of them, or those carrying one control.
std::vector<DeviceSim::ReceivedRequest> knobRequests (const DeviceSim::DeviceSimulator& sim, int control = -1)
{
    std::vector<DeviceSim::ReceivedRequest> found;
    for (const auto& r : sim.requests())
        if (r.path.rfind ("/knob?", 0) == 0 && (control < 0 || valueIn (r, control)))
            found.push_back (r);
    return found;
}

bool waitFor (const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = DeviceSim::Clock::now() + timeout;
    while (! done())
    {
        if (DeviceSim::Clock::now() >= end)
            return done();
        std::this_thread::sleep_for (2ms);
    }
    return true;
}

struct Figures
{
    std::vector<double> ms;

    void add (double v) { ms.push_back (v); }
    double median() const
    {
        auto s = ms;
        std::sort (s.begin(), s.end());
        return s.empty() ? 0.0 : (s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2.0);
    }
    double min() const { return ms.empty() ? 0.0 : *std::min_element (ms.begin(), ms.end()); }
    double max() const { return ms.empty() ? 0.0 : *std::max_element (ms.begin(), ms.end()); }

    void print (const char* what) const
    {
        std::printf ("FIGURE %s: n=%zu min=%.1f ms median=%.1f ms max=%.1f ms\n", what, ms.size(), min(), median(), max());
        std::fflush (stdout);
    }
};

int run (const std::vector<std::string>& args, const std::map<std::string, std::string>& environment, const std::string& log)
{
    std::fflush (nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        for (const auto& [name, value] : environment)
            ::setenv (name.c_str(), value.c_str(), 1);
        if (FILE* f = std::freopen (log.c_str(), "w", stdout))
            ::dup2 (::fileno (f), 2);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid (pid, &status, 0) != pid)
        return -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

// Packets that have arrived at the unit's network interface, or -1.
long long packetsAtTheUnit()
{
    FILE* p = ::popen ("ip -n unit1 -j -s link show dev pn0 2>/dev/null", "r");
    if (p == nullptr)
        return -1;
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), p)) > 0;)
        out.append (buffer, n);
    ::pclose (p);
    std::smatch m;
    if (! std::regex_search (out, m, std::regex ("\"rx\":\\{\"bytes\":[0-9]+,\"packets\":([0-9]+)")))
        return -1;
    return std::stoll (m[1].str());
}

// Turns IPv6 off in this namespace; true also where the kernel has none.
bool ipv6Off()
{
    for (const char* path : { "/proc/sys/net/ipv6/conf/all/disable_ipv6", "/proc/sys/net/ipv6/conf/default/disable_ipv6" })
    {
        if (! fs::exists (path))
            continue;
        std::ofstream f (path);
        if (! (f << "1" << std::flush))
            return false;
    }
    return true;
}

class ArdourSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The unit's link must carry nothing but what the plug-in sends: no IPv6 on this side (the kernel's
        // neighbour and router messages), and a bridge that joins no multicast group (IGMP reports).
        topology = std::make_unique<Topology>();
        ready = ipv6Off()
                && TestSupport::runInSandbox ("set -e; ip link add pnbr0 type bridge forward_delay 0 mcast_snooping 0; "
                                           "ip addr add 10.77.0.1/24 dev pnbr0; ip link set pnbr0 up") == 0
                && topology->addHostOnBridge ("unit1", std::string (unitAddress));
    }

    static void TearDownTestSuite() { topology.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE (ready) << "cannot build the test network (ip netns / veth / bridge)";

        char pattern[] = "/tmp/morvex-ardour-XXXXXX";
        ASSERT_NE (::mkdtemp (pattern), nullptr);
        root = pattern;
        fs::create_directories (root / "home");
        fs::create_directories (root / "vst");

        DeviceSim::Config config;
        config.bindAddress = unitAddress;
        config.httpPort = unitHttpPort;
        config.serial = unitSerial;
        config.streamIntervalMs = 20;
        unit = std::make_unique<DeviceInNamespace> ("unit1", config);
        ASSERT_TRUE (unit->isRunning()) << unit->error();
        // Distinct positions, so that whatever the plug-in takes from the unit is recognisable.
        for (int c = 0; c < 13; ++c)
            sim().setControl (c, (c == 0 || c >= 10) ? 0.0 : 20.0 + 10.0 * c);
    }

    void TearDown() override
    {
        if (ardour != nullptr)
        {
            ardour->step ("steps.close", 30s);
            ardour.reset();
        }
        unit.reset();
        if (HasFailure())
            std::printf ("Ardour's log: %s\n", (root / "ardour.log").c_str());
        else if (! root.empty())
            fs::remove_all (root);
    }

    DeviceSim::DeviceSimulator& sim() { return unit->sim(); }

    // The plug-in file Ardour finds: the real one, or the test's stand-in for a user who opens its window once.
    void installPlugin (bool openEditorOnce)
    {
        const fs::path file = openEditorOnce ? MORVEX_EDITOR_ONCE_PATH : MORVEX_VST2_PLUGIN_PATH;
        fs::create_symlink (file, root / "vst" / "Morvexv2.so");
    }

    std::map<std::string, std::string> environment() const
    {
        const auto home = (root / "home").string();
        return { { "HOME", home },
                 { "XDG_CONFIG_HOME", home + "/.config" },
                 { "XDG_DATA_HOME", home + "/.local/share" },
                 { "XDG_CACHE_HOME", home + "/.cache" },
                 { "XDG_STATE_HOME", home + "/.local/state" },
                 { "LXVST_PATH", (root / "vst").string() },
                 { "KOV_DEVICE_HTTP_PORT", std::to_string (unitHttpPort) } };
    }

    // Ardour's own scanner makes the cache entry that the session interpreter reads, as Ardour does on start.
    void scanAndStartArdour()
    {
        const auto scanLog = (root / "scan.log").string();
        auto env = environment();
        env["LD_LIBRARY_PATH"] = MORVEX_ARDOUR_LIB_DIR;
        ASSERT_EQ (run ({ MORVEX_ARDOUR_LIB_DIR "/ardour-vst-scanner", (root / "vst" / "Morvexv2.so").string() }, env, scanLog), 0)
            << "scanner log: " << scanLog;

        ardour = std::make_unique<ArdourLua> (MORVEX_ARDOUR_LUA, environment(), (root / "ardour.log").string());
        ASSERT_TRUE (ardour->isRunning());
        ardour->send ("dofile(" + luaText (MORVEX_SESSION_STEPS) + ")");
        step ("steps.start_engine, " + std::to_string (sampleRate) + ", " + std::to_string (blockSize));
    }

    // A session step that must succeed; its result.
    std::string step (const std::string& call, std::chrono::milliseconds timeout = 60s)
    {
        if (ardour == nullptr)
        {
            ADD_FAILURE() << "Ardour is not running";
            return {};
        }
        const auto answer = ardour->step (call, timeout);
        if (! answer)
        {
            ADD_FAILURE() << "no answer to " << call << "\n" << ardour->logTail();
            return {};
        }
        EXPECT_TRUE (answer->ok) << call << ": " << answer->result << "\n" << ardour->logTail();
        return answer->result;
    }

    void newSession (const std::vector<std::string>& tracks)
    {
        step ("steps.new_session, " + luaText ((root / "session").string()) + ", \"s\", " + std::to_string (sampleRate));
        std::string names;
        for (const auto& t : tracks)
            names += ", " + luaText (t);
        step ("steps.add_plugin_tracks" + names);
    }

    std::vector<double> values (const std::string& track) { return valuesIn (step ("steps.values, " + luaText (track))); }

    long long setValue (const std::string& track, int parameter, double value)
    {
        const auto t = numbersIn (step ("steps.set_value, " + luaText (track) + ", " + std::to_string (parameter) + ", "
                                        + luaNumber (value)));
        return t.empty() ? 0 : t[0];
    }

    // Waits in Ardour until the track's control holds the value; when it was first seen there (µs), or 0.
    long long waitForValue (const std::string& track, int parameter, double value, int timeoutMs = 15000)
    {
        const auto t = numbersIn (step ("steps.wait_for_value, " + luaText (track) + ", " + std::to_string (parameter) + ", "
                                            + luaNumber (value) + ", " + std::to_string (timeoutMs),
                                        std::chrono::milliseconds (timeoutMs + 10000)));
        return t.empty() ? 0 : t[0];
    }

    // Connected and in step: the track shows the unit's Ratio, which it can only have from the unit's report.
    void waitUntilInStepWithTheUnit (const std::string& track)
    {
        ASSERT_GT (waitForValue (track, ratioParameter, sim().control (ratioControl) / 255.0), 0)
            << "the plug-in on " << track << " never took the unit's values";
    }

    static inline std::unique_ptr<Topology> topology;
    static inline bool ready = false;

    fs::path root;
    std::unique_ptr<DeviceInNamespace> unit;
    std::unique_ptr<ArdourLua> ardour;
};
} // namespace

// The plug-in talks to its unit only once its window has been opened: a whole session without that (adding it,
// host changes, automation, save, reload, idling past the reconnection period) puts nothing on the unit's link.
TEST_F (ArdourSession, NothingReachesTheUnitWhileThePluginWindowWasNeverOpened)
{
    installPlugin (false);
    const auto packetsBefore = packetsAtTheUnit();
    ASSERT_GE (packetsBefore, 0);

    ASSERT_NO_FATAL_FAILURE (scanAndStartArdour());
    newSession ({ "A" });
    setValue ("A", ratioParameter, 100.0 / 255.0);
    step ("steps.play_ramp, \"A\", " + std::to_string (ratioParameter) + ", 0.2, 0.8, 1");
    step ("steps.save_session");
    step ("steps.close");
    step ("steps.open_session, " + luaText ((root / "session").string()) + ", \"s\"");
    EXPECT_NEAR (values ("A")[ratioParameter], 0.8, 1e-6);
    step ("steps.idle, 6000", 30s);
    step ("steps.close");
    EXPECT_EQ (ardour->finish (30s), 0) << ardour->logTail();
    ardour.reset();

    EXPECT_EQ (sim().requestCount(), 0u);
    EXPECT_TRUE (sim().discoveryQueries().empty());
    EXPECT_EQ (packetsAtTheUnit() - packetsBefore, 0);
}

// After the window has been opened once: the host's changes and its automation reach the unit, and a control
// overridden at the unit follows it.
TEST_F (ArdourSession, HostChangesAndAutomationReachTheUnitAndOverriddenControlsFollowIt)
{
    installPlugin (true);
    ASSERT_NO_FATAL_FAILURE (scanAndStartArdour());
    newSession ({ "A" });
    EXPECT_EQ (step ("steps.parameter_names, \"A\""),
               "Low Boost,Low Freq,High Freq,Hi Boost,Output,Threshold,Attack,Release,Ratio,Bypass,60 Hz,120 Hz,Routing");
    ASSERT_NO_FATAL_FAILURE (waitUntilInStepWithTheUnit ("A"));
    step ("steps.idle, 200"); // the report's echo windows close
    sim().clearRequests();

    // Host set_value on Ratio: one request "/knob?8/<v>" per change.
    Figures setValueToRequest;
    for (int i = 0; i < 15; ++i)
    {
        const int position = 110 + 7 * i; // the unit's Ratio, which the plug-in holds now, is 100
        const auto before = setValue ("A", ratioParameter, position / 255.0);
        const auto path = "/knob?8/" + std::to_string (position);
        DeviceSim::ReceivedRequest arrived;
        ASSERT_TRUE (waitFor ([&] {
            for (const auto& r : sim().requests())
                if (r.path == path)
                    return arrived = r, true;
            return false;
        }, 3s)) << path << " never reached the unit";
        setValueToRequest.add ((double) (micros (arrived.time) - before) / 1000.0);
        step ("steps.idle, 20");
    }
    std::this_thread::sleep_for (300ms);
    EXPECT_EQ (knobRequests (sim(), ratioControl).size(), 15u) << "each change reaches the unit once";
    EXPECT_EQ (knobRequests (sim()).size(), 15u);
    setValueToRequest.print ("host set_value -> request at the unit");
    EXPECT_LT (setValueToRequest.median(), 50.0);

    // Played automation: a line from 40 to 200 over 2 s reaches the unit block by block while the transport rolls.
    sim().clearRequests();
    const auto roll = numbersIn (step ("steps.play_ramp, \"A\", " + std::to_string (ratioParameter) + ", "
                                       + luaNumber (40.0 / 255.0) + ", " + luaNumber (200.0 / 255.0) + ", 2"));
    ASSERT_EQ (roll.size(), 3u);
    const double blocksInRamp = 2.0 * sampleRate / (double) roll[2];
    std::this_thread::sleep_for (200ms);
    std::vector<double> sent;
    Figures betweenRequests;
    long long previous = 0;
    for (const auto& r : knobRequests (sim(), ratioControl))
    {
        if (micros (r.time) < roll[0])
            continue; // the value at the start position, sent when the transport was placed there
        sent.push_back (*valueIn (r, ratioControl));
        if (previous != 0)
            betweenRequests.add ((double) (micros (r.time) - previous) / 1000.0);
        previous = micros (r.time);
    }
    ASSERT_FALSE (sent.empty());
    std::printf ("FIGURE automation: %zu requests while rolling through %.0f blocks of %lld samples\n", sent.size(),
                 blocksInRamp, roll[2]);
    betweenRequests.print ("automation, time between requests");
    // Values of neighbouring blocks may share a request when one waits; most blocks still get one of their own.
    EXPECT_GE ((double) sent.size(), blocksInRamp / 3.0);
    size_t rising = 0;
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_TRUE (sent[i] >= 40.0 - 0.01 && sent[i] <= 200.0 + 0.01) << sent[i];
        rising += i > 0 && sent[i] > sent[i - 1] ? 1 : 0;
    }
    // Requests run side by side and may arrive out of order now and then.
    EXPECT_GE ((double) rising, 0.9 * (double) (sent.size() - 1)) << "the values follow the line up";
    EXPECT_DOUBLE_EQ (*std::max_element (sent.begin(), sent.end()), 200.0) << "the line's end reaches the unit";

    // A control overridden at the unit takes the unit's value in the host, and is not sent back.
    step ("steps.idle, 200");
    sim().clearRequests();
    Figures overrideToHost;
    for (const double position : { 33.0, 77.5, 250.0 })
    {
        const auto before = nowMicros();
        sim().setControl (ratioControl, position);
        sim().setOverride (ratioControl, true);
        const auto seen = waitForValue ("A", ratioParameter, position / 255.0, 5000);
        ASSERT_GT (seen, 0);
        overrideToHost.add ((double) (seen - before) / 1000.0);
    }
    overrideToHost.print ("unit override -> host control");
    step ("steps.idle, 300");
    EXPECT_TRUE (knobRequests (sim(), ratioControl).empty()) << "a knob set by the unit is not sent back";
    sim().setOverride (ratioControl, false);
}

// A saved session reloads with all 13 values and, once the unit is found again, pushes them to it in one request.
TEST_F (ArdourSession, ASavedSessionReloadsWithItsValuesAndPushesThemInOneRequest)
{
    installPlugin (true);
    ASSERT_NO_FATAL_FAILURE (scanAndStartArdour());
    newSession ({ "A" });
    ASSERT_NO_FATAL_FAILURE (waitUntilInStepWithTheUnit ("A"));
    step ("steps.idle, 200");

    std::array<double, 13> saved {}; // per host parameter, in the host's 0..1
    for (int p = 0; p < 13; ++p)
    {
        saved[(size_t) p] = isSwitchParameter (p) ? 1.0 : (150.0 + 5.0 * p) / 255.0;
        setValue ("A", p, saved[(size_t) p]);
    }
    ASSERT_TRUE (waitFor ([&] {
        for (int p = 0; p < 13; ++p)
            if (std::abs (sim().control (controlOfParameter[(size_t) p]) - saved[(size_t) p] * (isSwitchParameter (p) ? 1.0 : 255.0)) > 1e-6)
                return false;
        return true;
    }, 5s)) << "the host's values never all reached the unit";
    step ("steps.save_session");
    step ("steps.close");

    // Meanwhile someone turns the unit's controls.
    for (int c = 0; c < 13; ++c)
        sim().setControl (c, (c == 0 || c >= 10) ? 0.0 : 5.0 + c);
    sim().clearRequests();

    const auto load = numbersIn (step ("steps.open_session, " + luaText ((root / "session").string()) + ", \"s\""));
    ASSERT_EQ (load.size(), 2u);
    const auto reloaded = values ("A");
    ASSERT_EQ (reloaded.size(), 13u);
    for (int p = 0; p < 13; ++p)
        EXPECT_NEAR (reloaded[(size_t) p], saved[(size_t) p], 1e-4) << "parameter " << p;

    ASSERT_TRUE (waitFor ([&] { return ! knobRequests (sim()).empty(); }, 20s)) << "the reloaded values never reached the unit";
    const auto push = knobRequests (sim())[0];
    std::printf ("FIGURE reload -> push: %.1f ms after the load started (the load took %.1f ms)\n",
                 (double) (micros (push.time) - load[0]) / 1000.0, (double) (load[1] - load[0]) / 1000.0);

    ASSERT_EQ (push.pairs.size(), 13u) << push.path;
    for (int p = 0; p < 13; ++p)
    {
        const auto v = valueIn (push, controlOfParameter[(size_t) p]);
        ASSERT_TRUE (v.has_value()) << "control " << controlOfParameter[(size_t) p] << " missing in " << push.path;
        EXPECT_NEAR (*v, saved[(size_t) p] * (isSwitchParameter (p) ? 1.0 : 255.0), 1e-6) << push.path;
    }

    // The unit's later reports, without overrides, change nothing in the host, and nothing more is sent.
    step ("steps.idle, 500");
    EXPECT_EQ (knobRequests (sim()).size(), 1u);
    const auto after = values ("A");
    for (int p = 0; p < 13; ++p)
        EXPECT_NEAR (after[(size_t) p], saved[(size_t) p], 1e-4) << "parameter " << p;
}

// Two instances on one unit: a change in either shows in the other, and reaches the unit once.
TEST_F (ArdourSession, TwoInstancesOnOneUnitMirrorEachOtherAndEachChangeReachesTheUnitOnce)
{
    // Several instances in one process do not broadcast: they find the unit by its announcements.
    sim().setAnnounceIntervalMs (500);
    installPlugin (true);
    ASSERT_NO_FATAL_FAILURE (scanAndStartArdour());
    newSession ({ "A", "B" });
    ASSERT_NO_FATAL_FAILURE (waitUntilInStepWithTheUnit ("A"));
    ASSERT_NO_FATAL_FAILURE (waitUntilInStepWithTheUnit ("B"));
    step ("steps.idle, 200");

    struct Case
    {
        const char* from;
        const char* to;
        int parameter;
        double value; // host 0..1
        std::string path;
    };
    const Case cases[] = {
        { "A", "B", ratioParameter, 120.0 / 255.0, "/knob?8/120" },
        { "B", "A", ratioParameter, 64.0 / 255.0, "/knob?8/64" },
        { "A", "B", 0, 200.0 / 255.0, "/knob?1/200" },  // Low Boost
        { "B", "A", 12, 1.0, "/knob?12/1" },            // Routing
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        sim().clearRequests();
        setValue (c.from, c.parameter, c.value);
        EXPECT_GT (waitForValue (c.to, c.parameter, c.value, 5000), 0);
        ASSERT_TRUE (waitFor ([&] { return ! knobRequests (sim()).empty(); }, 3s));
        std::this_thread::sleep_for (300ms); // room for a second request, which must not come
        const auto requests = knobRequests (sim());
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].path, c.path);
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (::access (MORVEX_ARDOUR_LUA, X_OK) != 0 || ::access (MORVEX_ARDOUR_LIB_DIR "/ardour-vst-scanner", X_OK) != 0)
    {
        std::fprintf (stderr, "Ardour 7 (ardour7-lua and its VST scanner) is not installed; skipping\n");
        return TestSupport::skipExitCode;
    }
    // Before any thread exists: the private network, and a /run/netns of our own for the unit's namespace.
    TestSupport::enterPrivateNetworkOrSkip();
    if (! TestSupport::makeNetnsDirectoryPrivate())
    {
        std::fprintf (stderr, "cannot make /run/netns private; skipping\n");
        return TestSupport::skipExitCode;
    }
    std::signal (SIGPIPE, SIG_IGN); // an interpreter that ended must fail a step, not end the test
    return TestSupport::runAllTests();
}
