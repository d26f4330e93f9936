/*
 * Wraps the framework's audio processor as one CLAP plug-in instance. create() builds the wrapper
 * and fills a clap_plugin_t whose callbacks check the calling thread and then forward to member
 * functions; init() builds the runtime, processor, parameter bridge and GUI, and destroy tears
 * them down in reverse. Audio passes through process(), which applies host parameter events
 * without waking listeners, runs the processor in chunks no longer than the activated maximum and
 * sends queued processor changes back out. Host changes made on the audio thread reach the
 * listeners at main-thread chances: on_main_thread, timer ticks, state save and deactivate. The
 * extension tables are static and shared by all instances, each finding its own through
 * plugin_data.
 */
#include "ClapPluginWrapper.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include "ClapGui.h"
#include "ClapHostDrivenLoop.h"
#include "ClapJuceRuntime.h"
#include "ClapParameterBridge.h"
#include "core/HostStateReceiver.h"

#include <clap/plugin-features.h>

#include <climits>
#include <cstring>

namespace KOV
{
namespace
{
// Null-terminated, as the descriptor's features field requires.
const char* features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr };

// A saved state of ours is a few kilobytes; refuse anything absurd rather than allocate it.
constexpr size_t maxStateBytes = 16 * 1024 * 1024;
} // namespace

// Shared by every instance; the three empty strings are the url, manual url and support url
// fields.
const clap_plugin_descriptor_t ClapPluginWrapper::descriptor {
    CLAP_VERSION_INIT,
    MORVEX_CLAP_ID,
    "Morvexv2",
    "Kovarin",
    "",
    "",
    "",
    JucePlugin_VersionString, // the project's version
    "A remote Control for Morva Audio Compressors by Kovarin Audio",
    features,
};

// Returns the embedded clap_plugin_t rather than the wrapper; the host reaches the wrapper again
// only through plugin_data. Any exception from construction becomes nullptr so that nothing is
// thrown across the C boundary. The host owns the instance from here until destroy, which deletes
// it.
const clap_plugin_t* ClapPluginWrapper::create (const clap_host_t* host)
{
    if (host == nullptr)
        return nullptr;

    try
    {
        return &(new ClapPluginWrapper (host))->plugin;
    }
    catch (...)
    {
        return nullptr;
    }
}

// Only fills in the callbacks; nothing heavy is built until init, and threads keeps the host so
// that attach() can query it later.
ClapPluginWrapper::ClapPluginWrapper (const clap_host_t* h) : host (h), threads (h)
{
    plugin.desc = &descriptor;
    plugin.plugin_data = this;
    // attach() must run before the check, so that the thread calling init is recorded as the main
    // thread first.
    plugin.init = [] (const clap_plugin_t* p)
    {
        auto& self = from (p);
        self.threads.attach(); // the calling thread becomes the main thread
        self.threads.onMainThread ("clap_plugin.init");
        return self.init();
    };
    plugin.destroy = [] (const clap_plugin_t* p) { fromMainThread (p, "clap_plugin.destroy").destroyInstance(); };
    plugin.activate = [] (const clap_plugin_t* p, double sr, uint32_t minFrameCount, uint32_t maxFrameCount)
    { return fromMainThread (p, "clap_plugin.activate").activate (sr, minFrameCount, maxFrameCount); };
    plugin.deactivate = [] (const clap_plugin_t* p) { fromMainThread (p, "clap_plugin.deactivate").deactivate(); };
    // Each audio-thread entry holds the AudioCall in call until the lambda returns, so it spans
    // the whole member call.
    plugin.start_processing = [] (const clap_plugin_t* p)
    {
        auto& self = from (p);
        const auto call = self.threads.onAudioThread ("clap_plugin.start_processing");
        return self.startProcessing();
    };
    plugin.stop_processing = [] (const clap_plugin_t* p)
    {
        auto& self = from (p);
        const auto call = self.threads.onAudioThread ("clap_plugin.stop_processing");
        self.stopProcessing();
    };
    plugin.reset = [] (const clap_plugin_t* p)
    {
        auto& self = from (p);
        const auto call = self.threads.onAudioThread ("clap_plugin.reset");
        self.reset();
    };
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* pr)
    {
        auto& self = from (p);
        const auto call = self.threads.onAudioThread ("clap_plugin.process");
        return self.process (pr);
    };
    // [thread-safe]: answers from constant tables only.
    plugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return from (p).getExtension (id); };
    // The host runs this after request_callback, which process(), stopProcessing() and an
    // audio-thread flush use to hand work to the main thread.
    plugin.on_main_thread = [] (const clap_plugin_t* p) { fromMainThread (p, "clap_plugin.on_main_thread").onMainThread(); };
}

