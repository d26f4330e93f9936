/*
 * Tests the InfoWindow and AboutUs dialogs. Each window is made with new and then watched through
 * a SafePointer, which turns null once the window deletes itself. The parameterised test uses
 * AnswerLog to check that the callback fires exactly once, with the expected answer, while the
 * window still exists. The layout tests compare button text and bounds with fixed design
 * coordinates. After a click, the message loop runs until the pointer clears. Title-bar closes in
 * the plain tests are expected to delete the window before closeButtonPressed returns.
 */
#include "support/JuceTestEnvironment.h"

#include "WindowTestHelpers.h"
#include "gui/AboutUs.h"
#include "gui/AboutUsContent.h"
#include "gui/InfoWindow.h"

using WindowTestHelpers::findButton;
using WindowTestHelpers::findChild;

namespace
{
// The three ways a user can answer: the "ok" button, the "abort" button, or the title bar's close.
enum class Action { ok, abort, close };

// Records every answer and whether the window still existed when it came.
struct AnswerLog
{
    int calls = 0;
    bool lastAnswer = false;
    bool windowAliveDuringCallback = false;
    // Assigned after construction; being a SafePointer, it reads null as soon as the InfoWindow is
    // deleted.
    juce::Component::SafePointer<InfoWindow> window;

    // The closure captures this, so the log must outlive the window. In the test the log is on the
    // stack and the test waits until the window is gone. windowAliveDuringCallback samples the
    // SafePointer at call time, so it is true only if the answer arrives before deletion.
    std::function<void (bool)> callback()
    {
        return [this] (bool answer) {
            ++calls;
            lastAnswer = answer;
            windowAliveDuringCallback = window != nullptr;
        };
    }
};

// Precondition: Action::abort is passed only for two-button windows. The one-button table rows use
// only ok and close, because a short window has no "abort" button to find.
void perform (InfoWindow& window, Action action)
{
    auto* content = window.getContentComponent();
    switch (action)
    {
        case Action::ok:    findButton (*content, "ok")->triggerClick(); break;
        case Action::abort: findButton (*content, "abort")->triggerClick(); break;
        case Action::close: window.closeButtonPressed(); break;
    }
}

// name becomes each instance's test-name suffix. twoButtons picks the constructor texts. expected
// is the bool the callback must receive, which is true only for the ok button.
struct AnswerCase
{
    const char* name;
    bool twoButtons;
    Action action;
    bool expected;
};

class InfoWindowAnswers : public ::testing::TestWithParam<AnswerCase> {};
} // namespace

TEST_P (InfoWindowAnswers, AnswerOnceBeforeTheWindowGoes)
{
    const auto& c = GetParam();
    AnswerLog log;
    // With twoButtons false the second text is empty, and that gives the one-button window the
    // oneOk and oneClose rows expect.
    auto* window = new InfoWindow ("Device", "Discard current settings?", c.twoButtons ? "Connect anyway" : "OK",
                                   c.twoButtons ? "Cancel" : "", log.callback());
    log.window = window;

    perform (*window, c.action);
    // ASSERT rather than EXPECT: if the window never goes within the 10000 bound, the log checks
    // below would read an unfinished run.
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return log.window == nullptr; }, 10000));

    EXPECT_EQ (log.calls, 1);
    EXPECT_EQ (log.lastAnswer, c.expected);
    EXPECT_TRUE (log.windowAliveDuringCallback);
}

