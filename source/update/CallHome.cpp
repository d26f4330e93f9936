/*
 * Reads the download page over HTTPS and, when it names a newer installer, asks the user whether
 * to open that installer's address in the browser. Both entry points run searchPage, which turns
 * the page into a verdict with a checked link and version. The background check runs it on a
 * shared detached job and posts the offer to the message thread. ManuelUpdate runs it on the
 * message thread and reports every verdict. Cancelling the offer writes a 30-day postponement
 * through UpdateGates.
 */
#include "update/CallHome.h"

#include <juce_events/juce_events.h>

#include "platform/HttpsRequest.h"
#include "platform/LocalData.h"
#include "update/UpdatePage.h"

#include <string>

namespace
{
// Ordered by how far the search got; serverUnavailable is the default, so a default-made
// PageResult means no page was read.
enum class PageVerdict { serverUnavailable, noInstallerLink, upToDate, newer };

struct PageResult
{
    PageVerdict verdict = PageVerdict::serverUnavailable;
    juce::String link;   // root-relative, checked
    juce::String latest; // digits and dots
};

// The link of the last manual check: its offer's "Download" opens whatever is here at the click.
std::string& websitePathSuffix()
{
    // A function-local static shared by every CallHome in the process, so an offer from an older
    // manual check opens the link of the latest manual check.
    static std::string link;
    return link;
}

// Blocking: posts to the page, takes the first installer link for filePrefix and compares its
// version with currentVersion.
PageResult searchPage (Platform::HttpsRequest& request, const juce::String& url, const juce::String& filePrefix,
                       const juce::String& currentVersion)
{
    Platform::HttpsRequest::Options options;
    options.connectTimeoutMs = 10000;
    options.maxRedirects = 5;

    const auto response = request.post (juce::URL (url), options);
    if (! response.hasPage())
        return {};

    const auto prefix = filePrefix.toStdString();
    const auto found = UpdatePage::findInstallerLink (response.body, prefix);

    // The link is appended to the maker's root address and handed to a browser: a link that could name
    // another host, or carry anything but a plain path, is no installer link.
    PageResult result;
    if (! found.has_value() || ! UpdatePage::isSafeSitePath (found->link))
    {
        result.verdict = PageVerdict::noInstallerLink;
        return result;
    }

    result.link = juce::String (std::string (found->link));
    result.latest = juce::String (std::string (found->version));
    // Compared number by number, so a page version 1.10.0 is newer than a current 1.9.5 (minor 10
    // > 9), and an equal version gives upToDate.
    const auto latest = UpdatePage::parseVersion (found->version);
    const auto current = UpdatePage::parseVersion (currentVersion.toStdString());
    result.verdict = UpdatePage::isNewer (latest, current) ? PageVerdict::newer : PageVerdict::upToDate;
    return result;
}

// Message thread. linkAtClick gives the link when "Download" is pressed; "Cancel" or closing the offer
// postpones the automatic check.
void offer (KOV::UserQuestions& user, const juce::String& latest, const juce::String& currentVersion,
            std::function<std::string()> linkAtClick, const juce::File& updateFolder, const UpdateGates::Clock& clock,
            const Platform::BrowserLauncher& openInBrowser)
{
    JUCE_ASSERT_MESSAGE_THREAD

    KOV::UserQuestions::Question question;
    question.title = "Plug-In update available";
    question.message = "Version " + latest + " is available " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
                     + " you have " + currentVersion + ". Download it now?";
    question.confirmText = "Download";
    question.cancelText = "Cancel";

    user.ask (question, [linkAtClick, updateFolder, clock, openInBrowser] (KOV::UserQuestions::Answer answer) {
        if (answer == KOV::UserQuestions::Answer::confirm)
        {
            // An empty launcher opens nothing; the link is read only now, at the click.
            if (openInBrowser)
                openInBrowser (juce::URL (UpdateTarget::siteRoot() + juce::String (linkAtClick())));
        }
        else if (updateFolder != juce::File())
        {
            // Without an update folder the postponement has nowhere to be kept, so Cancel changes
            // nothing.
            UpdateGates (updateFolder, clock).snoozeUpdates();
        }
    });
}
} // namespace

