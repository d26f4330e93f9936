// Embedding in the host's window needs the framework's X11 declarations, only in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_processors/juce_audio_processors.h>

#include "ClapEditorWindow.h"

#include "platform/WindowSystem.h"

namespace KOV
{
ClapEditorWindow::ClapEditorWindow (std::unique_ptr<juce::AudioProcessorEditor> ed,
                                    std::function<bool (int, int)> askHost)
    : editor (std::move (ed)), askHostToResize (std::move (askHost))
{
    setOpaque (true);
    addAndMakeVisible (*editor);
    setSize (editor->getWidth(), editor->getHeight());
}

ClapEditorWindow::~ClapEditorWindow()
{
    removeFromDesktop();
    editor.reset();
}

bool ClapEditorWindow::attachToHost (unsigned long parentWindow)
{
    // The processor readies X when it makes the editor; this window must not depend on that.
    if (parentWindow == 0 || ! Platform::prepareWindowSystem())
        return false;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    setVisible (false);
    addToDesktop (0, reinterpret_cast<void*> (parentWindow));

    // As the framework's VST 2 wrapper does: reparent explicitly and make sure the X server knows
    // before the host starts moving or resizing its window.
    juce::X11Symbols::getInstance()->xReparentWindow (display, (::Window) getWindowHandle(), (::Window) parentWindow, 0, 0);
    juce::X11Symbols::getInstance()->xFlush (display);

    setVisible (true);
    hostWindow = parentWindow;
    return true;
}

void ClapEditorWindow::followHost()
{
    // The framework keeps the place of the host's window as it read it last; reading this window's bounds back
    // refreshes it.
    if (hostWindow != 0 && getPeer() != nullptr)
        juce::XWindowSystem::getInstance()->getWindowBounds ((::Window) getWindowHandle(), (::Window) hostWindow);

    if (auto* constrainer = editor->getConstrainer())
    {
        auto bounds = editor->getBounds();
        constrainer->checkBounds (bounds, bounds, {}, false, false, true, true);
    }
}

void ClapEditorWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void ClapEditorWindow::resized()
{
    const juce::ScopedValueSetter<bool> guard (resizingEditor, true);
    editor->setBounds (getLocalBounds());
}

void ClapEditorWindow::childBoundsChanged (juce::Component* child)
{
    if (resizingEditor || child != editor.get())
        return;

    const auto hostWidth = getWidth(), hostHeight = getHeight();
    if (editor->getWidth() == hostWidth && editor->getHeight() == hostHeight)
        return;

    setSize (editor->getWidth(), editor->getHeight());
    if (askHostToResize == nullptr || ! askHostToResize (getWidth(), getHeight()))
        setSize (hostWidth, hostHeight);
}
} // namespace KOV