// The lambda turns each row's name into the instance name, so failures read like "twoAbort"
// instead of an index.
INSTANTIATE_TEST_SUITE_P (Answers, InfoWindowAnswers,
    ::testing::Values (AnswerCase { "twoOk", true, Action::ok, true },
                       AnswerCase { "twoAbort", true, Action::abort, false },
                       AnswerCase { "twoClose", true, Action::close, false },
                       AnswerCase { "oneOk", false, Action::ok, true },
                       AnswerCase { "oneClose", false, Action::close, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// The callback closes the window again while the first close is still being handled. The test
// expects this re-entrant close to call back no second time and still to leave the window deleted
// by the time the outer closeButtonPressed returns.
TEST (InfoWindow, AnswerFromInsideTheCallbackIsNotASecondAnswer)
{
    int calls = 0;
    juce::Component::SafePointer<InfoWindow> window;
    window = new InfoWindow ("Device", "Discard current settings?", "Connect anyway", "Cancel", [&] (bool) {
        ++calls;
        if (window != nullptr)
            window->closeButtonPressed(); // e.g. an opener that closes what it thinks is still open
    });

    window->closeButtonPressed();
    EXPECT_EQ (window, nullptr);
    EXPECT_EQ (calls, 1);
}

TEST (InfoWindow, ShortFormHasOneCentredOkButtonAndReportsNothing)
{
    for (auto action : { Action::ok, Action::close })
    {
        // The two-argument form passes only a title and a message, with no callback and no second
        // button text; it is the short form under test.
        juce::Component::SafePointer<InfoWindow> window = new InfoWindow ("IP Address", "10.77.0.5");
        auto* content = window->getContentComponent();
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (content->getWidth(), 340);
        EXPECT_EQ (content->getHeight(), 200);
        EXPECT_TRUE (window->isAlwaysOnTop());

        auto* ok = findButton (*content, "ok");
        ASSERT_NE (ok, nullptr);
        EXPECT_EQ (ok->getButtonText(), "OK");
        EXPECT_EQ (findButton (*content, "abort"), nullptr);
        // Centred: (340 - 78) / 2 = 131. The row at 156 ends at 180, leaving 20 pixels below it.
        EXPECT_EQ (ok->getBounds(), juce::Rectangle<int> (131, 156, 78, 24));

        perform (*window, action);
        // Each pass of the loop builds a fresh window, so both actions are checked on an untouched
        // window.
        EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return window == nullptr; }, 10000));
    }
}

