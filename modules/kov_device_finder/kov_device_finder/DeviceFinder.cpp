#include "core/StateIds.h"

namespace KOV
{
DeviceFinder::DeviceFinder (TcpIp* tcpToUse, Broadcast* broadcastToUse, juce::ValueTree& stateToUse)
    : tcp (tcpToUse), broadcast (broadcastToUse), state (stateToUse)
{
    state.addListener (this);
    dnameArray = juce::ValueTree (StateIds::DNAME_ARRAY);
    if (auto old = state.getChildWithName (StateIds::DNAME_ARRAY); old.isValid())
        state.removeChild (old, nullptr);
    state.appendChild (dnameArray, nullptr);
}

DeviceFinder::~DeviceFinder() { state.removeListener (this); }

juce::String DeviceFinder::GetSerialFromDevice (const juce::String&) { return "Error"; }
int DeviceFinder::CheckRightDevice() { return -2; }
int DeviceFinder::queryDevicePort (const juce::String&) { return -1; }
int DeviceFinder::isDeviceReachable() { return -1; }
int DeviceFinder::findDevice() { return -1; }
int DeviceFinder::searchWithBroadcast() { return -1; }
int DeviceFinder::tryStoredIp() { return -1; }
void DeviceFinder::publishProperty (const juce::Identifier&, const juce::var&) const {}
void DeviceFinder::appendChildToRoot (juce::ValueTree) const {}
void DeviceFinder::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) {}
void DeviceFinder::valueTreeRedirected (juce::ValueTree&) {}
} // namespace KOV
