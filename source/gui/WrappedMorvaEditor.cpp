#include "gui/WrappedMorvaEditor.h"

#include "core/FrontPanelSession.h"

#if JucePlugin_Build_Standalone
 // The standalone window's header names the audio device classes without including their modules.
 #include <juce_audio_utils/juce_audio_utils.h>
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace
{
#if JucePlugin_Build_Standalone
// The standalone program's window, being built around the editor or already shown; none in the plug-ins.
juce::StandaloneFilterWindow* standaloneWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return window;
    return nullptr;
}
#endif

// The standalone program mutes its input until told otherwise; each opening of the editor unmutes it.
void unmuteStandaloneInput()
{
#if JucePlugin_Build_Standalone
    if (auto* window = standaloneWindow())
        if (auto* holder = window->getPluginHolder())
            holder->getMuteInputValue() = false;
#endif
}
} // namespace

WrappedMorvaEditor::WrappedMorvaEditor (KOV::FrontPanelSession& session)
    : juce::AudioProcessorEditor (session.getParameterState().processor),
      editor (session, session.getParameterState()),
      apvts (session.getParameterState())
{
    JUCE_ASSERT_MESSAGE_THREAD
    addAndMakeVisible (editor);

    // At once: the standalone window is being built around this editor and not shown yet, so it opens without the
    // muted-input bar. Unmuting after it is shown resizes it, and under a window manager a configure event for the
    // size with the bar can arrive after that, handing the editor a stale height that it widens to (fixed aspect
    // ratio). Once more later in case the window was not reachable yet; it holds no pointer to this editor.
    unmuteStandaloneInput();
    juce::MessageManager::callAsync ([] { unmuteStandaloneInput(); });

    settings = EditorSettings::getShared();

    setConstrainer (&limits);
    setResizable (true, true);

    juce::DocumentWindow* ownWindow = nullptr;
#if JucePlugin_Build_Standalone
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        if (auto* window = standaloneWindow())
        {
            // The window makes itself resizable around a resizable editor only after it has placed itself, and its
            // border grows then: placed against the screen's edge, it would stick out. Resizable at once, it places
            // itself at its final size, which the opening size leaves room for.
            window->setResizable (true, false);
            ownWindow = window;
        }
#endif
    const auto stored = settings != nullptr ? settings->getScale() : std::nullopt;
    const auto size = EditorSizeLimits::openingSize (stored, ownWindow);
    openingSize = size;
    if (stored.has_value())
        keptScaleSize = size;
    setSize (size.x, size.y);

    apvts.state.addListener (this);
}

WrappedMorvaEditor::~WrappedMorvaEditor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopWatchingWindow();
    apvts.state.removeListener (this);
    // The last size is kept when the editor closes, whether or not other editors stay open.
    if (settings != nullptr)
        settings->flush();
}

void WrappedMorvaEditor::resized()
{
    const auto scale = (double) getWidth() / EditorSettings::designWidth;
    editor.setTransform (juce::AffineTransform::scale ((float) scale));
    editor.setBounds (0, 0, EditorSettings::designWidth, EditorSettings::designHeight);

    if (isSizeImposedWhileOpening())
    {
        if (restoresLeft > 0)
        {
            --restoresLeft;
            juce::MessageManager::callAsync ([self = juce::Component::SafePointer<WrappedMorvaEditor> (this)]
                                             {
                                                 if (self != nullptr)
                                                     self->restoreOpeningSize();
                                             });
        }
        return;
    }
    limits.followWindow();

    // The kept scale stands for the size it opened at: one fitted to a smaller screen does not replace it.
    if (keptScaleSize == juce::Point<int> (getWidth(), getHeight()))
        return;
    keptScaleSize.reset();
    if (settings != nullptr)
        settings->setScale (juce::jlimit (EditorSettings::minimumScale, EditorSettings::maximumScale, scale));
}

bool WrappedMorvaEditor::isSizeImposedWhileOpening() const
{
    // A window of our own (not a host's) is moved and sized through the window manager while it is mapped; the
    // framework reads the window's geometry back on each configure event, and a read taken before the manager
    // has carried out the latest request hands the window, and so this editor, an older size (even the bare
    // window's first one, which the constrainer turns into the minimum). The user has not resized anything yet.
    return openingSize.has_value() && juce::Point<int> (getWidth(), getHeight()) != *openingSize
        && dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()) != nullptr;
}

void WrappedMorvaEditor::restoreOpeningSize()
{
    // The window follows: it resizes itself to contain the editor.
    if (isSizeImposedWhileOpening())
        setSize (openingSize->x, openingSize->y);
}

void WrappedMorvaEditor::parentHierarchyChanged()
{
    limits.followWindow();
    // The press that ends the opening can land anywhere in the window: its title bar, border or this editor.
    auto* window = openingSize.has_value() ? dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()) : nullptr;
    if (window == watchedWindow.getComponent())
        return;
    stopWatchingWindow();
    if (window != nullptr)
    {
        window->addMouseListener (&firstPress, true);
        watchedWindow = window;
    }
}

void WrappedMorvaEditor::stopWatchingWindow()
{
    if (auto* window = watchedWindow.getComponent())
        window->removeMouseListener (&firstPress);
    watchedWindow = nullptr;
}

void WrappedMorvaEditor::FirstPress::mouseDown (const juce::MouseEvent&)
{
    // From then on every size is the user's (a border or corner drag) or follows from one. The listener stays
    // until the editor leaves the window: it costs nothing between presses.
    owner.openingSize.reset();
}
