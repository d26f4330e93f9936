#pragma once

#include "core/ControlPath.h"
#include "plugin/PluginProcessor.h"
#include "gui/AboutUs.h"
#include "gui/DeviceMenu.h"
#include "gui/InfoWindow.h"
#include "gui/MorvaEditor.h"
#include "gui/PresetPanel.h"
#include "state/StateIds.h"
#include "support/JuceTestEnvironment.h"
#include "support/X11TestTools.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace DeviceMenuTest
{
constexpr int httpPort = 18080; // every simulated unit serves its pages here

// An outlet whose control values are recorded instead of being sent.
class RecordingOutlet : public KOV::ControlOutlet
{
public:
    struct Sent
    {
        juce::String id;
        float value;
        juce::String ip;
    };

    std::vector<Sent> sent()
    {
        const std::lock_guard<std::mutex> lock (sentLock);
        return values;
    }

    void clearSent()
    {
        const std::lock_guard<std::mutex> lock (sentLock);
        values.clear();
    }

    void queueForDevice (const juce::String& id, float value, const juce::String& ip, int) override
    {
        const std::lock_guard<std::mutex> lock (sentLock);
        values.push_back ({ id, value, ip });
    }

    juce::int64 echoClockMs() const override { return (juce::int64) juce::Time::getMillisecondCounter(); }

private:
    std::mutex sentLock;
    std::vector<Sent> values;
};

// "ShowIP=1 ... Change Device[10.0.0.1=7] ...": submenus in brackets, items as text=id, a disabled item with "!".
inline juce::String describe (const juce::PopupMenu& menu)
{
    juce::StringArray parts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        const juce::String flags = juce::String (item.isEnabled ? "" : "!") + (item.isTicked ? "*" : "");
        if (item.isSeparator)
            parts.add ("|");
        else if (item.subMenu != nullptr)
            parts.add (flags + item.text + "[" + describe (*item.subMenu) + "]");
        else
            parts.add (flags + item.text + "=" + juce::String (item.itemID));
    }
    return parts.joinIntoString (" ");
}

template <typename Type>
Type* findOnDesktop (const std::function<bool (Type&)>& matches = {})
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = dynamic_cast<Type*> (desktop.getComponent (i)); c != nullptr && c->isVisible() && (! matches || matches (*c)))
            return c;
    return nullptr;
}

// Gives the window the input focus, as a click on it would: a menu stays open only while one of the program's
// windows has it, and a focus event that reaches a window behind an open menu closes the menu (so the event is
// let in before any menu opens).
// Right after a window of ours has gone, the focus may still rest on the window manager's frame of it, which the
// manager is about to destroy. The framework's focus checks walk up from the focus window with XQueryTree, and a
// frame destroyed in between is an X error, which ends a program without an X error handler (as this one, and
// as some hosts): the focus is moved only once it rests on no window, the root or one of ours.
inline bool focus (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    X11TestTools::Connection x;
    if (x.isOpen())
    {
        const auto stays = [&x]
        {
            const auto focused = x.focusWindow();
            if (focused == 0 || focused == 1 || focused == x.rootWindow())
                return true;
            for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
                if ((X11TestTools::WindowId) juce::ComponentPeer::getPeer (i)->getNativeHandle() == focused)
                    return true;
            return false;
        };
        TestSupport::runMessageLoopUntil (stays, 3000);
    }
    peer->grabFocus();
    const bool focused = TestSupport::runMessageLoopUntil ([peer] { return peer->isFocused(); }, 3000);
    TestSupport::pumpMessages (150);
    return focused;
}

// The open popup menu (a menu runs modally), or null.
inline juce::Component* openPopup()
{
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    return modal != nullptr && modal->isOnDesktop() && modal->isVisible() ? modal : nullptr;
}

inline InfoWindow* findInfoWindow (const juce::String& title)
{
    return findOnDesktop<InfoWindow> ([&] (InfoWindow& w) { return w.getName() == title; });
}

inline int countInfoWindows()
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<InfoWindow*> (desktop.getComponent (i)) != nullptr)
            ++n;
    return n;
}

