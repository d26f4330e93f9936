// The update check end to end against the maker's site on 127.0.0.1:443 (see TestSite.h): the four windows
// of the manual check, the background offer and its answers (with the mouse and with keys from the X server),
// certificate and redirect rules, and a server that never answers.
#include "TestSite.h"
#include "update/CallHome.h"
#include "gui/InfoWindow.h"
#include "gui/InfoWindowContent.h"
#include "gui/InfoWindowQuestions.h"
#include "support/JuceTestEnvironment.h"
#include "support/X11User.h"

#include <gtest/gtest.h>

#include <chrono>

using UpdateTest::PageServer;
using UpdateTest::SilentServer;

namespace
{
// Fixed value returned by the injected clock, so the snooze file's content is predictable: after a
// postponement it reads now + thirtyDaysMs.
constexpr juce::int64 now = 1765000000000LL;
// 30 × 24 × 60 × 60 × 1000 = 2,592,000,000 ms.
constexpr juce::int64 thirtyDaysMs = 2592000000LL;

// Builds a download link with href first and then a title that names the installer file and its
// version. The title_first case shows that the reverse attribute order is not read.
std::string pageOffering (const std::string& link, const std::string& version)
{
    return "<html><body><h1>MORVEX</h1>\n<a class=\"button\" href=\"" + link + "\"\n   title=\"Morvex_" + version
         + ".exe\">Download for Windows</a></body></html>";
}

struct Shown
{
    juce::String title;
    juce::String message;
};

// Finds every InfoWindow among the desktop's top-level components. Tests use it both to inspect
// dialogs and to delete the ones left open.
juce::Array<InfoWindow*> openWindows()
{
    juce::Array<InfoWindow*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<InfoWindow*> (desktop.getComponent (i)))
            windows.add (w);
    return windows;
}

// The message is empty when the content component is not an InfoWindowContent.
Shown describe (InfoWindow& w)
{
    auto* content = dynamic_cast<InfoWindowContent*> (w.getContentComponent());
    return { w.getName(), content != nullptr ? content->getMessage() : juce::String() };
}

// Searches only the direct children of the content component, by component name ("ok" or "abort").
// Returns nullptr when there is no match.
juce::TextButton* button (InfoWindow& w, const juce::String& name)
{
    for (auto* child : w.getContentComponent()->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getName() == name)
            return b;
    return nullptr;
}

class UpdateCheck : public ::testing::Test
{
protected:
    // Each test gets a new child folder, so day and snooze files from earlier tests cannot gate
    // its checks.
    void SetUp() override
    {
        data = UpdateTest::siteFolder().getNonexistentChildFile ("data", {});
        data.createDirectory();
    }

    // Windows are deleted first. Releasing the jobs holder then ends any background check still
    // waiting, before its data folder is removed.
    void TearDown() override
    {
        for (auto* w : openWindows())
            delete w;
        jobsHeldByInstance.reset();
        data.deleteRecursively();
    }

    // Injects the data folder, a fixed clock and date, and a browser hook that only records URLs
    // in opened, so no browser is launched.
    std::unique_ptr<CallHome> makeCallHome (const juce::String& version = "2.2.0")
    {
        CallHome::Environment environment;
        environment.dataFolder = data;
        environment.clock.nowMs = [] { return now; };
        // A fixed day makes the day file read "100:::126", and a second background check on the
        // same day sees the day as already used.
        environment.clock.today = [] { return UpdateGates::LocalDate { 100, 126 }; };
        environment.openInBrowser = [this] (const juce::URL& url) {
            opened.add (url.toString (true));
            return juce::Result::ok();
        };
        return std::make_unique<CallHome> (version, UpdateTarget::fromBuildSettings(),
                                          std::make_shared<InfoWindowQuestions>(), environment);
    }

    // Holds the millisecond time until which background checks are postponed.
    juce::File snoozeFile() const { return data.getChildFile ("Kovarin Audio/MORVEX/UpdateSnooze.ini"); }
    // Holds the day of the last background check; it is written before the request goes out.
    juce::File dayFile() const { return data.getChildFile ("Kovarin Audio/MORVEX/UpdateSettings.ini"); }