ClapPluginWrapper::~ClapPluginWrapper() = default;

// No null check: p must be a plugin pointer that create() returned.
ClapPluginWrapper& ClapPluginWrapper::from (const clap_plugin_t* p) noexcept
{
    return *static_cast<ClapPluginWrapper*> (p->plugin_data);
}

// The check runs before the member is reached, so a call on the wrong thread stops there.
ClapPluginWrapper& ClapPluginWrapper::fromMainThread (const clap_plugin_t* p, const char* entry) noexcept
{
    auto& self = from (p);
    self.threads.onMainThread (entry);
    return self;
}

//==============================================================================
bool ClapPluginWrapper::init()
{
    // hostParams may stay null; request_flush and rescan then become no-ops.
    try
    {
        if (host->get_extension != nullptr)
            hostParams = static_cast<const clap_host_params_t*> (host->get_extension (host, CLAP_EXT_PARAMS));

        // Built before the processor; destroyInstance releases the processor and everything
        // holding it only while the runtime still exists.
        runtime = std::make_unique<ClapJuceRuntime>();

        // The processor is built with the host's thread as the message thread, as the framework's
        // VST 2 wrapper does it on Linux.
        const ClapHostDrivenLoop hostDriven;
        processor = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Undefined);
        if (processor == nullptr)
            return false;

        // The flush callback captures this; destroyInstance resets the bridge before deleting the
        // wrapper, so the capture never outlives it.
        parameters = std::make_unique<ClapParameterBridge> (*processor, [this] { requestParameterFlush(); });
        gui = std::make_unique<ClapGui> (*processor, host);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// Deactivates first if the host skipped it, so owed changes are delivered and releaseResources
// runs. Then it tears down in reverse order of construction: the GUI, then the bridge, which
// listens to the processor, then the processor. The runtime goes last, and delete this must be the
// final step because nothing may be touched after it.
void ClapPluginWrapper::destroyInstance()
{
    if (active)
        deactivate();

    if (runtime != nullptr)
    {
        const ClapHostDrivenLoop hostDriven;
        gui.reset();
        parameters.reset();
        processor.reset();
    }
    runtime.reset();
    delete this;
}

// Rejects a non-positive rate, a zero maximum, and a maximum above INT_MAX because the framework's
// buffers take int sizes. Scratch gets the wider of the input and output channel counts, so 2 in
// and 6 out means 6 channels of maxFrames samples. channels holds one pointer per channel and is
// reused by every chunk, so the audio thread never allocates.
bool ClapPluginWrapper::activate (double sampleRate, uint32_t, uint32_t maxFramesCount)
{
    if (processor == nullptr || sampleRate <= 0.0 || maxFramesCount == 0 || maxFramesCount > INT_MAX)
        return false;

    maxFrames = maxFramesCount;
    const auto numChannels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    // Arguments: keep no old contents, clear the extra space, and do not insist on reusing the
    // allocation.
    scratch.setSize (numChannels, (int) maxFrames, false, true, false);
    channels.assign ((size_t) numChannels, nullptr);

    processor->setNonRealtime (false);
    processor->setRateAndBufferSizeDetails (sampleRate, (int) maxFrames);
    processor->prepareToPlay (sampleRate, (int) maxFrames);
    // Set last, so process() only sees the instance active once prepareToPlay has finished.
    active = true;
    return true;
}

void ClapPluginWrapper::deactivate()
{
    // exchange makes a second call, such as from destroyInstance after the host already
    // deactivated, return at once.
    if (! active.exchange (false))
        return;
    deliverHostChanges(); // the last blocks' changes, before the host may destroy us
    processor->releaseResources();
}

bool ClapPluginWrapper::startProcessing()
{
    // While processing, queued processor changes leave through process(), so the bridge does not
    // ask the host for a flush.
    processing = true;
    parameters->setProcessing (true);
    return true;
}

void ClapPluginWrapper::stopProcessing()
{
    processing = false;
    parameters->setProcessing (false);

    // Audio thread: request_flush is off limits here, so ask for a main-thread callback instead.
    if (parameters->hasPendingEvents() && host->request_callback != nullptr)
        host->request_callback (host);
}

void ClapPluginWrapper::reset()
{
    if (processor != nullptr)
        processor->reset();
}

void ClapPluginWrapper::onMainThread()
{
    deliverHostChanges();

    // While not processing, no process() call will carry the queued events, so a flush is
    // requested to send them out.
    if (parameters != nullptr && parameters->hasPendingEvents() && ! processing)
        requestParameterFlush();
}

void ClapPluginWrapper::deliverHostChanges()
{
    if (parameters != nullptr)
        parameters->deliverOwedChanges();
}

void ClapPluginWrapper::requestParameterFlush()
{
    if (hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
}

//==============================================================================
clap_process_status ClapPluginWrapper::process (const clap_process_t* p) noexcept
{
    // Fails before activate, and also when init did not build a processor.
    if (p == nullptr || ! active || processor == nullptr)
        return CLAP_PROCESS_ERROR;

    // Set on every block because a host may run processing on different threads. It lets the
    // bridge tell this thread apart from other threads that change parameters.
    parameters->setAudioThread (std::this_thread::get_id());
    // request_flush is not allowed on the audio thread; request_callback leads to onMainThread,
    // which delivers the owed changes.
    if (parameters->applyHostEventsDeferred (p->in_events) && host->request_callback != nullptr)
        host->request_callback (host);

    // Events are applied once, before the first chunk, so every chunk sees the new values. With
    // maxFrames 512 and frames_count 1200, the chunks are 512, 512 and 176 frames at offsets 0,
    // 512 and 1024. With zero frames no chunk runs, but events still go out.
    for (uint32_t offset = 0; offset < p->frames_count; offset += maxFrames)
        processChunk (p, offset, juce::jmin (maxFrames, p->frames_count - offset));

    parameters->pushPendingEvents (p->out_events);
    return CLAP_PROCESS_CONTINUE;
}

// Only the first port on each side is used, and only its 32-bit data.
void ClapPluginWrapper::processChunk (const clap_process_t* p, uint32_t offset, uint32_t frames) noexcept
{
    const auto* inPort = p->audio_inputs_count > 0 ? p->audio_inputs : nullptr;
    auto* outPort = p->audio_outputs_count > 0 ? p->audio_outputs : nullptr;
    const auto processorIns = (uint32_t) processor->getTotalNumInputChannels();
    const auto processorOuts = (uint32_t) processor->getTotalNumOutputChannels();
    const auto numChannels = (uint32_t) channels.size();
    const auto n = (int) frames;

    // The processor works in place: gather the host's outputs (or scratch), seeded with the inputs.
    for (uint32_t ch = 0; ch < numChannels; ++ch)
    {
        float* out = nullptr;
        if (outPort != nullptr && outPort->data32 != nullptr && ch < outPort->channel_count && ch < processorOuts)
            out = outPort->data32[ch] + offset;
        if (out == nullptr)
            out = scratch.getWritePointer ((int) ch);

        const float* in = nullptr;
        if (inPort != nullptr && inPort->data32 != nullptr && ch < inPort->channel_count && ch < processorIns)
            in = inPort->data32[ch] + offset;

        if (in == nullptr)
            juce::FloatVectorOperations::clear (out, n);
        else if (in != out)
            juce::FloatVectorOperations::copy (out, in, n);

        channels[ch] = out;
    }

    // Wraps the gathered pointers without copying the samples, so processBlock writes into the
    // host's buffers directly.
    juce::AudioBuffer<float> buffer (channels.data(), (int) numChannels, n);
    {
        // A try-lock keeps the audio thread from ever blocking. If the lock is held elsewhere or
        // the processor is suspended, the chunk is silence.
        const juce::ScopedTryLock lock (processor->getCallbackLock());
        if (lock.isLocked() && ! processor->isSuspended())
            processor->processBlock (buffer, midi);
        else
            buffer.clear();
    }

    // Host output channels beyond the processor's count are zeroed so they carry no stale data. A
    // constant_mask of 0 marks no channel as constant.
    if (outPort != nullptr && outPort->data32 != nullptr)
    {
        for (uint32_t ch = numChannels; ch < outPort->channel_count; ++ch)
            juce::FloatVectorOperations::clear (outPort->data32[ch] + offset, n);
        outPort->constant_mask = 0;
    }
}

//==============================================================================
const void* ClapPluginWrapper::getExtension (const char* id) const
{
    if (id == nullptr)
        return nullptr;
    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &audioPortsExtension;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &paramsExtension;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &stateExtension;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &latencyExtension;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &guiExtension;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerExtension;
    return nullptr;
}

uint32_t ClapPluginWrapper::audioPortCount (bool isInput) const
{
    return processor != nullptr ? (uint32_t) processor->getBusCount (isInput) : 0;
}

// Each bus becomes one port whose id is its index, and bus 0 is marked as main. port_type stays
// null for channel counts other than 1 and 2. Input i is paired with output i whenever the other
// side has that index, so with 2 input buses and 1 output bus, input 1 gets CLAP_INVALID_ID.
bool ClapPluginWrapper::audioPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t* info) const
{
    if (processor == nullptr || info == nullptr || index >= audioPortCount (isInput))
        return false;

    const auto* bus = processor->getBus (isInput, (int) index);
    if (bus == nullptr)
        return false;

    // Zeroes every field this code does not set.
    std::memset (info, 0, sizeof (*info));
    info->id = index;
    bus->getName().copyToUTF8 (info->name, CLAP_NAME_SIZE);
    info->flags = index == 0 ? (uint32_t) CLAP_AUDIO_PORT_IS_MAIN : 0u;
    info->channel_count = (uint32_t) bus->getNumberOfChannels();
    info->port_type = info->channel_count == 2 ? CLAP_PORT_STEREO
                    : info->channel_count == 1 ? CLAP_PORT_MONO
                                               : nullptr;
    info->in_place_pair = index < audioPortCount (! isInput) ? index : CLAP_INVALID_ID;
    return true;
}

void ClapPluginWrapper::flushParameters (const clap_input_events_t* in, const clap_output_events_t* out,
                                         bool onAudioThread) noexcept
{
    if (parameters == nullptr)
        return;

    // While active, flush is an audio-thread call, also where the host runs it on its main thread (which it may
    // count as an audio thread for a while): the listeners hear of it in a main-thread callback then.
    if (! onAudioThread)
        parameters->applyHostEvents (in);
    else if (parameters->applyHostEventsDeferred (in) && host->request_callback != nullptr)
        host->request_callback (host);

    // Runs on both paths, so processor changes queued while the host is not processing go out with
    // this flush.
    parameters->pushPendingEvents (out);
}

bool ClapPluginWrapper::saveState (const clap_ostream_t* stream)
{
    if (processor == nullptr || stream == nullptr || stream->write == nullptr)
        return false;

    // The host's changes from the audio thread reach the processor's listeners at every main-thread chance.
    deliverHostChanges();

    juce::MemoryBlock data;
    processor->getStateInformation (data);

    // Host streams may take fewer bytes than offered: keep writing until all is out.
    auto* bytes = static_cast<const char*> (data.getData());
    auto remaining = (uint64_t) data.getSize();
    while (remaining > 0)
    {
        const auto written = stream->write (stream, bytes, remaining);
        // A zero return counts as failure, otherwise a stream that stops taking bytes would loop
        // forever. A count above what was offered would move bytes past the block's end.
        if (written <= 0 || (uint64_t) written > remaining)
            return false;
        bytes += written;
        remaining -= (uint64_t) written;
    }
    return true;
}

bool ClapPluginWrapper::loadState (const clap_istream_t* stream)
{
    if (processor == nullptr || stream == nullptr || stream->read == nullptr)
        return false;

    // Host streams may deliver a few bytes per call: read until the end (0) or an error (< 0).
    juce::MemoryBlock data;
    char chunk[4096];
    for (;;)
    {
        const auto got = stream->read (stream, chunk, sizeof (chunk));
        // A count larger than the chunk counts as an error, so append never reads past chunk.
        if (got < 0 || got > (int64_t) sizeof (chunk))
            return false;
        if (got == 0)
            break;
        data.append (chunk, (size_t) got);
        // Checked after every append, so the block can grow at most one chunk beyond the cap
        // before it is refused.
        if (data.getSize() > maxStateBytes)
            return false;
    }

    // An empty stream is refused and nothing is applied.
    if (data.getSize() == 0)
        return false;

    // Only the processor reads the block: the framework's XML reader cannot take every block a host may hold
    // (it loops for good on some), and the processor screens them before it gets there.
    // The host asked for these values: it learns them through a rescan, not as automation, also when the
    // processor's listeners hear of them later, on the message thread.
    bool accepted = true;
    // A processor that implements HostStateReceiver applies its values inside the callback. Any
    // other processor loads the whole block under the same scope.
    if (auto* receiver = dynamic_cast<HostStateReceiver*> (processor.get()))
    {
        accepted = receiver->restoreHostState (data.getData(), (int) data.getSize(), [bridge = parameters.get()] (const auto& apply)
        {
            // The scope covers only the thread it is on, so apply has its changes treated as the
            // host's own (and not echoed back) only when it runs here, inside the lambda.
            const ClapParameterBridge::ScopedHostChange hostChange (*bridge);
            apply();
        });
    }
    else
    {
        const ClapParameterBridge::ScopedHostChange hostChange (*parameters);
        processor->setStateInformation (data.getData(), (int) data.getSize());
    }
    // A refused block triggers no rescan.
    if (! accepted)
        return false;

    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

uint32_t ClapPluginWrapper::latency() const
{
    // A negative latency from the processor is reported as 0.
    return processor != nullptr ? (uint32_t) juce::jmax (0, processor->getLatencySamples()) : 0;
}

//==============================================================================
// Every function of these extensions is [main-thread], but params.flush: [active ? audio-thread : main-thread].
const clap_plugin_audio_ports_t ClapPluginWrapper::audioPortsExtension {
    [] (const clap_plugin_t* p, bool isInput) { return fromMainThread (p, "clap_plugin_audio_ports.count").audioPortCount (isInput); },
    [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
    { return fromMainThread (p, "clap_plugin_audio_ports.get").audioPortInfo (index, isInput, info); },
};

const clap_plugin_params_t ClapPluginWrapper::paramsExtension {
    [] (const clap_plugin_t* p) { return fromMainThread (p, "clap_plugin_params.count").parameters->count(); },
    [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
    {
        auto& self = fromMainThread (p, "clap_plugin_params.get_info");
        return info != nullptr && self.parameters->getInfo (index, *info);
    },
    [] (const clap_plugin_t* p, clap_id id, double* value)
    {
        auto& self = fromMainThread (p, "clap_plugin_params.get_value");
        return value != nullptr && self.parameters->getValue (id, *value);
    },
    [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size)
    { return fromMainThread (p, "clap_plugin_params.value_to_text").parameters->valueToText (id, value, display, size); },
    [] (const clap_plugin_t* p, clap_id id, const char* display, double* value)
    {
        auto& self = fromMainThread (p, "clap_plugin_params.text_to_value");
        return value != nullptr && self.parameters->textToValue (id, display, *value);
    },
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
    {
        // active is read before any thread check because it decides which thread the call must
        // come from.
        auto& self = from (p);
        if (self.active)
        {
            const auto call = self.threads.onAudioThread ("clap_plugin_params.flush");
            self.flushParameters (in, out, true);
        }
        else
        {
            self.threads.onMainThread ("clap_plugin_params.flush");
            self.flushParameters (in, out, false);
        }
    },
};

// Exceptions from the processor or the stream become false rather than crossing into the host.
const clap_plugin_state_t ClapPluginWrapper::stateExtension {
    [] (const clap_plugin_t* p, const clap_ostream_t* stream)
    {
        auto& self = fromMainThread (p, "clap_plugin_state.save");
        try { return self.saveState (stream); }
        catch (...) { return false; }
    },
    [] (const clap_plugin_t* p, const clap_istream_t* stream)
    {
        auto& self = fromMainThread (p, "clap_plugin_state.load");
        try { return self.loadState (stream); }
        catch (...) { return false; }
    },
};

const clap_plugin_latency_t ClapPluginWrapper::latencyExtension {
    [] (const clap_plugin_t* p) { return fromMainThread (p, "clap_plugin_latency.get").latency(); },
};

const clap_plugin_gui_t ClapPluginWrapper::guiExtension {
    [] (const clap_plugin_t* p, const char* api, bool isFloating)
    {
        fromMainThread (p, "clap_plugin_gui.is_api_supported");
        return ClapGui::isApiSupported (api, isFloating);
    },
    [] (const clap_plugin_t* p, const char** api, bool* isFloating)
    {
        // Only an embedded X11 window is offered.
        fromMainThread (p, "clap_plugin_gui.get_preferred_api");
        if (api == nullptr || isFloating == nullptr)
            return false;
        *api = CLAP_WINDOW_API_X11;
        *isFloating = false;
        return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool isFloating)
    {
        auto& self = fromMainThread (p, "clap_plugin_gui.create");
        try { return self.gui->create (api, isFloating); }
        catch (...) { return false; }
    },
    [] (const clap_plugin_t* p) { fromMainThread (p, "clap_plugin_gui.destroy").gui->destroy(); },
    [] (const clap_plugin_t* p, double)
    {
        fromMainThread (p, "clap_plugin_gui.set_scale");
        return false; // X11: the framework finds the scale itself
    },
    [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h)
    {
        auto& self = fromMainThread (p, "clap_plugin_gui.get_size");
        return w != nullptr && h != nullptr && self.gui->getSize (*w, *h);
    },
    [] (const clap_plugin_t* p) { return fromMainThread (p, "clap_plugin_gui.can_resize").gui->canResize(); },
    [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
    {
        auto& self = fromMainThread (p, "clap_plugin_gui.get_resize_hints");
        return hints != nullptr && self.gui->getResizeHints (*hints);
    },
    [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h)
    {
        auto& self = fromMainThread (p, "clap_plugin_gui.adjust_size");
        return w != nullptr && h != nullptr && self.gui->adjustSize (*w, *h);
    },
    [] (const clap_plugin_t* p, uint32_t w, uint32_t h) { return fromMainThread (p, "clap_plugin_gui.set_size").gui->setSize (w, h); },
    [] (const clap_plugin_t* p, const clap_window_t* window)
    { return fromMainThread (p, "clap_plugin_gui.set_parent").gui->setParent (window); },
    [] (const clap_plugin_t* p, const clap_window_t*)
    {
        fromMainThread (p, "clap_plugin_gui.set_transient");
        return false; // embedded only, never floating
    },
    [] (const clap_plugin_t* p, const char*) { fromMainThread (p, "clap_plugin_gui.suggest_title"); },
    [] (const clap_plugin_t* p) { return fromMainThread (p, "clap_plugin_gui.show").gui->show(); },
    [] (const clap_plugin_t* p) { return fromMainThread (p, "clap_plugin_gui.hide").gui->hide(); },
};

const clap_plugin_timer_support_t ClapPluginWrapper::timerExtension {
    [] (const clap_plugin_t* p, clap_id id)
    {
        auto& self = fromMainThread (p, "clap_plugin_timer_support.on_timer");
        // Each timer tick is another main-thread chance to deliver owed host changes, before the
        // id is forwarded to the GUI.
        self.deliverHostChanges();
        if (self.gui != nullptr)
            self.gui->onTimer (id);
    },
};
} // namespace KOV
