/*
 * Helpers shared by the discovery tests. They build interface tables and install them as the
 * source the code under test reads, and record every change of a state tree's root properties even
 * when it is set from another thread. They also run a blocking call on a worker while the message
 * loop keeps running, flatten the device list into comparable strings, and point XDG_DATA_HOME at
 * a temporary folder so the run's log files can be read back.
 */
#pragma once

#include "support/TemporaryFolder.h"
#include "state/StateIds.h"
#include "support/NetworkObjectTree.h"
#include "platform/NetworkInterfaces.h"
#include "support/JuceTestEnvironment.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace DiscoveryTest
{
// Packs four octets with a as the most significant byte, e.g. ip (127, 0, 0, 1) gives 0x7F000001;
// values above 255 spill into the neighbouring octet.
inline constexpr juce::uint32 ip (int a, int b, int c, int d)
{
    return ((juce::uint32) a << 24) | ((juce::uint32) b << 16) | ((juce::uint32) c << 8) | (juce::uint32) d;
}

// count rows of 127.0.0.1/8, listed by an adapter: each gives the target 127.255.255.255 (or 127.0.0.0).
inline Platform::NetworkInterfaces::Table loopbackTable (int count = 1, bool hasBroadcast = true)
{
    Platform::NetworkInterfaces::Table t;
    t.addressTableRead = t.adapterListRead = true;
    for (int i = 0; i < count; ++i)
        t.addressRows.push_back ({ ip (127, 0, 0, 1), ip (255, 0, 0, 0), hasBroadcast });
    // The adapter list gets a single entry whatever count is, while addressRows gets count
    // identical rows.
    t.adapterAddresses.add ("127.0.0.1");
    return t;
}

inline void useTable (Platform::NetworkInterfaces::Table t)
{
    // The lambda holds its own copy of t, so every call of the provider returns the same table,
    // untouched by what the caller does afterwards.
    Platform::NetworkInterfaces::setProviderForTesting ([t] { return t; });
}

using TestSupport::makeTree;

// Every change of a root property, in order.
class PropertyRecorder : public juce::ValueTree::Listener
{
public:
    // The recorder keeps a reference and stays registered until destruction, so the tree must
    // outlive it.
    explicit PropertyRecorder (juce::ValueTree& t) : tree (t) { tree.addListener (this); }
    ~PropertyRecorder() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
    {
        // Listeners also hear about changes in child nodes; only the root given to the constructor
        // is recorded.
        if (node != tree)
            return;
        // Properties may be set on a worker thread while the test reads all() or calls clear()
        // elsewhere, so every access to changes takes the lock.
        const std::lock_guard<std::mutex> l (lock);
        changes.emplace_back (property, node.getProperty (property));
    }

    std::vector<std::pair<juce::Identifier, juce::var>> all() const
    {
        const std::lock_guard<std::mutex> l (lock);
        // Returns a copy, so valuesOf and order iterate without holding the lock.
        return changes;
    }

    std::vector<juce::var> valuesOf (const juce::Identifier& id) const
    {
        std::vector<juce::var> result;
        for (const auto& [p, v] : all())
            if (p == id)
                result.push_back (v);
        return result;
    }

    // The properties changed, in order, leaving out the ones named.
    std::vector<juce::Identifier> order (const std::vector<juce::Identifier>& ignore = {}) const
    {
        std::vector<juce::Identifier> result;
        for (const auto& [p, v] : all())
            if (std::find (ignore.begin(), ignore.end(), p) == ignore.end())
                result.push_back (p);
        return result;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> l (lock);
        changes.clear();
    }

private:
    juce::ValueTree& tree;
    mutable std::mutex lock;
    std::vector<std::pair<juce::Identifier, juce::var>> changes;
};

// Runs a blocking call on a worker thread (as the processor's pool does) while the message loop delivers
// what it posts, then lets the posted writes land.
template <typename Result>
Result runOffMessageThread (std::function<Result()> call, int timeoutMs = 60000)
{
    // Result must be default-constructible and assignable, since the worker assigns into it.
    Result result {};
    std::atomic<bool> done { false };
    // The lambda captures locals by reference; joining before returning keeps them alive, and done
    // is set only after result is written.
    std::thread worker ([&] { result = call(); done = true; });
    // If the wait ends by timeout, join below still blocks until call returns.
    TestSupport::runMessageLoopUntil ([&] { return done.load(); }, timeoutMs);
    worker.join();
    // A last pump applies messages posted just before call returned, which the loop above may not
    // have delivered yet.
    TestSupport::pumpMessages (150);
    return result;
}

inline juce::StringArray listEntries (const juce::ValueTree& root)
{
    juce::StringArray result;
    const auto list = root.getChildWithName (StateIds::DEVICE_IP_LIST);
    for (const auto& e : list)
        result.add (e.getProperty (StateIds::DEVICE_IP).toString() + "=" + e.getProperty (StateIds::SERIAL).toString());
    return result;
}

// The log lines of the run, read from the folder the test pointed XDG_DATA_HOME to.
class TempLogFolder
{
public:
    TempLogFolder()
    {
        // setenv with overwrite set changes the variable for the whole process; the destructor
        // unsets it rather than restoring an earlier value.
        base = TestSupport::makeTemporaryFolder ("morvex-disc").value();
        ::setenv ("XDG_DATA_HOME", base.getFullPathName().toRawUTF8(), 1);
    }
    ~TempLogFolder()
    {
        ::unsetenv ("XDG_DATA_HOME");
        base.deleteRecursively();
    }
    juce::String text() const
    {
        juce::String all;
        // Only .txt files directly inside that fixed subfolder are read, not its subfolders, and
        // they are joined in the order findChildFiles returns them.
        for (const auto& f : base.getChildFile ("Kovarin Audio/MORVEX").findChildFiles (juce::File::findFiles, false, "*.txt"))
            all += f.loadFileAsString();
        return all;
    }

private:
    juce::File base;
};
} // namespace DiscoveryTest
