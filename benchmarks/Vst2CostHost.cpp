/*
 * Loads a plug-in library with dlopen and finds its VSTPluginMain entry. addInstances calls that
 * entry once per instance, then opens, configures and switches on each one. startAudio starts one
 * thread that calls processReplacing on every instance once per block period. stopAudio and the
 * destructor end that thread before any instance is closed. The effects vector is filled before
 * startAudio and only read while the audio thread runs; audioRunning is the only flag the two
 * threads share.
 */
#include "Vst2CostHost.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstring>
#include <ctime>

namespace
{
// What the plug-in may ask of this host: only the questions a plug-in without an editor asks.
t_fstPtrInt hostCallback (AEffect*, int opcode, int, t_fstPtrInt, void* ptr, float)
{
    // Every opcode not listed gets 0.
    switch (opcode)
    {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetSampleRate:
            // 48000.0f becomes the integer 48000.
            return (t_fstPtrInt) Vst2CostHost::sampleRate;
        case audioMasterGetBlockSize:
            return Vst2CostHost::blockFrames;
        case audioMasterGetCurrentProcessLevel:
            return 0;
        case audioMasterGetProductString:
            if (ptr != nullptr)
                std::strcpy (static_cast<char*> (ptr), "Morvex cost host");
            return 1;
        default:
            return 0;
    }
}
} // namespace

Vst2CostHost::Vst2CostHost (const std::string& pluginPath)
{
    // With no library, handle and entry stay null, so isLoaded() is false and error() stays empty.
    if (pluginPath.empty())
        return;
    handle = ::dlopen (pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        lastError = ::dlerror();
        return;
    }
    entry = reinterpret_cast<Entry> (::dlsym (handle, "VSTPluginMain"));
    if (entry == nullptr)
        lastError = "no VSTPluginMain";
}

Vst2CostHost::~Vst2CostHost()
{
    // The audio thread is joined first, so no processReplacing call can overlap the close calls
    // below.
    stopAudio();
    for (auto* effect : effects)
    {
        // Switched off before closing, the reverse of the order in addInstances.
        effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);
        effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
    }
    effects.clear();
    // Left loaded, as hosts leave plug-ins they have run: the framework's statics go with the process.
}

bool Vst2CostHost::addInstances (int count)
{
    // A host with nothing loaded makes no instance and returns false; a count of 0 returns true
    // when loaded.
    for (int i = 0; i < count && isLoaded(); ++i)
    {
        auto* effect = entry (hostCallback);
        if (effect == nullptr || effect->magic != kEffectMagic)
        {
            lastError = "instance " + std::to_string (effects.size()) + " was not made";
            return false;
        }
        effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, sampleRate);
        effect->dispatcher (effect, effSetBlockSize, 0, blockFrames, nullptr, 0.0f);
        effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        effects.push_back (effect);
    }
    return isLoaded();
}

void Vst2CostHost::startAudio()
{
    // exchange makes a second start a no-op while the first thread runs.
    if (audioRunning.exchange (true))
        return;
    audio = std::thread ([this] { audioLoop(); });
}

void Vst2CostHost::stopAudio()
{
    // Only the call that switches the flag from true joins the thread, so a second stop or a stop
    // without a start does nothing.
    if (audioRunning.exchange (false))
        audio.join();
}

void Vst2CostHost::idleFor (std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for (duration);
}

void Vst2CostHost::audioLoop()
{
    ::pthread_setname_np (::pthread_self(), "host audio");

    // The input and output blocks are each planar: two channels of 256 floats. All instances write
    // into the same output.
    std::vector<float> in (2 * blockFrames, 0.0f), out (2 * blockFrames, 0.0f);
    float* inputs[2] { in.data(), in.data() + blockFrames };
    float* outputs[2] { out.data(), out.data() + blockFrames };

    // 1e9 * 256 / 48000 gives 5333333 ns per block.
    const auto period = std::chrono::nanoseconds ((long long) (1e9 * blockFrames / sampleRate));
    auto next = Clock::now();

    while (audioRunning.load())
    {
        for (auto* effect : effects)
            effect->processReplacing (effect, inputs, outputs, blockFrames);

        next += period;
        const auto now = Clock::now();
        // A late block resets the deadline to now, so the loop never runs a burst of catch-up
        // blocks.
        if (next < now)
            next = now;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (next.time_since_epoch()).count();
        timespec until { (time_t) (ns / 1000000000), (long) (ns % 1000000000) };
        // clock_nanosleep returns its error number directly. On EINTR it retries with the same
        // absolute deadline, so an interrupted sleep adds no drift.
        while (::clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
    }
}
