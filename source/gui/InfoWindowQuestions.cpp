/*
 * Answers the user-question interface with InfoWindows: ask turns the window's true or false into
 * confirm or cancel, and tell shows a notice.
 */
#include "gui/InfoWindowQuestions.h"

#include "gui/InfoWindow.h"

void InfoWindowQuestions::ask (const Question& question, std::function<void (Answer)> onAnswer)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The window owns itself and goes once answered.
    new InfoWindow (question.title, question.message, question.confirmText, question.cancelText,
                    [onAnswer = std::move (onAnswer)] (bool ok) { onAnswer (ok ? Answer::confirm : Answer::cancel); });
}

// A notice takes no answer and gives none back.
void InfoWindowQuestions::tell (const juce::String& title, const juce::String& message)
{
    JUCE_ASSERT_MESSAGE_THREAD

    new InfoWindow (title, message);
}