    // The one window the manual check opened.
    Shown manualOutcome (const juce::String& version = "2.2.0")
    {
        // A new CallHome for each call. ManuelUpdate(true) is expected to return 1 whatever the
        // outcome, with its one window already open when it returns.
        EXPECT_EQ (makeCallHome (version)->ManuelUpdate (true), 1);
        const auto windows = openWindows();
        EXPECT_EQ (windows.size(), 1);
        return windows.isEmpty() ? Shown {} : describe (*windows.getFirst());
    }

    InfoWindow* waitForWindow (int timeoutMs = 20000)
    {
        // A background check opens its window later through the message loop, so the loop runs
        // until a window appears. Returns nullptr if none appears before the timeout.
        TestSupport::runMessageLoopUntil ([] { return ! openWindows().isEmpty(); }, timeoutMs);
        return openWindows().getFirst();
    }

    juce::File data;
    juce::StringArray opened;
    // What a plug-in instance holds: the background checks live on after their CallHome while it does.
    std::shared_ptr<KOV::DetachedJobs> jobsHeldByInstance = KOV::DetachedJobs::getShared();
};

// Relative links on the page resolve against this root, e.g. "/dl/x.exe" becomes siteRoot +
// "/dl/x.exe".
const juce::String siteRoot = "https://" + juce::String (MORVEX_VENDOR_HOST);
// Built from UTF-8 bytes and compared exactly with the offer window's message.
const juce::String offerText = juce::String::fromUTF8 ("Version 2.10.0 is available \xe2\x80\x94 you have 2.2.0. Download it now?");
} // namespace

TEST_F (UpdateCheck, ManualCheckSaysWhatItFound)
{
    PageServer server;
    ASSERT_TRUE (server.isRunning());

    struct Case
    {
        const char* name;
        std::string page;
        juce::String title, message;
    };
    const juce::String domain = UpdateTarget::domain();
    // "newer" counts 2.10.0 above 2.2.0, so versions compare part by part as numbers, not as text.
    // Links to another host, with "@" user info, or with shell characters all give the same
    // failure as a page with no link.
    const Case cases[] = {
        { "newer", pageOffering ("/dl/Morvex_2.10.0.exe", "2.10.0"), "Plug-In update available", offerText },
        { "equal", pageOffering ("/dl/Morvex_2.2.0.exe", "2.2.0"), "Software Update", "you are on the latest version" },
        { "older", pageOffering ("/dl/Morvex_2.1.9.exe", "2.1.9"), "Software Update", "you are on the latest version" },
        { "no_link", "<html>maintenance</html>", "Update check failed", "Could not read the current version from " + domain + "." },
        { "title_first", "<a title=\"Morvex_9.0.0.exe\" href=\"/x\">", "Update check failed", "Could not read the current version from " + domain + "." },
        { "other_host", pageOffering ("//other.example/Morvex_9.0.0.exe", "9.0.0"), "Update check failed", "Could not read the current version from " + domain + "." },
        { "user_info", pageOffering ("@other.example/x", "9.0.0"), "Update check failed", "Could not read the current version from " + domain + "." },
        { "shell", pageOffering ("/x$(reboot)`id`", "9.0.0"), "Update check failed", "Could not read the current version from " + domain + "." },
    };
    for (const auto& c : cases)
    {
        server.setPage (c.page);
        const auto shown = manualOutcome();
        EXPECT_EQ (shown.title, c.title) << c.name;
        EXPECT_EQ (shown.message, c.message) << c.name;
        // Deleted between cases, so manualOutcome's one-window check holds again for the next
        // case.
        for (auto* w : openWindows())
            delete w;
    }
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_FALSE (snoozeFile().exists()); // deleting a window is no answer
    EXPECT_FALSE (dayFile().exists());    // the manual check has no gates

    // Every request was a POST without body to the page's path.
    const auto requests = server.requests();
    // Exactly one request per case, so a failure never leads to a second request.
    EXPECT_EQ (requests.size(), (int) std::size (cases));
    for (const auto& r : requests)
        EXPECT_EQ (r, "POST /en-US/Morvex 0 0");
}

