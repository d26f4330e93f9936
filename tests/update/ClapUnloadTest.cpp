// A host unloads the CLAP file while an update check inside it still waits for a server that never answers:
// the last instance's destruction (or the entry's deinit) ends the check at once, and no thread of the file
// is left when it is unmapped.
#include "support/NetworkSandbox.h"
#include "support/RunAllTests.h"

#include <clap/entry.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using StartCheck = int (*) (const char*, const char*, int);

int threadCount()
{
    int n = 0;
    if (DIR* d = ::opendir ("/proc/self/task"))
    {
        while (auto* e = ::readdir (d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir (d);
    }
    return n;
}

bool waitForThreadCount (int expected, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (threadCount() != expected && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return threadCount() == expected;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Takes connections (the kernel completes them) and never says a word.
struct SilentServer
{
    SilentServer()
    {
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (a);
        if (::bind (listener, (sockaddr*) &a, sizeof (a)) == 0 && ::listen (listener, 8) == 0
            && ::getsockname (listener, (sockaddr*) &a, &length) == 0)
            port = ntohs (a.sin_port);
    }

    ~SilentServer()
    {
        if (held >= 0)
            ::close (held);
        ::close (listener);
    }

    bool acceptOne (int timeoutMs)
    {
        pollfd p { listener, POLLIN, 0 };
        if (::poll (&p, 1, timeoutMs) != 1)
            return false;
        held = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        return held >= 0;
    }

    std::string pageUrl() const { return "https://127.0.0.1:" + std::to_string (port) + "/en-US/Morvex"; }

    int listener = -1;
    int held = -1;
    int port = 0;
};

clap_host_t makeHost()
{
    clap_host_t host {};
    host.clap_version = CLAP_VERSION;
    host.name = "update unload test";
    host.vendor = "MORVEX tests";
    host.url = "";
    host.version = "1";
    host.get_extension = [] (const clap_host_t*, const char*) -> const void* { return nullptr; };
    host.request_restart = [] (const clap_host_t*) {};
    host.request_process = [] (const clap_host_t*) {};
    host.request_callback = [] (const clap_host_t*) {};
    return host;
}

class ClapUnload : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/morvex-unload-XXXXXX";
        ASSERT_NE (::mkdtemp (pattern), nullptr);
        dataFolder = pattern;
        // A sanitizer's runtime starts a thread of its own with the process's first one: have that happen now.
        std::thread ([] {}).join();
        baseline = threadCount();
    }

    void TearDown() override { std::system (("rm -rf '" + dataFolder + "'").c_str()); }

    std::string dataFolder;
    int baseline = 0;
};
} // namespace

// false: the last instance goes while the check waits. true: something keeps the check's owner past the last
// instance, and the entry's deinit has to end it.
TEST_P (ClapUnload, EndsAWaitingCheckPromptlyAndLeavesNoThread)
{
    const bool ownerOutlivesInstances = GetParam();
    SilentServer server;
    ASSERT_GT (server.port, 0);

    void* file = ::dlopen (MORVEX_CLAP_PROBE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (file, nullptr) << ::dlerror();
    auto* entry = static_cast<const clap_plugin_entry_t*> (::dlsym (file, "clap_entry"));
    auto startCheck = reinterpret_cast<StartCheck> (::dlsym (file, "morvex_probe_start_update_check"));
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (startCheck, nullptr);
    ASSERT_TRUE (entry->init (MORVEX_CLAP_PROBE_FILE));
    auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE (factory, nullptr);

    const auto host = makeHost();
    const auto* plugin = factory->create_plugin (factory, &host, factory->get_plugin_descriptor (factory, 0)->id);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->init (plugin));

    ASSERT_EQ (startCheck (server.pageUrl().c_str(), dataFolder.c_str(), ownerOutlivesInstances ? 1 : 0), 1);
    ASSERT_TRUE (server.acceptOne (10000)) << "the check never connected";
    std::this_thread::sleep_for (std::chrono::milliseconds (300)); // now it waits for the TLS answer

    auto start = std::chrono::steady_clock::now();
    plugin->destroy (plugin);
    const auto destroySeconds = secondsSince (start);

    start = std::chrono::steady_clock::now();
    entry->deinit();
    const auto deinitSeconds = secondsSince (start);

    // The connection time-out is 10 s: ending within 2 s means the wait was woken, not waited out.
    if (ownerOutlivesInstances)
        EXPECT_LT (deinitSeconds, 2.0);
    else
        EXPECT_LT (destroySeconds, 2.0);
    EXPECT_LT (destroySeconds + deinitSeconds, 4.0);

    EXPECT_TRUE (waitForThreadCount (baseline, 10000)) << threadCount() << " threads, " << baseline << " before";
    ASSERT_EQ (::dlclose (file), 0);
    EXPECT_EQ (::dlopen (MORVEX_CLAP_PROBE_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the file was not unmapped";

    // A thread of the file still alive would return into unmapped code within a second of waiting.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    EXPECT_EQ (threadCount(), baseline);
}

INSTANTIATE_TEST_SUITE_P (Owners, ClapUnload, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? std::string ("DeinitEndsIt") : std::string ("LastInstanceEndsIt"); });

int main (int argc, char** argv)
{
    // Before any thread exists: a host of the plug-in never runs on the machine's own network.
    TestSupport::enterPrivateNetworkOrSkip();
    ::testing::InitGoogleTest (&argc, argv);
    return TestSupport::runAllTests();
}