// Closes every message, about and address window left open.
inline void closeAllWindows()
{
    juce::PopupMenu::dismissAllActiveMenus();
    for (int round = 0; round < 10; ++round)
    {
        bool any = false;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            auto* c = desktop.getComponent (i);
            if (auto* w = dynamic_cast<InfoWindow*> (c))
            {
                w->closeButtonPressed();
                any = true;
                break;
            }
            if (auto* a = dynamic_cast<AboutUs*> (c))
            {
                a->closeButtonPressed();
                any = true;
                break;
            }
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (c))
            {
                alert->exitModalState (0);
                any = true;
                break;
            }
        }
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        TestSupport::pumpMessages (30);
        if (! any)
            return;
    }
}

inline juce::TextButton* findTextButton (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* found = findTextButton (*child, text))
            return found;
    }
    return nullptr;
}

// Presses on a component's centre through its window's peer, as the mouse would. The window may go (or get a
// new peer) between the events, as it does when the press closes it. rightAfterRelease runs before any message
// is delivered after the release: a menu the click opened is open then (the press's own focus event, when it
// comes, closes it again on a bare X server).
inline void clickThroughPeer (juce::Component& target, const std::function<void()>& rightAfterRelease = {})
{
    juce::Component::SafePointer<juce::Component> top (target.getTopLevelComponent());
    const auto at = top->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    const auto send = [&] (juce::ModifierKeys mods)
    {
        auto* peer = top != nullptr ? top->getPeer() : nullptr;
        if (peer == nullptr)
            return false;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
        return true;
    };

    if (! send ({}))
        return;
    TestSupport::pumpMessages (20);
    if (! send (juce::ModifierKeys::leftButtonModifier))
        return;
    TestSupport::pumpMessages (20);
    if (! send ({}))
        return;
    if (rightAfterRelease)
        rightAfterRelease();
    TestSupport::pumpMessages (20);
}

// A message-thread timer's ticks: the longest time between two of them tells how long the thread was held.
struct TickLog : juce::Timer
{
    TickLog() { startTimer (20); }
    ~TickLog() override { stopTimer(); }
    void timerCallback() override { ticks.push_back (juce::Time::getMillisecondCounterHiRes()); }

    // From the time from (a getMillisecondCounterHiRes reading) until now.
    double longestGapMs (double from) const
    {
        double gap = 0, last = from;
        for (auto t : ticks)
            if (t >= from)
                gap = std::max (gap, t - std::exchange (last, t));
        return std::max (gap, juce::Time::getMillisecondCounterHiRes() - last);
    }

    std::vector<double> ticks;
};

// A device-list entry as discovery writes it.
inline void setDeviceList (juce::ValueTree root, const std::vector<std::pair<juce::String, juce::String>>& devices)
{
    auto list = root.getChildWithName (StateIds::DEVICE_IP_LIST);
    if (! list.isValid())
    {
        list = juce::ValueTree (StateIds::DEVICE_IP_LIST);
        root.appendChild (list, nullptr);
    }
    list.removeAllChildren (nullptr);
    for (const auto& [ip, serial] : devices)
    {
        juce::ValueTree entry (StateIds::DEVICE_IP);
        entry.setProperty (StateIds::DEVICE_IP, ip, nullptr);
        entry.setProperty (StateIds::SERIAL, serial, nullptr);
        list.appendChild (entry, nullptr);
    }
}

inline void keepScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("MORVEX_SCREENSHOT_DIR", {});
    if (folder.isEmpty())
        return;
    juce::File (folder).createDirectory();
    const auto file = juce::File (folder).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// The editor with an open popup (drop-down or menu) drawn where the screen shows it.
inline juce::Image snapshotWithPopup (juce::Component& editor, juce::Component* popup)
{
    auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    if (popup != nullptr)
    {
        const auto shot = popup->createComponentSnapshot (popup->getLocalBounds(), true, 1.0f);
        const auto at = popup->getScreenPosition() - editor.getScreenPosition();
        juce::Graphics g (image);
        g.drawImageAt (shot, at.x, at.y);
    }
    return image;
}
} // namespace DeviceMenuTest