TEST_F (UpdateCheck, ATenMegabytePageIsReadOnlyUpToItsBound)
{
    PageServer server;
    ASSERT_TRUE (server.isRunning());

    std::string filler;
    while (filler.size() < 10 * 1024 * 1024)
        filler += "<p>release notes and more release notes</p>\n";

    server.setPage (pageOffering ("/dl/Morvex_2.10.0.exe", "2.10.0") + filler);
    EXPECT_EQ (manualOutcome().title, "Plug-In update available");
    for (auto* w : openWindows())
        delete w;

    // The same link placed after 10 MiB of filler lies beyond the read bound, so the version
    // cannot be found.
    server.setPage (filler + pageOffering ("/dl/Morvex_2.10.0.exe", "2.10.0"));
    EXPECT_EQ (manualOutcome().title, "Update check failed");
}

TEST_F (UpdateCheck, OnlyAVerifiedCertificateAndHttpsRedirectsAreFollowed)
{
    {
        // This server's page offers a newer version, yet the result is "unavailable" rather than
        // an offer, because its certificate is not accepted.
        PageServer stranger (false);
        ASSERT_TRUE (stranger.isRunning());
        stranger.setPage (pageOffering ("/dl/Morvex_2.10.0.exe", "2.10.0"));
        EXPECT_EQ (manualOutcome().title, "Server is unavailable");
        for (auto* w : openWindows())
            delete w;
    }

    PageServer server;
    ASSERT_TRUE (server.isRunning());
    server.setPage (pageOffering ("/dl/Morvex_2.10.0.exe", "2.10.0"));

    // A redirect to plain http is not followed, even on the same host and port.
    server.redirectTo ("http://" + juce::String (MORVEX_VENDOR_HOST) + ":443/en-US/Morvex");
    EXPECT_EQ (manualOutcome().title, "Server is unavailable");
    for (auto* w : openWindows())
        delete w;

    // An https redirect on the same host is followed; the last request is a GET of the new path.
    server.redirectTo (siteRoot + "/en-US/Morvex-moved");
    EXPECT_EQ (manualOutcome().title, "Plug-In update available");
    EXPECT_EQ (server.requests().strings.getLast(), "GET /en-US/Morvex-moved None 0");
    for (auto* w : openWindows())
        delete w;

    // A redirect to itself: the first request and 5 redirects, then it gives up.
    server.redirectTo (siteRoot + "/en-US/Morvex");
    const auto before = server.requests().size();
    EXPECT_EQ (manualOutcome().title, "Server is unavailable");
    // 6 = the first request plus five redirects.
    EXPECT_EQ (server.requests().size(), before + 6);
}

TEST_F (UpdateCheck, NoServerMeansServerUnavailable)
{
    // With no server listening, the connection fails and the check reports this window.
    const auto shown = manualOutcome();
    EXPECT_EQ (shown.title, "Server is unavailable");
    EXPECT_EQ (shown.message, "Please check your internet connection");
}

TEST_F (UpdateCheck, ManualDownloadOpensTheLinkOnTheMakersSiteAndDoesNotPostpone)
{
    PageServer server;
    ASSERT_TRUE (server.isRunning());
    server.setPage (pageOffering ("/dl/Morvex_2.10.0.exe", "2.10.0"));

    auto callHome = makeCallHome();
    // With false the window also opens before the call returns, so it is read at once.
    callHome->ManuelUpdate (false);
    auto* offer = openWindows().getFirst();
    ASSERT_NE (offer, nullptr);

    // A later manual check's link is what an older offer still open downloads.
    server.setPage (pageOffering ("/dl/Morvex_2.11.0.exe", "2.11.0"));
    callHome->ManuelUpdate (false);
    ASSERT_EQ (openWindows().size(), 2);

    // Clicking the older window's button opens the link the second check found.
    button (*offer, "ok")->triggerClick();
    TestSupport::pumpMessages (50);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], siteRoot + "/dl/Morvex_2.11.0.exe");
    // Downloading is not a postponement, so no snooze file is written.
    EXPECT_FALSE (snoozeFile().exists());
}

