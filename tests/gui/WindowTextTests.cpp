// Every window of ours, opened by the code that opens it for the user and with the texts it shows then, lays each
// of its texts out whole: no character dropped or replaced by an ellipsis, none squeezed or shrunk, and each
// inside its own place (a button's text inside the button's text area, the message above the buttons). The
// layouts are the ones the look and feel and the windows' paint draw. Set MORVEX_SCREENSHOT_DIR to keep a
// picture of each window and of the whole screen with it open.
#include "support/JuceTestEnvironment.h"
#include "support/X11TestTools.h"
#include "support/X11User.h"

#include "WindowTestHelpers.h"

#include "editor/EditorTestSupport.h"
#include "core/DeviceConnection.h"
#include "core/PresetManager.h"
#include "gui/AboutUs.h"
#include "gui/AboutUsContent.h"
#include "gui/DeviceMenu.h"
#include "gui/EditorSettings.h"
#include "gui/EditorSizeLimits.h"
#include "gui/InfoWindow.h"
#include "gui/InfoWindowContent.h"
#include "gui/InfoWindowQuestions.h"
#include "gui/WrappedMorvaEditor.h"
#include "update/UpdateTarget.h"

#include <sstream>
#include <vector>

namespace
{
// One text as it is drawn: the glyphs in the window's coordinates, and the place they must stay inside.
struct DrawnText
{
    juce::String where;
    juce::String text;
    juce::Font font;
    juce::GlyphArrangement glyphs;
    juce::Rectangle<float> place;
    bool ownPaint = false; // painted by the window itself rather than by a child component
};

juce::String visibleCharacters (const juce::String& text)
{
    return juce::StringArray::fromTokens (text, false).joinIntoString ({});
}

// As Graphics::drawFittedText lays a text out.
juce::GlyphArrangement fitted (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                               juce::Justification justification, int lines, float minimumHorizontalScale)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification,
                          lines, minimumHorizontalScale);
    return glyphs;
}

// As Graphics::drawText lays a text out, shortened with an ellipsis when too long.
juce::GlyphArrangement oneLine (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                                juce::Justification justification)
{
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), true);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          justification);
    return glyphs;
}

