#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

namespace KOV
{
class ClapEditorWindow;
class ClapHostDrivenLoop;

/** The gui extension: the processor's editor embedded in the host's X11 window.

    When the host offers timer-support its main thread drives the framework's events while the editor
    exists (pumped from the host's timer); otherwise the framework's own message thread keeps running
    and every call here takes the message manager's lock. All calls come on the host's main thread. */
class ClapGui
{
public:
    ClapGui (juce::AudioProcessor& processor, const clap_host_t* host);
    ~ClapGui();

    static bool isApiSupported (const char* api, bool isFloating) noexcept;

    bool create (const char* api, bool isFloating);
    void destroy();
    bool isCreated() const noexcept { return window != nullptr; }

    bool getSize (uint32_t& width, uint32_t& height);

    /** Resizing follows the editor, whatever it is: it can resize when the editor is resizable; the hints
        carry its constrainer's limits and fixed aspect ratio (as a whole-number fraction); adjustSize fits a
        proposal to them (ClapEditorSizing::adjust), each judged from where the host's window is when it
        comes, and setSize takes only sizes that adjustSize leaves as they are. When the editor resizes
        itself, the host is asked with request_resize and a refusal takes the editor back to the host's size. */
    bool canResize();
    bool getResizeHints (clap_gui_resize_hints_t& hints);
    bool adjustSize (uint32_t& width, uint32_t& height);
    bool setSize (uint32_t width, uint32_t height);
    bool setParent (const clap_window_t* parent);
    bool show();
    bool hide();

    /** The host's timer: pumps the framework's events while the host drives them. */
    void onTimer (clap_id id);

private:
    template <typename Fn>
    auto onMessageThread (Fn&& fn);

    juce::AudioProcessor& processor;
    const clap_host_t* host;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimer = nullptr;

    std::unique_ptr<ClapHostDrivenLoop> hostLoop;
    std::unique_ptr<ClapEditorWindow> window;
    clap_id timerId = CLAP_INVALID_ID;

    JUCE_DECLARE_NON_COPYABLE (ClapGui)
};
} // namespace KOV
