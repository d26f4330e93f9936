/*
 * Carries the CLAP gui calls to the processor's editor inside a ClapEditorWindow. create makes the
 * editor and the window and, when the host offers timer support, a ClapHostDrivenLoop that the
 * host's timer pumps. Sizing calls first have the window follow the host, then fit sizes with
 * ClapEditorSizing. setParent embeds the window in the host's X11 window. Each call that touches
 * the window goes through onMessageThread, so the path it takes depends on whether hostLoop
 * exists.
 */
#include "ClapGui.h"

#include "ClapEditorSizing.h"
#include "ClapEditorWindow.h"
#include "ClapHostDrivenLoop.h"

#include <cstring>

namespace KOV
{
namespace
{
// 16 ms gives about 60 pumps a second.
constexpr uint32_t pumpIntervalMs = 16;
}

// The extension pointers are read once here. Timer support counts only when both timer functions
// exist, because destroy calls unregister_timer without checking it again.
ClapGui::ClapGui (juce::AudioProcessor& p, const clap_host_t* h) : processor (p), host (h)
{
    if (host != nullptr && host->get_extension != nullptr)
    {
        hostGui = static_cast<const clap_host_gui_t*> (host->get_extension (host, CLAP_EXT_GUI));
        hostTimer = static_cast<const clap_host_timer_support_t*> (host->get_extension (host, CLAP_EXT_TIMER_SUPPORT));
        if (hostTimer != nullptr && (hostTimer->register_timer == nullptr || hostTimer->unregister_timer == nullptr))
            hostTimer = nullptr;
    }
}

ClapGui::~ClapGui()
{
    destroy();
}

// With hostLoop alive this thread is already the framework's message thread, so fn runs directly.
// Taking the lock there as well is not needed. Otherwise the lock is held for the whole call.
// Either way fn's result is returned.
template <typename Fn>
auto ClapGui::onMessageThread (Fn&& fn)
{
    if (hostLoop != nullptr)
        return fn();

    const juce::MessageManagerLock lock;
    return fn();
}

// Only embedded X11 windows: a floating window or any other API is refused.
bool ClapGui::isApiSupported (const char* api, bool isFloating) noexcept
{
    return api != nullptr && ! isFloating && std::strcmp (api, CLAP_WINDOW_API_X11) == 0;
}

// A second create while a window exists fails. The timer and loop come first, so the editor is
// made with this thread already acting as the message thread. If registration fails, calls fall
// back to the lock.
bool ClapGui::create (const char* api, bool isFloating)
{
    if (! isApiSupported (api, isFloating) || window != nullptr)
        return false;

    if (hostTimer != nullptr)
    {
        clap_id id = CLAP_INVALID_ID;
        if (hostTimer->register_timer (host, pumpIntervalMs, &id))
        {
            timerId = id;
            hostLoop = std::make_unique<ClapHostDrivenLoop>();
        }
    }

    const auto created = onMessageThread ([this]
    {
        // createEditorIfNeeded may answer null, for example for a processor without an editor;
        // that counts as failure.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        if (editor == nullptr)
            return false;

        // The editor resized itself (message thread; the host allows this call from any thread). A refusal
        // takes the editor back to the host's size.
        window = std::make_unique<ClapEditorWindow> (std::move (editor), [this] (int w, int h)
        {
            return hostGui != nullptr && hostGui->request_resize != nullptr
                && hostGui->request_resize (host, (uint32_t) w, (uint32_t) h);
        });
        return true;
    });

    // A failed create unwinds the timer and loop it may have set up.
    if (! created)
        destroy();
    return created;
}

// The window goes first, while hostLoop still decides how onMessageThread runs. Resetting the loop
// last lets the background message thread resume once no window needs the host's thread. Each step
// checks its own state, so repeated calls do nothing more.
void ClapGui::destroy()
{
    if (window != nullptr)
        onMessageThread ([this] { window.reset(); });

    if (timerId != CLAP_INVALID_ID)
    {
        hostTimer->unregister_timer (host, timerId);
        timerId = CLAP_INVALID_ID;
    }
    hostLoop.reset();
}

// Negative component sizes are reported as 0.
bool ClapGui::getSize (uint32_t& width, uint32_t& height)
{
    if (window == nullptr)
        return false;

    return onMessageThread ([&]
    {
        width = (uint32_t) juce::jmax (0, window->getWidth());
        height = (uint32_t) juce::jmax (0, window->getHeight());
        return true;
    });
}

bool ClapGui::canResize()
{
    if (window == nullptr)
        return false;
    return onMessageThread ([this] { return window->getEditor().isResizable(); });
}

bool ClapGui::getResizeHints (clap_gui_resize_hints_t& hints)
{
    if (window == nullptr)
        return false;

    return onMessageThread ([&]
    {
        auto& editor = window->getEditor();
        const auto* constrainer = editor.getConstrainer();
        const auto resizable = editor.isResizable();
        // An axis resizes only when the editor does and the constrainer leaves room. For example,
        // a minimum and maximum width both of 400 turn horizontal resizing off.
        hints.can_resize_horizontally = resizable && (constrainer == nullptr || constrainer->getMinimumWidth() < constrainer->getMaximumWidth());
        hints.can_resize_vertically = resizable && (constrainer == nullptr || constrainer->getMinimumHeight() < constrainer->getMaximumHeight());
        hints.preserve_aspect_ratio = false;
        hints.aspect_ratio_width = 1;
        hints.aspect_ratio_height = 1;

        const auto ratio = constrainer != nullptr ? constrainer->getFixedAspectRatio() : 0.0;
        // An aspect ratio is only reported when both axes can move; otherwise the hints keep 1 / 1
        // and no ratio.
        if (hints.can_resize_horizontally && hints.can_resize_vertically && ratio > 0.0)
        {
            const auto fraction = ClapEditorSizing::asFraction (ratio);
            hints.preserve_aspect_ratio = true;
            hints.aspect_ratio_width = fraction.first;
            hints.aspect_ratio_height = fraction.second;
        }
        return true;
    });
}

bool ClapGui::adjustSize (uint32_t& width, uint32_t& height)
{
    if (window == nullptr)
        return false;

    return onMessageThread ([&]
    {
        // Refreshes the host window's position, so the constrainer judges the proposal from where
        // the window is now.
        window->followHost();
        const auto size = ClapEditorSizing::adjust (window->getEditor(), width, height);
        width = (uint32_t) size.x;
        height = (uint32_t) size.y;
        return true;
    });
}

bool ClapGui::setSize (uint32_t width, uint32_t height)
{
    if (window == nullptr)
        return false;

    return onMessageThread ([&]
    {
        // Only sizes the editor takes as they are: the host brings others through adjust_size first.
        window->followHost();
        // A size that adjust would change is refused and the window keeps its size.
        if (ClapEditorSizing::adjust (window->getEditor(), width, height) != juce::Point<int> ((int) width, (int) height))
            return false;

        // This runs resized, which sets the editor's bounds under the window's guard, so the
        // change is not sent back to the host as a request_resize.
        window->setSize ((int) width, (int) height);
        return true;
    });
}

// Only an X11 parent is accepted, matching the one API create allows.
bool ClapGui::setParent (const clap_window_t* parent)
{
    if (window == nullptr || parent == nullptr || parent->api == nullptr
        || std::strcmp (parent->api, CLAP_WINDOW_API_X11) != 0)
        return false;

    return onMessageThread ([&] { return window->attachToHost (parent->x11); });
}

bool ClapGui::show()
{
    if (window == nullptr)
        return false;
    onMessageThread ([this] { window->setVisible (true); });
    return true;
}

bool ClapGui::hide()
{
    if (window == nullptr)
        return false;
    onMessageThread ([this] { window->setVisible (false); });
    return true;
}

// Ids other than the one registered in create are ignored.
void ClapGui::onTimer (clap_id id)
{
    if (id == timerId && hostLoop != nullptr)
        hostLoop->pump();
}
} // namespace KOV