// The texts that root and its children draw, in root's coordinates. Buttons and labels are laid out as the
// framework's look and feel draws them (ours take over only their backgrounds).
void collectTexts (juce::Component& root, juce::Component& c, std::vector<DrawnText>& texts,
                   std::vector<std::string>& problems)
{
    const auto toRoot = [&] (juce::Rectangle<float> r) { return root.getLocalArea (&c, r); };
    const auto inRoot = [&] (juce::GlyphArrangement g)
    {
        const auto origin = root.getLocalPoint (&c, juce::Point<float>());
        g.moveRangeOfGlyphs (0, -1, origin.x, origin.y);
        return g;
    };
    const auto add = [&] (const juce::String& where, const juce::String& text, const juce::Font& font,
                          const juce::GlyphArrangement& glyphs, juce::Rectangle<float> place, bool ownPaint)
    {
        if (text.isNotEmpty())
            texts.push_back ({ where, text, font, inRoot (glyphs), toRoot (place), ownPaint });
    };
    auto& lf = c.getLookAndFeel();

    if (auto* button = dynamic_cast<juce::TextButton*> (&c))
    {
        // LookAndFeel_V2::drawButtonText: indents from the corners, at most two lines, the default squeeze.
        const auto font = lf.getTextButtonFont (*button, button->getHeight());
        const int yIndent = juce::jmin (4, button->proportionOfHeight (0.3f));
        const int corner = juce::jmin (button->getHeight(), button->getWidth()) / 2;
        const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
        const int left = juce::jmin (fontHeight, 2 + corner / (button->isConnectedOnLeft() ? 4 : 2));
        const int right = juce::jmin (fontHeight, 2 + corner / (button->isConnectedOnRight() ? 4 : 2));
        const juce::Rectangle<float> area ((float) left, (float) yIndent, (float) (button->getWidth() - left - right),
                                           (float) (button->getHeight() - yIndent * 2));
        add ("button \"" + button->getName() + "\"", button->getButtonText(), font,
             fitted (font, button->getButtonText(), area, juce::Justification::centred, 2, 0.0f), area, false);
    }
    else if (auto* link = dynamic_cast<juce::HyperlinkButton*> (&c))
    {
        // Its font is its own: ask it for the width that fits its text, then put it back.
        const auto bounds = link->getBounds();
        link->changeWidthToFitText();
        const auto needed = link->getWidth();
        link->setBounds (bounds);
        if (needed > bounds.getWidth())
            problems.push_back ("link \"" + link->getButtonText().toStdString() + "\" needs " + std::to_string (needed)
                                + " px, has " + std::to_string (bounds.getWidth()));
    }
    else if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && ! label->isBeingEdited())
    {
        const auto font = lf.getLabelFont (*label);
        const auto area = lf.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds()).toFloat();
        add ("label \"" + label->getName() + "\"", label->getText(), font,
             fitted (font, label->getText(), area, label->getJustificationType(),
                     juce::jmax (1, (int) (area.getHeight() / font.getHeight())), label->getMinimumHorizontalScale()),
             area, false);
    }
    else if (auto* box = dynamic_cast<juce::TextEditor*> (&c))
    {
        // A one-line box shows its whole text without scrolling.
        if (! box->isMultiLine() && box->getTextWidth() > box->getWidth() - box->getBorder().getLeftAndRight())
            problems.push_back ("text box \"" + box->getName().toStdString() + "\" with \"" + box->getText().toStdString()
                                + "\" needs " + std::to_string (box->getTextWidth()) + " px, shows "
                                + std::to_string (box->getWidth() - box->getBorder().getLeftAndRight()));
    }
    else if (auto* info = dynamic_cast<InfoWindowContent*> (&c))
    {
        add ("message", info->getMessage(), InfoWindowContent::messageFont(), info->getMessageLayout(),
             info->getMessageArea().toFloat(), true);
    }
    else if (auto* about = dynamic_cast<AboutUsContent*> (&c))
    {
        const auto font = AboutUsContent::textFont();
        for (const auto& [text, area] : { std::pair (about->getVersionText(), AboutUsContent::versionArea()),
                                          std::pair (about->getSerialText(), AboutUsContent::serialArea()) })
            add ("line", text, font, oneLine (font, text, area.toFloat(), juce::Justification::centred), area.toFloat(), true);
    }
    else if (auto* alert = dynamic_cast<juce::AlertWindow*> (&c))
    {
        // AlertWindow::paint: each text box's name on one line above it.
        const auto font = lf.getAlertWindowFont();
        for (auto* child : alert->getChildren())
            if (auto* entry = dynamic_cast<juce::TextEditor*> (child))
            {
                const juce::Rectangle<float> area ((float) entry->getX(), (float) (entry->getY() - 14), (float) entry->getWidth(), 14.0f);
                // The window keeps the names to itself: the address entry's one text box is ours to know.
                if (entry->getName() != "text")
                {
                    problems.push_back ("unknown text box \"" + entry->getName().toStdString() + "\"");
                    continue;
                }
                const juce::String name ("Enter value");
                add ("text box name", name, font, fitted (font, name, area, juce::Justification::centredLeft, 1, 0.0f),
                     area, true);
            }
    }

    for (auto* child : c.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (! c.getLocalBounds().contains (child->getBounds()))
            problems.push_back ("\"" + child->getName().toStdString() + "\" at " + child->getBounds().toString().toStdString()
                                + " sticks out of its parent " + c.getLocalBounds().toString().toStdString());
        collectTexts (root, *child, texts, problems);
    }
}

