#include "core/StateIds.h"

namespace KOV
{
Broadcast::Broadcast (const juce::String& name, juce::ValueTree& stateToUse)
    : state (&stateToUse), deviceName (name)
{
    deviceIpList = juce::ValueTree (StateIds::DEVICE_IP_LIST);
    state->addListener (this);
    for (int i = 0; i < 5; ++i)
        serialList.add ({});
    if (state->isValid())
        state->appendChild (deviceIpList, nullptr);
}

Broadcast::~Broadcast()
{
    state->removeListener (this);
    pool.removeAllJobs (true, poolWaitOnDestructionMs);
    masterReference.clear();
}

int Broadcast::broadcastToAllInterfaces() { return -1; }
int Broadcast::sendDiscovery (juce::uint32) { return -6; }

Broadcast::DeviceListSnapshot Broadcast::getDeviceListSnapshot() const
{
    const juce::ScopedLock sl (listLock);
    DeviceListSnapshot s;
    s.deviceCount = deviceCount;
    s.foundIp = foundIp;
    return s;
}

void Broadcast::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) {}
void Broadcast::valueTreeRedirected (juce::ValueTree&) {}

Broadcast::BroadcastJob::BroadcastJob (Broadcast& o, juce::uint32 t, Completion done)
    : juce::ThreadPoolJob ("Broadcast Task"), owner (o), target (t), onDone (std::move (done))
{
}

juce::ThreadPoolJob::JobStatus Broadcast::BroadcastJob::runJob() { return jobHasFinished; }
} // namespace KOV
