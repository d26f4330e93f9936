#pragma once

#include "core/UserQuestions.h"

// Puts the device session's questions to the user in a self-owning InfoWindow (confirm is its OK button).
class InfoWindowQuestions final : public KOV::UserQuestions
{
public:
    // Message thread; does not block.
    void ask (const Question& question, std::function<void (Answer)> onAnswer) override;
};