std::string problemsOf (DrawnText t, const std::vector<juce::Rectangle<float>>& children)
{
    std::ostringstream out;
    auto& g = t.glyphs;

    // The same text on one line at its font's own width and height.
    juce::GlyphArrangement natural;
    natural.addLineOfText (t.font, t.text, 0.0f, 0.0f);
    float naturalWidth = 0.0f, drawnWidth = 0.0f;
    for (int i = 0; i < natural.getNumGlyphs(); ++i)
        if (! natural.getGlyph (i).isWhitespace())
            naturalWidth += natural.getGlyph (i).getBounds().getWidth();

    juce::String placed;
    bool shrunk = false;
    for (int i = 0; i < g.getNumGlyphs(); ++i)
    {
        const auto& glyph = g.getGlyph (i);
        if (glyph.isWhitespace())
            continue;
        placed += juce::String::charToString (glyph.getCharacter());
        drawnWidth += glyph.getBounds().getWidth();
        shrunk = shrunk || glyph.getBounds().getHeight() < t.font.getHeight() - 0.01f;
    }
    const bool whole = placed == visibleCharacters (t.text);
    const bool squeezed = whole && drawnWidth < naturalWidth * 0.999f;
    const auto box = g.getBoundingBox (0, -1, false);

    if (! whole)
        out << " cut (shows \"" << placed << "\")";
    if (squeezed)
        out << " squeezed";
    if (shrunk)
        out << " shrunk";
    if (! t.place.expanded (0.5f).contains (box))
        out << " outside its place " << t.place.toString() << " (drawn in " << box.toString() << ")";
    if (t.ownPaint)
        for (const auto& child : children)
            if (child.intersects (box))
                out << " under the part at " << child.toString();
    if (out.str().empty())
        return {};
    return t.where.toStdString() + " \"" + t.text.toStdString() + "\" (needs " + std::to_string (t.font.getStringWidthFloat (t.text))
         + " px on one line):" + out.str();
}

// The one check for every window: every text it draws is whole and in its place.
void expectTextsWhole (juce::Component& window)
{
    auto* document = dynamic_cast<juce::DocumentWindow*> (&window);
    auto& root = document != nullptr && document->getContentComponent() != nullptr ? *document->getContentComponent() : window;

    std::vector<DrawnText> texts;
    std::vector<std::string> problems;
    collectTexts (root, root, texts, problems);
    EXPECT_FALSE (texts.empty() && problems.empty()) << "no text found";

    // The parts a painted text must keep clear of.
    std::vector<juce::Rectangle<float>> children;
    for (auto* child : root.getChildren())
        if (child->isVisible() && (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::TextEditor*> (child) != nullptr))
            children.push_back (child->getBounds().toFloat());

    for (const auto& t : texts)
        if (auto p = problemsOf (t, children); ! p.empty())
            problems.push_back (p);
    for (const auto& p : problems)
        ADD_FAILURE() << p;
}

juce::Component* findWindow (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible() && c->getName() == title
                                                && (dynamic_cast<juce::DocumentWindow*> (c) != nullptr
                                                    || dynamic_cast<juce::AlertWindow*> (c) != nullptr))
            return c;
    return nullptr;
}

void closeOurWindows()
{
    for (int round = 0; round < 20; ++round)
    {
        juce::Component* open = nullptr;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0 && open == nullptr;)
            if (auto* c = desktop.getComponent (i); c->isVisible() && (dynamic_cast<juce::DocumentWindow*> (c) != nullptr
                                                                       || dynamic_cast<juce::AlertWindow*> (c) != nullptr))
                open = c;
        if (open == nullptr)
            return;
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (open))
            alert->exitModalState (0);
        else
            static_cast<juce::DocumentWindow*> (open)->closeButtonPressed();
        TestSupport::deliverPostedCalls(); // an answer may open the next window

    }
    ADD_FAILURE() << "windows stay open";
}

bool keepingScreenshots()
{
    return juce::SystemStats::getEnvironmentVariable ("MORVEX_SCREENSHOT_DIR", {}).isNotEmpty();
}

// The whole screen as it is now, kept under MORVEX_SCREENSHOT_DIR.
void keepScreen (const juce::String& file)
{
    if (! keepingScreenshots())
        return;
    X11TestTools::Connection x;
    if (! x.isOpen())
        return;
    const auto screen = TestSupport::photographScreen (x);
    if (screen.isValid())
        EditorTest::keepScreenshot (screen, file);
}

// The processor and editor that open the device menu's windows, as for a user connected to a unit.
struct OpenEditor
{
    OpenEditor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
        processor = std::make_unique<KOV::PluginProcessor>();
        editor.reset (dynamic_cast<WrappedMorvaEditor*> (processor->createEditorIfNeeded()));
        auto root = processor->apvts.state;
        root.setProperty (StateIds::DEVICE_IP, "192.168.100.200", nullptr);
        root.setProperty (StateIds::SERIAL, "MVX0012345", nullptr);
    }

    ~OpenEditor()
    {
        closeOurWindows();
        editor.reset();
        processor.reset();
    }

    MorvaEditor& panel() { return editor->getFrontPanel(); }
    Gui::DeviceMenu& menu() { return panel().getDeviceMenu(); }

    std::unique_ptr<KOV::PluginProcessor> processor;
    std::unique_ptr<WrappedMorvaEditor> editor;
};

