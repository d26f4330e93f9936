#pragma once

#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "DeviceSimulator.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ConnTest
{
constexpr int httpPort = 18080;       // every simulated device serves its pages here
constexpr int waitMs = 40000;         // a reconnection cycle is 5 s plus its searches; the CI machine is slow
const juce::String broadcastNet = "10.77.1.1"; // our end of the test interface that broadcasts go out on

// Puts up the test interface pn0 (10.77.1.1/24) once, so that a broadcast sweep has an interface to go out on.
bool ensureBroadcastInterface();

std::unique_ptr<DeviceSim::DeviceSimulator> startDevice (const std::string& address, const std::string& serial,
                                                         int streamPort, int announceIntervalMs);

// One instance with its editor created (and kept open when asked).
struct Instance
{
    enum class Editor
    {
        openedOnce,
        keptOpen,
        never // until openEditorOnce()
    };

    explicit Instance (bool keepEditorOpen = false);
    explicit Instance (Editor editorState);
    ~Instance();

    // Creates the editor and deletes it again, as a host opening and closing the window.
    void openEditorOnce();

    juce::ValueTree root() const { return processor->apvts.state; }
    bool connected() const { return (bool) root()[StateIds::CONNECTION]; }
    // A sweep's answer alone sets CONNECTION already; connected to the device means its address and port too.
    bool connectedTo (const juce::String& ip) const
    {
        return connected() && deviceIp() == ip && (int) root()[StateIds::DEVICE_PORT] > 0;
    }
    juce::String deviceIp() const { return root()[StateIds::DEVICE_IP].toString(); }
    float value (const juce::String& id) const { return processor->apvts.getRawParameterValue (id)->load(); }
    void set (const juce::String& id, float plain) const;

    std::unique_ptr<KOV::PluginProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// The open "Discard current settings?" window, if any.
juce::Component* findQuestionWindow();
// Clicks the named button of the open question window. False when there is none.
bool answerQuestion (const juce::String& buttonText);

// The device's "/knob?" requests (it also records the "/dinfo" and "/info" of searches).
std::vector<DeviceSim::ReceivedRequest> knobRequests (const DeviceSim::DeviceSimulator& device);
// Values of control "id" in the device's "/knob?" requests, in request order.
std::vector<double> sentValues (const DeviceSim::DeviceSimulator& device, const std::string& id);
bool waitUntil (const std::function<bool()>& predicate, int timeoutMs = waitMs);
} // namespace ConnTest
