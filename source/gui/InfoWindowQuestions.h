#pragma once

#include "core/UserQuestions.h"

// Puts the device session's questions and notices to the user in self-owning InfoWindows (confirm is the OK
// button of a question; a notice has only that button).
class InfoWindowQuestions final : public KOV::UserQuestions
{
public:
    // Message thread; do not block.
    void ask (const Question& question, std::function<void (Answer)> onAnswer) override;
    void tell (const juce::String& title, const juce::String& message) override;
};
