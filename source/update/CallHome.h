#pragma once

#include <juce_core/juce_core.h>

#include "core/DetachedJobs.h"
#include "core/UserQuestions.h"
#include "platform/OpenInBrowser.h"
#include "update/UpdateGates.h"
#include "update/UpdateTarget.h"

#include <memory>

// The update check. The editor makes one per opening and calls checkForUpdateInBackground() at once: at most
// once a local calendar day, and not while the user has put the offer off (30 days after "Cancel"), the
// maker's page is read on a thread of its own and a newer installer is offered to the user. The device menu's
// "Check for available Updates" calls ManuelUpdate(), which always says what it found. What it says goes to
// the UserQuestions it is given (the editor's show message windows); it shows nothing itself.
//
//     callHome = std::make_unique<CallHome> (JucePlugin_VersionString, UpdateTarget::fromBuildSettings(),
//                                            std::make_shared<InfoWindowQuestions>());
//     callHome->checkForUpdateInBackground();
//
// The background request belongs to the process-wide DetachedJobs, not to this object: it may finish (and
// offer) after the editor has gone, and is ended before the library can be unloaded.
class CallHome
{
public:
    // What the check reaches outside itself: the system's for the program, stand-ins in tests.
    struct Environment
    {
        juce::File dataFolder; // the user's data folder; the files lie in "Kovarin Audio"/folderName below it
        UpdateGates::Clock clock;
        Platform::BrowserLauncher openInBrowser;

        static Environment system();
    };

    // user: told the outcomes and asked the offer, on the message thread. The background check holds it until
    // its offer has been answered, so it may outlive this object and be released on the check's thread.
    CallHome (juce::String currentVersion, UpdateTarget target, std::shared_ptr<KOV::UserQuestions> user);
    CallHome (juce::String currentVersion, UpdateTarget target, std::shared_ptr<KOV::UserQuestions> user,
              Environment environment);
    ~CallHome();

    // Message thread. The automatic check: passes the two gates (their files are read and written here),
    // then returns at once; a newer version is offered later on the message thread.
    void checkForUpdateInBackground();

    // Message thread; blocks until the page has been read or the connection has failed (connection time-out
    // 10 s). Says one thing: the offer, "Software Update", "Update check failed" or "Server is unavailable".
    // The argument has no effect and the result is always 1.
    int ManuelUpdate (bool);

    // The update folder, "Kovarin Audio"/folderName in the data folder; none when that is unknown.
    juce::File getUpdateFolder() const;

private:
    juce::String currentVersion;
    UpdateTarget target;
    std::shared_ptr<KOV::UserQuestions> user;
    Environment environment;
    std::shared_ptr<KOV::DetachedJobs> jobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CallHome)
};
