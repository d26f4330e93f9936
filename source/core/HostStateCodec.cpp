#include "core/HostStateCodec.h"
#include "platform/Platform.h"

#include "state/ParamValue.h"
#include "state/StateIds.h"
#include "state/StateProperties.h"

namespace KOV
{
const juce::Array<juce::Identifier>& HostStateCodec::getTransientPropertyIds()
{
    return StateProperties::transientIds();
}

void HostStateCodec::stripForSaving (juce::ValueTree& copy)
{
    for (const auto& type : StateProperties::runtimeChildTypes())
    {
        auto first = copy.getChildWithName (type);
        if (first.isValid())
            copy.removeChild (first, nullptr);
    }
    for (const auto& id : getTransientPropertyIds())
        copy.removeProperty (id, nullptr);
}

void HostStateCodec::encode (const juce::ValueTree& strippedCopy, juce::MemoryBlock& destData)
{
    if (auto xml = strippedCopy.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

std::unique_ptr<juce::XmlElement> HostStateCodec::decode (const void* data, int sizeInBytes, const juce::Identifier& rootType)
{
    // The block is whatever the host kept. The framework's XML reader steps past the end of text that is not
    // UTF-8 and loops for good on a processing instruction inside an element, so such a block is refused
    // before it gets there (its text follows a magic number and a size).
    if (data == nullptr || sizeInBytes < 0)
        return nullptr;
    if (sizeInBytes > 8)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        const auto* text = static_cast<const char*> (juce::addBytesToPointer (data, 8));
        const auto textBytes = juce::jlimit (0, sizeInBytes - 8, length);
        if (! Platform::isValidUtf8 (text, (size_t) textBytes)
            || Platform::hasInnerProcessingInstruction (juce::String::fromUTF8 (text, textBytes)))
            return nullptr;
    }

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (rootType.toString()))
        return nullptr;
    return xml;
}

HostStateCodec::SavedDevice HostStateCodec::savedDevice (const juce::XmlElement& xml)
{
    return { xml.getStringAttribute (StateIds::SERIAL.toString()), xml.getStringAttribute (StateIds::DEVICE_IP.toString()) };
}

HostStateCodec::RestoredValues HostStateCodec::restoredValues (const juce::XmlElement& xml,
                                                              juce::AudioProcessorValueTreeState& apvts)
{
    RestoredValues values;
    for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        if (id.isEmpty())
            continue;
        if (auto* param = apvts.getParameter (id))
        {
            // A value that is no number is no setting: the parameter keeps its own (a missing one reads as 0).
            const auto v = ParamValue::fromText (child->getStringAttribute ("value", "0"));
            if (! v)
                continue;
            const auto& range = param->getNormalisableRange();
            values.emplace_back (param, range.convertTo0to1 (range.snapToLegalValue (*v)));
        }
    }
    return values;
}

std::optional<HostStateCodec::DeviceSettingsFile> HostStateCodec::readDeviceSettings (const juce::ValueTree& root)
{
    const auto list = root.getChildWithName (StateIds::DEVICE_IP_LIST);
    if (! list.isValid() || list.getNumChildren() == 0)
        return std::nullopt;

    const auto path = root.getProperty (StateIds::APPDATA_PATH).toString();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return std::nullopt;

    juce::ValueTree doc ("KOVState");
    doc.appendChild (list.createCopy(), nullptr);
    doc.setProperty (StateIds::DEVICE_IP, root.getProperty (StateIds::DEVICE_IP), nullptr);
    doc.setProperty (StateIds::SERIAL, root.getProperty (StateIds::SERIAL).toString(), nullptr);

    return DeviceSettingsFile { juce::File (path), doc };
}

void HostStateCodec::write (const DeviceSettingsFile& file)
{
    const auto xml = file.content.createXml();
    // The framework writes a temporary file beside it and moves that over it: a reader never finds half a list,
    // and saves on several threads at once each leave a whole file.
    if (xml != nullptr && (file.folder.isDirectory() || file.folder.createDirectory().wasOk()))
        xml->writeTo (file.folder.getChildFile ("device_settings.xml"));
}
} // namespace KOV
