/*
 * Helpers for the connection tests. They put up a broadcast-capable veth pair in the sandbox once
 * and start device simulators with preset controls. They also build plug-in instances with the
 * editor in a chosen state, find and answer the "Discard current settings?" window by walking the
 * desktop's components, and pick out the control values a simulated device received in its "/knob"
 * requests.
 */
#include "support/ConnTestSupport.h"

#include "gui/InfoWindow.h"
#include "support/NetworkSandbox.h"

namespace ConnTest
{
// Because the result is a function-local static, the shell command runs once per process and every
// later call returns the cached result, including a failure.
bool ensureBroadcastInterface()
{
    // Extra device addresses as /32 so the sweep's targets stay few: the network's broadcast address and theirs.
    static const bool up = TestSupport::runInSandbox ("ip link add pn0 type veth peer name pn1"
                                                      " && ip addr add 10.77.1.1/24 brd + dev pn0"
                                                      " && ip addr add 10.77.1.2/32 dev pn0 && ip addr add 10.77.1.3/32 dev pn0"
                                                      " && ip link set pn0 up && ip link set pn1 up") == 0;
    return up;
}

std::unique_ptr<DeviceSim::DeviceSimulator> startDevice (const std::string& address, const std::string& serial,
                                                         int streamPort, int announceIntervalMs)
{
    DeviceSim::Config c;
    c.bindAddress = address;
    c.httpPort = httpPort;
    c.serial = serial;
    c.streamPort = streamPort;
    c.streamIntervalMs = 20;
    c.announceIntervalMs = announceIntervalMs;
    auto device = std::make_unique<DeviceSim::DeviceSimulator> (c);
    if (! device->start())
    {
        // A non-fatal gtest failure is recorded and null returned, so the caller must check the
        // pointer.
        ADD_FAILURE() << device->lastError();
        return nullptr;
    }
    // Controls 0 and 10 to 12 get their index's parity (0, 0, 1, 0); the rest get 20 plus the
    // index, so control 3 starts at 23.
    for (int i = 0; i < 13; ++i)
        device->setControl (i, (i == 0 || i >= 10) ? (i % 2) : 20.0 + i);
    return device;
}

Instance::Instance (bool keepEditorOpen) : Instance (keepEditorOpen ? Editor::keptOpen : Editor::openedOnce) {}

Instance::Instance (Editor editorState)
{
    ::setenv ("KOV_DEVICE_HTTP_PORT", juce::String (httpPort).toRawUTF8(), 1);
    // JUCE gives the next processor built this wrapper type, so this call must come before
    // make_unique.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    processor = std::make_unique<KOV::PluginProcessor>();
    if (editorState == Editor::never)
        return;
    // openedOnce deletes the editor at once, as a host opening and closing the window; keptOpen
    // keeps ownership in editor.
    editor.reset (processor->createEditorIfNeeded());
    if (editorState == Editor::openedOnce)
        editor.reset();
}

void Instance::openEditorOnce()
{
    editor.reset (processor->createEditorIfNeeded());
    editor.reset();
}

Instance::~Instance()
{
    // The editor goes first because it refers to its processor.
    editor.reset();
    processor.reset();
}

void Instance::set (const juce::String& id, float plain) const
{
    auto* p = processor->apvts.getParameter (id);
    // plain is in the parameter's own range; convertTo0to1 maps it to the normalised value that
    // setValueNotifyingHost takes.
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

namespace
{
InfoWindow* questionWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    // The window is matched by its name, and the first match on the desktop wins.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<InfoWindow*> (desktop.getComponent (i)); w != nullptr && w->getName() == "Discard current settings?")
            return w;
    return nullptr;
}

juce::TextButton* findButtonWithText (juce::Component& parent, const juce::String& text)
{
    // The search is depth-first: each child is tested, then its subtree, before the next sibling.
    for (auto* child : parent.getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* found = findButtonWithText (*child, text))
            return found;
    }
    return nullptr;
}
} // namespace

juce::Component* findQuestionWindow()
{
    return questionWindow();
}

bool answerQuestion (const juce::String& buttonText)
{
    auto* w = questionWindow();
    if (w == nullptr)
        return false;
    auto* button = findButtonWithText (*w, buttonText);
    if (button == nullptr)
        return false;
    button->triggerClick();
    // Pumping for 100 ms lets the click's effects on the message thread take hold before
    // returning.
    TestSupport::pumpMessages (100);
    return true;
}

std::vector<DeviceSim::ReceivedRequest> knobRequests (const DeviceSim::DeviceSimulator& device)
{
    std::vector<DeviceSim::ReceivedRequest> found;
    for (const auto& r : device.requests())
        if (r.path.rfind ("/knob", 0) == 0)
            found.push_back (r);
    return found;
}

std::vector<double> sentValues (const DeviceSim::DeviceSimulator& device, const std::string& id)
{
    std::vector<double> values;
    for (const auto& r : knobRequests (device))
        for (const auto& [key, value] : r.pairs)
            if (key == id)
                values.push_back (std::atof (value.c_str()));
    return values;
}

bool waitUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    return TestSupport::runMessageLoopUntil (predicate, timeoutMs);
}
} // namespace ConnTest
