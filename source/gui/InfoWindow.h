#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Gui
{
class DialogKeys;
}

// A self-owning message window with one or two buttons. Open it with new and let it go: it deletes
// itself once answered, after passing the answer (OK true; the other button or closing false) to
// its callback exactly once. It takes the keyboard focus: Return answers as OK, Escape as closing.
class InfoWindow : public juce::DocumentWindow
{
public:
    InfoWindow (juce::String title, juce::String message, juce::String okText, juce::String abortText,
                std::function<void (bool)> onResult);
    InfoWindow (juce::String title, juce::String message);
    ~InfoWindow() override;

    void closeButtonPressed() override;

private:
    void deliverAnswer (bool answer);

    std::function<void (bool)> onResult;
    bool answered = false;
    std::unique_ptr<Gui::DialogKeys> keys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoWindow)
};