CallHome::Environment CallHome::Environment::system()
{
    return { Platform::getLocalApplicationDataFolder(), UpdateGates::Clock::system(), Platform::openInBrowser };
}

CallHome::CallHome (juce::String version, UpdateTarget updateTarget, std::shared_ptr<KOV::UserQuestions> told)
    : CallHome (std::move (version), std::move (updateTarget), std::move (told), Environment::system())
{
}

CallHome::CallHome (juce::String version, UpdateTarget updateTarget, std::shared_ptr<KOV::UserQuestions> told,
                    Environment env)
    : currentVersion (std::move (version)),
      target (std::move (updateTarget)),
      user (std::move (told)),
      environment (std::move (env)),
      jobs (KOV::DetachedJobs::getShared())
{
    jassert (user != nullptr);
}

CallHome::~CallHome() = default;

juce::File CallHome::getUpdateFolder() const
{
    if (environment.dataFolder == juce::File())
        return {};
    return environment.dataFolder.getChildFile ("Kovarin Audio").getChildFile (target.folderName);
}

void CallHome::checkForUpdateInBackground()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Without a data folder the day of the last check cannot be kept: no automatic check at all.
    const auto folder = getUpdateFolder();
    if (folder == juce::File())
        return;

    UpdateGates gates (folder, environment.clock);
    // While snoozed, shouldCheckToday is not reached and today is not recorded; otherwise it
    // records today, so a second opening on the same day checks nothing.
    if (gates.isSnoozed() || ! gates.shouldCheckToday())
        return;

    // Everything the job uses is copied into it; the shared pointer to user keeps the questions
    // object alive until the offer is answered.
    jobs->launch ("Update check", [url = target.url, prefix = target.filePrefix, version = currentVersion, folder,
                                   clock = environment.clock, browser = environment.openInBrowser, user = user] (KOV::DetachedJobs::Job& job) {
        Platform::HttpsRequest request;
        // The wake-up cancels this request; when it cannot be set, the job ends before any request
        // is made.
        if (! job.setWakeUp ([&request] { request.cancel(); }))
            return;
        // Declared after request, so it is destroyed first: the wake-up, which refers to request,
        // is cleared before request goes away, on every return path.
        const struct ClearWakeUp
        {
            KOV::DetachedJobs::Job& job;
            ~ClearWakeUp() { job.clearWakeUp(); }
        } clearWakeUp { job };

        auto result = searchPage (request, url, prefix, version);
        // A job asked to exit during the request posts no offer, whatever the page said.
        if (job.shouldExit() || result.verdict != PageVerdict::newer)
            return;

        // Copies only: the editor and this object may be gone when it arrives.
        juce::MessageManager::callAsync ([latest = result.latest, version, link = result.link.toStdString(), folder,
                                          clock, browser, user] {
            offer (*user, latest, version, [link] { return link; }, folder, clock, browser);
        });
    });
}

int CallHome::ManuelUpdate (bool)
{
    JUCE_ASSERT_MESSAGE_THREAD

    Platform::HttpsRequest request;
    // Same search as the background check, but without gates or a job: no snooze or day file is
    // read or written here.
    const auto result = searchPage (request, target.url, target.filePrefix, currentVersion);

    switch (result.verdict)
    {
        case PageVerdict::serverUnavailable:
            user->tell ("Server is unavailable", "Please check your internet connection");
            break;

        case PageVerdict::noInstallerLink:
            user->tell ("Update check failed", "Could not read the current version from " + UpdateTarget::domain() + ".");
            break;

        case PageVerdict::upToDate:
            // An up-to-date result also replaces the shared link, so an earlier offer's Download
            // then opens this link.
            websitePathSuffix() = result.link.toStdString();
            user->tell ("Software Update", "you are on the latest version");
            break;

        case PageVerdict::newer:
            websitePathSuffix() = result.link.toStdString();
            offer (*user, result.latest, currentVersion, [] { return websitePathSuffix(); }, getUpdateFolder(),
                   environment.clock, environment.openInBrowser);
            break;
    }
    return 1;
}
