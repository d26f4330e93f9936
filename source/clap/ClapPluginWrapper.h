#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ClapThreadCheck.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>

#include <atomic>
#include <memory>
#include <vector>

namespace KOV
{
class ClapGui;
class ClapJuceRuntime;
class ClapParameterBridge;

/** One CLAP plug-in instance around the framework's audio processor.

    Every function the host calls (the plug-in's and each extension's) first checks that it comes on the
    thread CLAP names for it, [main-thread] or [audio-thread] (ClapThreadCheck); the members below trust that.
*/
class ClapPluginWrapper
{
public:
    static const clap_plugin_descriptor_t descriptor;

    /** Makes a new instance for the host; the host calls init() next and destroy() at the end. */
    static const clap_plugin_t* create (const clap_host_t* host);

private:
    explicit ClapPluginWrapper (const clap_host_t* host);
    ~ClapPluginWrapper();

    static ClapPluginWrapper& from (const clap_plugin_t* plugin) noexcept;

    // The instance behind plugin, for a [main-thread] entry point named entry, once the thread is checked.
    static ClapPluginWrapper& fromMainThread (const clap_plugin_t* plugin, const char* entry) noexcept;

    // clap_plugin
    bool init();
    void destroyInstance();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process (const clap_process_t* process) noexcept;
    const void* getExtension (const char* id) const;
    void onMainThread();

    // extensions
    uint32_t audioPortCount (bool isInput) const;
    bool audioPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t* info) const;
    // onAudioThread: the call came as an audio-thread call (the instance is active), on whichever thread.
    void flushParameters (const clap_input_events_t* in, const clap_output_events_t* out, bool onAudioThread) noexcept;
    bool saveState (const clap_ostream_t* stream);
    bool loadState (const clap_istream_t* stream);
    uint32_t latency() const;

    void requestParameterFlush();
    void deliverHostChanges();
    void processChunk (const clap_process_t* process, uint32_t offset, uint32_t frames) noexcept;

    static const clap_plugin_audio_ports_t audioPortsExtension;
    static const clap_plugin_params_t paramsExtension;
    static const clap_plugin_state_t stateExtension;
    static const clap_plugin_latency_t latencyExtension;
    static const clap_plugin_gui_t guiExtension;
    static const clap_plugin_timer_support_t timerExtension;

    clap_plugin_t plugin {};
    const clap_host_t* host;
    ClapThreadCheck threads;
    const clap_host_params_t* hostParams = nullptr;

    std::unique_ptr<ClapJuceRuntime> runtime;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ClapParameterBridge> parameters;
    std::unique_ptr<ClapGui> gui;

    // Audio-thread scratch, sized in activate().
    juce::AudioBuffer<float> scratch;
    std::vector<float*> channels;
    juce::MidiBuffer midi;
    uint32_t maxFrames = 0;

    std::atomic<bool> active { false };
    std::atomic<bool> processing { false };

    JUCE_DECLARE_NON_COPYABLE (ClapPluginWrapper)
};
} // namespace KOV