TEST_F (UpdateCheck, BackgroundCheckOffersANewerVersionOncePerDay)
{
    PageServer server;
    ASSERT_TRUE (server.isRunning());
    server.setPage (pageOffering ("/dl/Morvex_2.10.0.exe", "2.10.0"));

    auto callHome = makeCallHome();
    callHome->checkForUpdateInBackground();
    EXPECT_EQ (dayFile().loadFileAsString(), "100:::126"); // written before the request

    // The editor may be gone before the offer arrives.
    callHome.reset();
    // The offer appears even though its CallHome is gone, because the fixture's DetachedJobs
    // holder keeps the job alive.
    auto* offer = waitForWindow();
    ASSERT_NE (offer, nullptr);
    EXPECT_EQ (describe (*offer).title, "Plug-In update available");
    EXPECT_EQ (describe (*offer).message, offerText);
    EXPECT_EQ (button (*offer, "ok")->getButtonText(), "Download");
    EXPECT_EQ (button (*offer, "abort")->getButtonText(), "Cancel");

    button (*offer, "ok")->triggerClick();
    TestSupport::pumpMessages (50);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], siteRoot + "/dl/Morvex_2.10.0.exe");
    EXPECT_FALSE (snoozeFile().exists());

    // Same day: no second request.
    makeCallHome()->checkForUpdateInBackground();
    TestSupport::pumpMessages (300);
    // Still one request: the day file written by the first check stops the second check before it
    // sends anything.
    EXPECT_EQ (server.requests().size(), 1);
    EXPECT_TRUE (openWindows().isEmpty());
}

TEST_F (UpdateCheck, CancelAndTheCloseButtonPostponeForThirtyDays)
{
    PageServer server;
    ASSERT_TRUE (server.isRunning());
    server.setPage (pageOffering ("/dl/Morvex_2.10.0.exe", "2.10.0"));

    for (const bool useCloseButton : { false, true })
    {
        // Both files are removed, so each pass begins with no gate.
        dayFile().deleteFile();
        snoozeFile().deleteFile();
        makeCallHome()->checkForUpdateInBackground();
        auto* offer = waitForWindow();
        ASSERT_NE (offer, nullptr);

        if (useCloseButton)
            offer->closeButtonPressed();
        else
            button (*offer, "abort")->triggerClick();
        TestSupport::pumpMessages (50);

        EXPECT_TRUE (openWindows().isEmpty());
        // The snooze file holds now plus thirty days in milliseconds, as decimal text.
        EXPECT_EQ (snoozeFile().loadFileAsString(), juce::String (now + thirtyDaysMs));
        EXPECT_TRUE (opened.isEmpty());

        // Postponed: the next editor neither reads the day nor asks the server.
        dayFile().deleteFile();
        const auto requests = server.requests().size();
        makeCallHome()->checkForUpdateInBackground();
        // The day file is not recreated: the snooze gate is checked before the day gate is
        // written.
        EXPECT_FALSE (dayFile().exists());
        EXPECT_EQ (server.requests().size(), requests);
    }

    // The manual check ignores the postponement.
    EXPECT_EQ (manualOutcome().title, "Plug-In update available");
}

TEST_F (UpdateCheck, BackgroundCheckStaysSilentWithoutANewerVersion)
{
    PageServer server;
    ASSERT_TRUE (server.isRunning());

    // The same version, no link, and a link to another host must each end the background check
    // without any window.
    for (const auto& page : { pageOffering ("/dl/Morvex_2.2.0.exe", "2.2.0"), std::string ("<html></html>"),
                              pageOffering ("//other.example/Morvex_9.0.0.exe", "9.0.0") })
    {
        dayFile().deleteFile();
        server.setPage (page);
        const auto requests = server.requests().size();
        makeCallHome()->checkForUpdateInBackground();
        // First waits for the request to reach the server, then pumps 500 ms so that a late window
        // would have time to appear.
        ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return server.requests().size() > requests; }, 20000));
        TestSupport::pumpMessages (500);
        EXPECT_TRUE (openWindows().isEmpty());
    }
}

TEST_F (UpdateCheck, AServerThatNeverAnswersEndsTheManualCheckAtItsTimeOut)
{
    SilentServer silent;
    ASSERT_TRUE (silent.isListening());

    // A steady clock keeps the measured time unaffected by changes to the wall clock.
    const auto start = std::chrono::steady_clock::now();
    const auto shown = manualOutcome();
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ (shown.title, "Server is unavailable");
    EXPECT_GE (seconds, 9.0);  // the connection time-out, not an early give-up
    EXPECT_LT (seconds, 40.0); // and not a hang
}

