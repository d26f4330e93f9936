#pragma once

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The least a host of the 2.x plug-in interface does with effects whose editors stay closed, for measuring
// what instances cost it: the thread that makes the host opens, sets up and switches on each instance and then
// only waits (no editor, so no effEditIdle); one audio thread calls processReplacing of every instance in real
// time, 256 frames at 48 kHz. Nothing of the framework is linked: the plug-in brings its own.
// Every call is for the main thread.
class Vst2CostHost
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr float sampleRate = 48000.0f;
    static constexpr int blockFrames = 256;

    // An empty path makes the host alone, without the plug-in's file loaded.
    explicit Vst2CostHost (const std::string& pluginPath);
    ~Vst2CostHost();

    Vst2CostHost (const Vst2CostHost&) = delete;
    Vst2CostHost& operator= (const Vst2CostHost&) = delete;

    bool isLoaded() const noexcept { return entry != nullptr; }
    const std::string& error() const noexcept { return lastError; }

    // Opens and switches on count more instances (before startAudio). False, with error(), when one fails.
    bool addInstances (int count);

    void startAudio();
    void stopAudio();

    // The host's main thread with nothing to do for its effects.
    void idleFor (std::chrono::milliseconds duration);

private:
    using Entry = AEffect* (*) (audioMasterCallback);

    void audioLoop();

    void* handle = nullptr;
    Entry entry = nullptr;
    std::string lastError;
    std::vector<AEffect*> effects;
    std::thread audio;
    std::atomic<bool> audioRunning { false };
};
