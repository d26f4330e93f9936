#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <clap/events.h>
#include <clap/ext/params.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace KOV
{
/** The processor's parameters as CLAP sees them, and the parameter events in both directions.

    CLAP ids are the parameters' own decimal ids (the device's control index), so they stay stable
    whatever order the host lists them in. Values cross the boundary in each parameter's plain range.

    Changes made inside the processor (device reports, presets, the editor) are queued lock-free for the
    audio thread and leave through process() or flush() as value events with gesture begin/end. Changes
    the host makes itself are not echoed back.

    The processor's listeners lock, allocate and call into other instances, so host changes that arrive
    on the audio thread only set the value there; telling the listeners is owed (one flag per parameter)
    and done on the main thread with the latest value.
*/
class ClapParameterBridge : private juce::AudioProcessorListener
{
public:
    /** requestFlush is called on the thread that changed a parameter (never the audio thread) when
        events are waiting and the host is not processing. */
    ClapParameterBridge (juce::AudioProcessor& processor, std::function<void()> requestFlush);
    ~ClapParameterBridge() override;

    uint32_t count() const noexcept;
    bool getInfo (uint32_t index, clap_param_info_t& info) const;
    bool getValue (clap_id id, double& value) const;
    bool valueToText (clap_id id, double value, char* display, uint32_t size) const;
    bool textToValue (clap_id id, const char* display, double& value) const;

    /** Main thread: applies the host's parameter value events and tells the processor's listeners now. */
    void applyHostEvents (const clap_input_events_t* in) noexcept;

    /** Audio thread: sets the values without locking or allocating and leaves the listeners' notification
        owed. True when the caller must ask for a main-thread delivery (deliverOwedChanges()). */
    bool applyHostEventsDeferred (const clap_input_events_t* in) noexcept;

    /** Main thread: tells the processor's listeners the latest value of each parameter still owed. */
    void deliverOwedChanges() noexcept;

    bool hasOwedChanges() const noexcept;

    /** Moves the queued processor changes to the host. Same threads as applyHostEvents. */
    void pushPendingEvents (const clap_output_events_t* out) noexcept;

    bool hasPendingEvents() const noexcept;

    void setProcessing (bool isProcessing) noexcept;
    void setAudioThread (std::thread::id id) noexcept { audioThread.store (id); }

    /** While alive, the calling thread's parameter changes are the host's own and are not reported back. */
    class ScopedHostChange
    {
    public:
        explicit ScopedHostChange (ClapParameterBridge& owner) noexcept;
        ~ScopedHostChange();

    private:
        ClapParameterBridge& bridge;
        int slot = -1;
        JUCE_DECLARE_NON_COPYABLE (ScopedHostChange)
    };

private:
    struct Entry
    {
        juce::AudioProcessorParameter* param = nullptr;
        juce::RangedAudioParameter* ranged = nullptr;
        clap_id id = 0;
    };

    enum class Kind : uint8_t { value, gestureBegin, gestureEnd };

    struct Change
    {
        Kind kind = Kind::value;
        uint16_t index = 0;
        float normalised = 0.0f;
    };

    const Entry* find (clap_id id) const noexcept;
    template <typename Fn>
    void forEachHostValue (const clap_input_events_t* in, Fn&& apply) const noexcept;
    double toPlain (const Entry&, float normalised) const noexcept;
    float toNormalised (const Entry&, double plain) const noexcept;
    bool isHostChangeOnThisThread() const noexcept;
    void enqueue (std::initializer_list<Change> changes);
    bool pushOne (const clap_output_events_t* out, const Change& change) noexcept;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    static constexpr int queueSize = 2048;

    juce::AudioProcessor& processor;
    std::function<void()> requestFlush;
    std::vector<Entry> entries;
    std::unique_ptr<std::atomic<bool>[]> gestureOpen;
    std::unique_ptr<std::atomic<bool>[]> owed;       // a host change whose listeners have not heard of it yet
    std::atomic<bool> deliveryRequested { false };

    juce::AbstractFifo fifo { queueSize };
    std::array<Change, queueSize> queue {};
    juce::SpinLock writeLock;             // several threads may produce; only the host's processing side reads
    std::atomic<bool> overflowed { false };

    std::array<std::atomic<std::thread::id>, 2> hostChangeThreads {};
    std::atomic<std::thread::id> audioThread {};
    std::atomic<bool> processing { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapParameterBridge)
};
} // namespace KOV