TEST_F (UpdateCheck, AWaitingBackgroundCheckEndsAtOnceWhenItsOwnerGoes)
{
    SilentServer silent;
    ASSERT_TRUE (silent.isListening());

    makeCallHome()->checkForUpdateInBackground();
    // The connection is accepted but no byte is ever sent, so the check stays stuck waiting for
    // the answer.
    ASSERT_TRUE (silent.acceptOne (10000)); // the request is waiting for an answer now
    TestSupport::pumpMessages (200);

    // The last holder goes (as with the last plug-in instance): the job is woken and joined.
    const auto start = std::chrono::steady_clock::now();
    jobsHeldByInstance.reset();
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_LT (seconds, 2.0) << "the 10 s time-out was waited out";
    TestSupport::pumpMessages (100);
    // A check that was woken this way opens no window.
    EXPECT_TRUE (openWindows().isEmpty());
}

namespace
{
struct KeyCase
{
    const char* name;
    bool background;      // the offer of the check an editor starts, else the manual check's window
    const char* version;  // the newest on the page
    const char* title;
    const char* key;
    bool downloads;       // the installer's link was opened
    bool postpones;       // the automatic check is put off for 30 days
    // Makes gtest print the case name instead of the struct's bytes.
    friend void PrintTo (const KeyCase& c, std::ostream* out) { *out << c.name; }
};

class UpdateWindowKeys : public UpdateCheck, public ::testing::WithParamInterface<KeyCase> {};
} // namespace

// A user at the keyboard: the window takes the focus, Return answers as its default button, Escape as its close
// button.
TEST_P (UpdateWindowKeys, ReturnIsTheDefaultButtonAndEscapeTheCloseButton)
{
    const auto& c = GetParam();
    PageServer server;
    ASSERT_TRUE (server.isRunning());
    // With "x" as the version the link cannot be read, which gives the "Update check failed"
    // window.
    server.setPage (pageOffering ("/dl/Morvex_" + std::string (c.version) + ".exe", c.version));

    auto callHome = makeCallHome();
    if (c.background)
        callHome->checkForUpdateInBackground();
    else
        callHome->ManuelUpdate (false);
    auto* window = waitForWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), c.title);
    // SafePointer turns null when the window is deleted, so the loop below sees that a key press
    // closed it.
    juce::Component::SafePointer<InfoWindow> open (window);

    TestSupport::X11User user;
    ASSERT_TRUE (user.waitForFocus (*window)) << "the window takes the keyboard focus";
    ASSERT_TRUE (user.type ({}, c.key));
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return open == nullptr; }, 5000)) << c.key << " answers the window";

    // Download cases open exactly the 2.10.0 link; every other case opens nothing.
    EXPECT_EQ (opened, c.downloads ? juce::StringArray (siteRoot + "/dl/Morvex_2.10.0.exe") : juce::StringArray());
    EXPECT_EQ (snoozeFile().existsAsFile(), c.postpones);
    if (c.postpones)
        EXPECT_EQ (snoozeFile().loadFileAsString(), juce::String (now + thirtyDaysMs));
    EXPECT_TRUE (openWindows().isEmpty());
}

// Eight cases. Return downloads and Escape postpones only on offer windows; on the other windows
// both keys just close them.
INSTANTIATE_TEST_SUITE_P (Windows, UpdateWindowKeys,
    ::testing::Values (KeyCase { "manualOfferReturnDownloads", false, "2.10.0", "Plug-In update available", "Return", true, false },
                       KeyCase { "manualOfferEscapePostpones", false, "2.10.0", "Plug-In update available", "Escape", false, true },
                       KeyCase { "backgroundOfferReturnDownloads", true, "2.10.0", "Plug-In update available", "Return", true, false },
                       KeyCase { "backgroundOfferEscapePostpones", true, "2.10.0", "Plug-In update available", "Escape", false, true },
                       KeyCase { "latestVersionReturn", false, "2.2.0", "Software Update", "Return", false, false },
                       KeyCase { "latestVersionEscape", false, "2.2.0", "Software Update", "Escape", false, false },
                       KeyCase { "checkFailedReturn", false, "x", "Update check failed", "Return", false, false },
                       KeyCase { "checkFailedEscape", false, "x", "Update check failed", "Escape", false, false }),
    [] (const auto& info) { return std::string (info.param.name); });