void ask (const juce::String& title, const juce::String& message, const juce::String& ok, const juce::String& cancel)
{
    InfoWindowQuestions().ask ({ title, message, ok, cancel }, [] (auto) {});
}

void tell (const juce::String& title, const juce::String& message)
{
    InfoWindowQuestions().tell (title, message);
}

struct WindowCase
{
    const char* file;
    const char* title;
    std::function<void (OpenEditor&)> open;
};

// Every window of ours, each with the longest texts it shows in use.
const std::vector<WindowCase>& windowCases()
{
    static const std::vector<WindowCase> cases {
        { "discard-settings", "Discard current settings?", [] (OpenEditor&) {
              ask ("Discard current settings?",
                   KOV::DeviceConnection::discardSettingsMessage ("MVX0012345", "MVX0099999", "192.168.100.200"),
                   "Connect anyway", "Cancel"); } },
        { "device-unavailable", "Device unavailable", [] (OpenEditor& e) {
              e.processor->apvts.state.setProperty (StateIds::ARBITRATION_REASON,
                                                    KOV::DeviceConnection::savedDeviceMissingReason ("MVX0012345"), nullptr); } },
        { "ip-address", "IP Address", [] (OpenEditor& e) { e.menu().handleMenuResult (Gui::DeviceMenu::showIpItem); } },
        { "invalid-ip", "Invalid IP", [] (OpenEditor& e) { e.menu().applyManualIp ("1.2.3"); } },
        { "identify", "Identify Device", [] (OpenEditor& e) { e.menu().handleMenuResult (Gui::DeviceMenu::identifyItem); } },
        { "about", "About Us", [] (OpenEditor& e) { e.menu().handleMenuResult (Gui::DeviceMenu::aboutItem); } },
        { "address-entry", "Set IP Address", [] (OpenEditor& e) { e.menu().handleMenuResult (Gui::DeviceMenu::manualIpItem); } },
        { "update-offer", "Plug-In update available", [] (OpenEditor&) {
              ask ("Plug-In update available",
                   "Version 2.10.0 is available " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
                       + " you have 2.2.0. Download it now?",
                   "Download", "Cancel"); } },
        { "update-latest", "Software Update", [] (OpenEditor&) { tell ("Software Update", "you are on the latest version"); } },
        { "update-failed", "Update check failed", [] (OpenEditor&) {
              tell ("Update check failed", "Could not read the current version from " + UpdateTarget::domain() + "."); } },
        { "update-unreachable", "Server is unavailable", [] (OpenEditor&) {
              tell ("Server is unavailable", "Please check your internet connection"); } },
        { "preset-not-saved", "Preset not saved", [] (OpenEditor& e) {
              // A user's documents folder deep down a long name, and a folder where the preset's file should go.
              const auto documents = juce::File::createTempFile ("documents")
                                         .getChildFile ("home/alexandra.konstantinopoulou-wright/Documents");
              const auto before = Service::PresetManager::setDocumentsFolderForTesting (documents);
              {
                  Service::PresetManager presets (e.processor->apvts, "Kovarin Audio", "MORVEX",
                                                  std::make_shared<InfoWindowQuestions>());
                  documents.getChildFile ("Kovarin Audio/MORVEX/Presets/Live Set.fxb/keep").create();
                  presets.savePreset ("Live Set");
              }
              Service::PresetManager::setDocumentsFolderForTesting (before);
              documents.getParentDirectory().getParentDirectory().getParentDirectory().deleteRecursively(); } },
        { "preset-not-deleted", "Preset not deleted", [] (OpenEditor& e) {
              // The same deep folder, and a folder where the current preset's file was.
              const auto documents = juce::File::createTempFile ("documents")
                                         .getChildFile ("home/alexandra.konstantinopoulou-wright/Documents");
              const auto before = Service::PresetManager::setDocumentsFolderForTesting (documents);
              {
                  Service::PresetManager presets (e.processor->apvts, "Kovarin Audio", "MORVEX",
                                                  std::make_shared<InfoWindowQuestions>());
                  presets.savePreset ("Live Set");
                  const auto file = presets.getPresetFile ("Live Set");
                  file.deleteFile();
                  file.getChildFile ("keep").create();
                  presets.deletePreset ("Live Set");
              }
              Service::PresetManager::setDocumentsFolderForTesting (before);
              documents.getParentDirectory().getParentDirectory().getParentDirectory().deleteRecursively(); } },
        { "preset-no-longer-current", "Preset not deleted", [] (OpenEditor& e) {
              Service::PresetManager presets (e.processor->apvts, "Kovarin Audio", "MORVEX",
                                              std::make_shared<InfoWindowQuestions>());
              presets.deletePreset ("Live Set/Drums and Bass"); } },
    };
    return cases;
}
} // namespace

