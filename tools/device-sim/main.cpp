// device-sim: runs one simulated MORVEX unit until interrupted (or for --seconds).
// Only inside scripts/sandbox.sh: it needs MORVEX_SANDBOX=1 and a network with nothing but test interfaces.
#include "DeviceSimulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
// Written only by the signal handler and polled by the wait loop below; a volatile sig_atomic_t
// keeps that handler write well defined.
volatile std::sig_atomic_t stopRequested = 0;

// The handler only sets the flag; main notices it within a tenth of a second and calls stop
// itself.
void onSignal (int) { stopRequested = 1; }

void usage()
{
    std::fprintf (stderr,
                  "usage: device-sim [--bind ADDR] [--http-port N] [--stream-port N] [--serial TEN_CHARS]\n"
                  "                  [--stream-interval MS] [--announce-interval MS] [--broadcast ADDR]\n"
                  "                  [--seconds N]\n"
                  "Run it inside scripts/sandbox.sh only.\n");
}
} // namespace

int main (int argc, char** argv)
{
    DeviceSim::Config config;
    long seconds = 0;

    // Every option takes a value, and hasValue is checked before argv[++i], so a trailing flag
    // without one falls to usage and exit code 2 instead of reading past argc.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // atoi yields 0 for non-numeric text, so "--http-port x" becomes 0, which Config treats as
        // any free port.
        auto number = [&] { return std::atoi (argv[++i]); };

        if (arg == "--bind" && hasValue)                      config.bindAddress = argv[++i];
        else if (arg == "--http-port" && hasValue)            config.httpPort = number();
        else if (arg == "--stream-port" && hasValue)          config.streamPort = number();
        else if (arg == "--serial" && hasValue)               config.serial = argv[++i];
        else if (arg == "--stream-interval" && hasValue)      config.streamIntervalMs = number();
        else if (arg == "--announce-interval" && hasValue)    config.announceIntervalMs = number();
        else if (arg == "--broadcast" && hasValue)            config.broadcastAddress = argv[++i];
        else if (arg == "--seconds" && hasValue)              seconds = number();
        else { usage(); return 2; }
    }

    // Both refusals return 77, kept apart from the exit code 1 used when start fails.
    const char* sandbox = std::getenv ("MORVEX_SANDBOX");
    if (sandbox == nullptr || std::strcmp (sandbox, "1") != 0)
    {
        std::fprintf (stderr, "device-sim: refusing to run outside scripts/sandbox.sh (MORVEX_SANDBOX is not 1)\n");
        return 77;
    }
    if (const auto why = DeviceSim::DeviceSimulator::whyNotSafeToRun(); ! why.empty())
    {
        std::fprintf (stderr, "device-sim: refusing to run: %s\n", why.c_str());
        return 77;
    }

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    DeviceSim::DeviceSimulator sim (config);
    // Prints each request as it arrives, flushed so a reader on a pipe sees it at once.
    sim.setRequestObserver ([] (const DeviceSim::ReceivedRequest& r) {
        std::printf ("%s %s from %s\n", r.method.c_str(), r.path.c_str(), r.peer.c_str());
        std::fflush (stdout);
    });
    if (! sim.start())
    {
        std::fprintf (stderr, "device-sim: %s\n", sim.lastError().c_str());
        return 1;
    }

    // httpPort() is read after start, so a configured 0 is shown as the port actually bound.
    std::printf ("device-sim: %s serial %s on %s, HTTP port %d, stream port %d, broadcast %s\n",
                 config.name.c_str(), config.serial.c_str(), config.bindAddress.c_str(), sim.httpPort(),
                 config.streamPort, sim.broadcastAddress().c_str());
    std::fflush (stdout);

    // Counts 100 ms sleeps: "--seconds 3" stops after 30 of them, and seconds <= 0 waits only for
    // a signal.
    for (long tenths = 0; stopRequested == 0 && (seconds <= 0 || tenths < seconds * 10); ++tenths)
    {
        struct timespec t { 0, 100 * 1000 * 1000 };
        nanosleep (&t, nullptr);
    }

    sim.stop();
    return 0;
}
