/*
 * Serial, address and questioned serial are read and written under one mutex, so get() and set()
 * see or change serial and address together; declined is atomic and changed by setDeclined without
 * the lock.
 */
#include "core/HeldDevice.h"

namespace KOV
{
HeldDevice::Device HeldDevice::get() const
{
    const std::lock_guard<std::mutex> l (lock);
    return { serial, ip };
}

juce::String HeldDevice::getSerial() const
{
    const std::lock_guard<std::mutex> l (lock);
    return serial;
}

void HeldDevice::set (const juce::String& newSerial, const juce::String& newIp)
{
    const std::lock_guard<std::mutex> l (lock);
    serial = newSerial;
    ip = newIp;
}

void HeldDevice::setSerial (const juce::String& newSerial)
{
    const std::lock_guard<std::mutex> l (lock);
    serial = newSerial;
}

void HeldDevice::setIp (const juce::String& newIp)
{
    const std::lock_guard<std::mutex> l (lock);
    ip = newIp;
}

void HeldDevice::holdSerialIfNone (const juce::String& newSerial)
{
    const std::lock_guard<std::mutex> l (lock);
    // A held serial is kept, and an empty one is never taken.
    if (serial.isEmpty() && newSerial.isNotEmpty())
        serial = newSerial;
}

void HeldDevice::setQuestioned (const juce::String& s)
{
    const std::lock_guard<std::mutex> l (lock);
    questionedSerial = s;
}

void HeldDevice::setDeclined (bool d)
{
    declined = d;
}

bool HeldDevice::isDeclined (const juce::String& s) const
{
    // Reading declined first spares callers the mutex while nothing is declined.
    if (! declined)
        return false;
    const std::lock_guard<std::mutex> l (lock);
    return questionedSerial == s;
}

void HeldDevice::liftDeclineOf (const juce::String& s)
{
    const std::lock_guard<std::mutex> l (lock);
    // The decline is lifted, and the questioned serial cleared with it, only for the device it was
    // about.
    if (questionedSerial == s)
    {
        declined = false;
        questionedSerial = {};
    }
}

juce::String HeldDevice::getQuestionedSerial() const
{
    const std::lock_guard<std::mutex> l (lock);
    return questionedSerial;
}
} // namespace KOV