// The windows are top-level windows of their own: the editor's scale does not reach them, and the texts are laid
// out in the desktop's logical pixels, so the same check holds at every display scale. They are opened from an
// editor at its smallest size and at its design size, and once more at twice the desktop scale.
TEST (WindowTexts, EveryWindowShowsItsTextsWhole)
{
    struct Pass
    {
        const char* name;
        juce::Point<int> editorSize;
        float desktopScale;
    };
    const struct RestoreDesktopScale
    {
        ~RestoreDesktopScale() { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
    } restore;
    const auto design = EditorSizeLimits::sizeForScale (1.0);
    const juce::Point<int> smallest { EditorSettings::minimumWidth, EditorSettings::minimumHeight };
    for (const auto& pass : { Pass { "smallest", smallest, 1.0f }, Pass { "default", design, 1.0f },
                              Pass { "desktop-2x", design, 2.0f } })
    {
        SCOPED_TRACE (pass.name);
        juce::Desktop::getInstance().setGlobalScaleFactor (pass.desktopScale);
        OpenEditor e;
        ASSERT_NE (e.editor, nullptr);
        e.editor->setSize (pass.editorSize.x, pass.editorSize.y);
        TestSupport::deliverPostedCalls();
        closeOurWindows(); // whatever the editor's start opened

        for (const auto& c : windowCases())
        {
            SCOPED_TRACE (c.title);
            c.open (e);
            juce::Component* window = nullptr;
            ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return (window = findWindow (c.title)) != nullptr; }, 5000))
                << "the window did not open";

            expectTextsWhole (*window);

            if (keepingScreenshots())
            {
                TestSupport::pumpMessages (200); // painted on the screen
                const juce::String name = juce::String (c.file) + "-" + pass.name;
                auto* document = dynamic_cast<juce::DocumentWindow*> (window);
                auto& content = document != nullptr ? *document->getContentComponent() : *window;
                EditorTest::keepScreenshot (content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f), name + ".png");
                keepScreen (name + "-screen.png");
            }
            closeOurWindows();
        }
    }
}

// A message longer than the design's six lines, in one paragraph or in several, makes its window taller rather
// than losing its end; a short one keeps the design's 340 x 200.
TEST (WindowTexts, AMessageLongerThanSixLinesGrowsItsWindow)
{
    juce::String paragraph;
    for (int i = 1; i <= 12; ++i)
        paragraph << "Sentence number " << i << " of a long notice. ";
    struct Case
    {
        juce::String message;
        bool taller;
    };
    for (const auto& c : { Case { "Please check your internet connection", false }, Case { paragraph, true },
                           Case { paragraph + "\n\n" + paragraph, true } })
    {
        SCOPED_TRACE (c.message.toStdString());
        juce::Component::SafePointer<InfoWindow> window = new InfoWindow ("Notice", c.message);
        auto* content = window->getContentComponent();
        EXPECT_EQ (content->getWidth(), 340);
        if (c.taller)
            EXPECT_GT (content->getHeight(), 200);
        else
            EXPECT_EQ (content->getHeight(), 200);
        expectTextsWhole (*window);
        window->closeButtonPressed();
        EXPECT_EQ (window, nullptr);
    }
}