TEST (InfoWindow, TwoButtonsSitSideBySideAbortOnTheLeft)
{
    // Texts that fit the design's 78 x 24 buttons keep its places.
    juce::Component::SafePointer<InfoWindow> window =
        new InfoWindow ("Identify Device", "This will blink the connected device's Bypass button.", "OK", "Abort", [] (bool) {});
    auto* content = window->getContentComponent();
    auto* ok = findButton (*content, "ok");
    auto* abort = findButton (*content, "abort");
    ASSERT_NE (ok, nullptr);
    ASSERT_NE (abort, nullptr);
    EXPECT_EQ (abort->getButtonText(), "Abort");
    EXPECT_EQ (ok->getButtonText(), "OK");
    // Two 78-wide buttons and an 8-pixel gap span 164, so (340 - 164) / 2 = 88 for abort and 88 +
    // 78 + 8 = 174 for ok.
    EXPECT_EQ (abort->getBounds(), juce::Rectangle<int> (88, 156, 78, 24));
    EXPECT_EQ (ok->getBounds(), juce::Rectangle<int> (174, 156, 78, 24));
    EXPECT_EQ (ok->getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    // An odd width rounds the half down.
    content->setSize (341, 120);
    // At width 341, (341 - 164) / 2 = 88.5 becomes 88. Height 120 moves the row to 120 - 24 - 20 =
    // 76, the same 20-pixel bottom margin.
    EXPECT_EQ (abort->getBounds(), juce::Rectangle<int> (88, 76, 78, 24));
    EXPECT_EQ (ok->getBounds(), juce::Rectangle<int> (174, 76, 78, 24));

    window->closeButtonPressed();
    EXPECT_EQ (window, nullptr);
}

TEST (InfoWindow, AButtonWhoseTextNeedsMoreRoomIsWidenedAndThePairStaysCentred)
{
    juce::Component::SafePointer<InfoWindow> window =
        new InfoWindow ("Device", "Discard current settings?", "Connect anyway", "Cancel", [] (bool) {});
    auto* content = window->getContentComponent();
    auto* ok = findButton (*content, "ok");
    auto* abort = findButton (*content, "abort");
    ASSERT_NE (ok, nullptr);
    ASSERT_NE (abort, nullptr);
    EXPECT_EQ (abort->getButtonText(), "Cancel");
    EXPECT_EQ (ok->getButtonText(), "Connect anyway");

    // "Cancel" fits the design's button; "Connect anyway" needs a wider one.
    EXPECT_EQ (abort->getBounds().withX (0), juce::Rectangle<int> (0, 156, 78, 24));
    EXPECT_GT (ok->getWidth(), 78);
    EXPECT_EQ (ok->getY(), 156);
    EXPECT_EQ (ok->getHeight(), 24);
    // The gap between the pair stays at the design's 8 pixels even when one button grows.
    EXPECT_EQ (ok->getX() - abort->getRight(), 8);
    // The left and right margins may differ by one pixel, which absorbs an odd leftover such as
    // the 88.5 above.
    EXPECT_LE (std::abs (abort->getX() - (content->getWidth() - ok->getRight())), 1) << "the pair is not centred";

    window->closeButtonPressed();
    EXPECT_EQ (window, nullptr);
}

// Unlike InfoWindow, the About window is square (300 by 300) and not kept on top. Its version and
// serial labels join the given prefix and value.
TEST (AboutUs, ShowsVersionSerialAndTheMakersSite)
{
    juce::Component::SafePointer<AboutUs> window =
        new AboutUs ("About Us", juce::Colour (0xff000000), "AB12345678", "2.2.0", "Device Serial: ");
    auto* content = dynamic_cast<AboutUsContent*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (window->getName(), "About Us");
    EXPECT_EQ (content->getWidth(), 300);
    EXPECT_EQ (content->getHeight(), 300);
    EXPECT_FALSE (window->isAlwaysOnTop());
    EXPECT_EQ (content->getVersionText(), "Version: 2.2.0");
    EXPECT_EQ (content->getSerialText(), "Device Serial: AB12345678");

    // MORVEX_VENDOR_HOST is a build-time definition. The link's text, tooltip and https URL must
    // all come from it.
    const juce::String host (MORVEX_VENDOR_HOST);
    auto* link = findChild<juce::HyperlinkButton> (*content);
    ASSERT_NE (link, nullptr);
    EXPECT_EQ (link->getButtonText(), host);
    EXPECT_EQ (link->getTooltip(), host);
    EXPECT_EQ (link->getURL().toString (true), "https://" + host);
    EXPECT_EQ (link->findColour (juce::HyperlinkButton::textColourId), juce::Colours::white);
    // The design's place (75, 137, 150, 20), as wide as the host name needs, about the same centre.
    EXPECT_EQ (link->getBounds().getCentre(), juce::Point<int> (150, 147));
    // The centre (150, 147) is the design rectangle's: 75 + 150 / 2 and 137 + 20 / 2. The width
    // may grow past 150 for a long host name while the centre stays put.
    EXPECT_EQ (link->getHeight(), 20);
    EXPECT_GE (link->getWidth(), 150);

    // The Close button is looked up under the component name "new button", not under its visible
    // text.
    auto* close = findButton (*content, "new button");
    ASSERT_NE (close, nullptr);
    EXPECT_EQ (close->getButtonText(), "Close");
    EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (112, 240, 78, 24));

    close->triggerClick();
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return window == nullptr; }, 10000));
}

// An empty serial is accepted. The title-bar close deletes the window at once, with no message
// loop run.
TEST (AboutUs, TitleBarCloseDeletesTheWindow)
{
    juce::Component::SafePointer<AboutUs> window =
        new AboutUs ("About Us", juce::Colour (0xff30514c), "", "2.2.0", "Device Serial: ");
    window->closeButtonPressed();
    EXPECT_EQ (window, nullptr);
}
