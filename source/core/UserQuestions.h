#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace KOV
{
// How code below the editor (the device session, the update check) puts a question to the user, or tells them
// something. The shell provides it (the editor side shows a message window); that code never shows windows itself.
class UserQuestions
{
public:
    struct Question
    {
        juce::String title;
        juce::String message;
        juce::String confirmText;
        juce::String cancelText;
    };

    enum class Answer
    {
        confirm,
        cancel // the cancel button, or the window closed
    };

    virtual ~UserQuestions() = default;

    // Message thread; does not block. onAnswer is called exactly once, later, on the message thread.
    virtual void ask (const Question& question, std::function<void (Answer)> onAnswer) = 0;

    // A notice that needs no answer (one "OK" button). Message thread; does not block.
    virtual void tell (const juce::String& title, const juce::String& message) = 0;
};
} // namespace KOV