// A message taller than the screen has room for: its window, with a window manager's frame and title bar, stays on
// its display, the buttons stay below the message, and the whole message can be read by scrolling it with the
// mouse wheel in its area.
TEST (WindowTexts, AMessageTallerThanTheScreenScrollsWithinItsWindowOnTheDisplay)
{
    juce::String message;
    for (int i = 1; i <= 400; ++i)
        message << "Sentence number " << i << " of a very long notice. ";
    message << "The last words.";
    juce::Component::SafePointer<InfoWindow> window = new InfoWindow ("Notice", message, "OK", "Cancel", [] (bool) {});
    auto* content = dynamic_cast<InfoWindowContent*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);

    // The window with its frame (as the window manager tells it, else room for a usual title bar above it).
    X11TestTools::Connection x;
    ASSERT_TRUE (x.isOpen());
    const auto id = (X11TestTools::WindowId) window->getWindowHandle();
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return x.isViewable (id); }, 5000));
    TestSupport::pumpMessages (200);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds());
    ASSERT_NE (display, nullptr);
    const auto told = peer->getFrameSizeIfPresent();
    const auto frame = told && told->getTop() > 0 ? *told : juce::BorderSize<int> (30, 0, 0, 0);
    const auto framed = frame.addedTo (window->getScreenBounds());
    EXPECT_TRUE (display->userArea.contains (framed)) << framed.toString() << " on " << display->userArea.toString();
    EXPECT_EQ (content->getWidth(), 340);
    EXPECT_GT (content->getHeight(), display->userArea.getHeight() / 2) << "the window does not use the display";

    // The message's view and its scroll bar lie above the buttons, inside the window; the scroll bar beside the text.
    auto& view = content->getMessageView();
    const auto area = content->getMessageArea();
    EXPECT_TRUE (content->getLocalBounds().contains (view.getBounds())) << view.getBounds().toString();
    ASSERT_TRUE (view.getVerticalScrollBar().isVisible()) << "a message that does not fit cannot be scrolled";
    const auto bar = content->getLocalArea (&view, view.getVerticalScrollBar().getBounds());
    EXPECT_FALSE (bar.intersects (area)) << "the scroll bar lies over the text";
    for (auto* name : { "ok", "abort" })
    {
        auto* button = WindowTestHelpers::findButton (*content, name);
        ASSERT_NE (button, nullptr);
        EXPECT_GE (button->getY(), view.getBottom()) << name;
        EXPECT_TRUE (content->getLocalBounds().contains (button->getBounds())) << name;
    }

    // Every character is laid out, none squeezed, inside the area's width; the lines out of the area are hidden.
    const auto layoutNow = [&] { return content->getMessageLayout(); };
    {
        auto layout = layoutNow();
        juce::String placed;
        for (int i = 0; i < layout.getNumGlyphs(); ++i)
            if (! layout.getGlyph (i).isWhitespace())
                placed += juce::String::charToString (layout.getGlyph (i).getCharacter());
        EXPECT_EQ (placed, visibleCharacters (message));
        const auto box = layout.getBoundingBox (0, -1, false);
        EXPECT_GE (box.getX(), (float) area.getX() - 0.5f);
        EXPECT_LE (box.getRight(), (float) area.getRight() + 0.5f);
        EXPECT_GT (box.getHeight(), (float) area.getHeight());
    }

    // The first and the last glyph, each shown whole in the area or not at all.
    const auto showing = [&] (int glyph)
    {
        auto layout = layoutNow();
        const auto index = glyph >= 0 ? glyph : layout.getNumGlyphs() + glyph;
        return area.toFloat().expanded (0.5f).contains (layout.getGlyph (index).getBounds());
    };
    EXPECT_TRUE (showing (0)) << "the message does not start at the top of its area";
    EXPECT_FALSE (showing (-1));

    if (keepingScreenshots())
    {
        EditorTest::keepScreenshot (EditorTest::snapshot (*content), "tall-message-start.png");
        keepScreen ("tall-message-start-screen.png");
    }

    // The user turns the mouse wheel over the text until its end shows.
    const auto over = window->getLocalPoint (content, area.getCentre()).toFloat();
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -1.0f;
    for (int turn = 0; turn < 400 && ! showing (-1); ++turn)
    {
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, over, juce::Time::currentTimeMillis(),
                                wheel);
        TestSupport::pumpMessages (1);
    }
    EXPECT_TRUE (showing (-1)) << "the end of the message cannot be scrolled into view";
    EXPECT_FALSE (showing (0));

    if (keepingScreenshots())
    {
        TestSupport::pumpMessages (200);
        EditorTest::keepScreenshot (EditorTest::snapshot (*content), "tall-message-end.png");
        keepScreen ("tall-message-end-screen.png");
    }
    window->closeButtonPressed();
    EXPECT_EQ (window, nullptr);
}
