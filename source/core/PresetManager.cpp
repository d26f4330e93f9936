#include "core/PresetManager.h"

#include "core/HostStateSnapshot.h"
#include "state/ParamValue.h"
#include "state/StateIds.h"
#include "state/StateProperties.h"
#include "platform/Platform.h"

#include <algorithm>
#include <utility>

namespace Service
{
namespace
{
juce::File& documentsFolderOverride()
{
    static juce::File folder;
    return folder;
}

juce::File documentsFolder()
{
    const auto& overridden = documentsFolderOverride();
    return overridden != juce::File() ? overridden : Platform::getUserDocumentsFolder();
}

bool isNonAutomatableParam (const juce::ValueTree& child, juce::AudioProcessorValueTreeState& apvts)
{
    if (! child.hasType ("PARAM"))
        return false;
    auto* param = apvts.getParameter (child.getProperty ("id").toString());
    return param != nullptr && ! param->isAutomatable();
}
} // namespace

juce::File PresetManager::setDocumentsFolderForTesting (const juce::File& folder)
{
    return std::exchange (documentsFolderOverride(), folder);
}

const juce::Array<juce::Identifier>& PresetManager::runtimePropertyIds()
{
    return StateProperties::presetRuntimeIds();
}

const juce::Array<juce::Identifier>& PresetManager::runtimeChildTypes()
{
    return StateProperties::runtimeChildTypes();
}

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& s, const juce::String& companyFolder,
                              const juce::String& productFolder, std::shared_ptr<KOV::UserQuestions> u,
                              KOV::HostStateSnapshot* saved)
    : apvts (s), user (std::move (u)), savedState (saved)
{
    // Without a documents folder the manager stays inert rather than writing below the file-system root.
    const auto documents = documentsFolder();
    if (documents != juce::File())
        presetsDir = documents.getChildFile (companyFolder).getChildFile (productFolder).getChildFile ("Presets");

    if (presetsDir != juce::File() && ! presetsDir.exists())
        presetsDir.createDirectory();

    apvts.state.addListener (this);
    presetName.referTo (apvts.state.getPropertyAsValue (presetNameKey, nullptr));
}

PresetManager::~PresetManager()
{
    apvts.state.removeListener (this);
}

bool PresetManager::isSafePresetName (const juce::String& name)
{
    if (name.isEmpty() || name.containsChar ('\\') || juce::File::isAbsolutePath (name))
        return false;

    for (const auto& segment : juce::StringArray::fromTokens (name, "/", {}))
        if (segment.isEmpty() || segment == "." || segment == "..")
            return false;

    return true;
}

juce::File PresetManager::getPresetFile (const juce::String& name) const
{
    if (presetsDir == juce::File() || ! isSafePresetName (name))
        return {};

    const auto file = presetsDir.getChildFile (name + "." + extension);
    return file.isAChildOf (presetsDir) ? file : juce::File();
}

juce::Result PresetManager::savePreset (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! isSafePresetName (name))
        return juce::Result::fail ("not a preset name");

    // The file carries its own name; the live state takes it only once the file is there.
    auto copy = apvts.copyState();
    stripRuntimeState (copy, apvts);
    copy.setProperty (presetNameKey, name, nullptr);

    const auto file = getPresetFile (name);
    auto result = file == juce::File() ? juce::Result::fail ("there is no presets folder")
                                       : file.getParentDirectory().createDirectory();
    if (result.wasOk())
    {
        const auto xml = copy.createXml();
        result = xml != nullptr ? writePresetFile (*xml, file) : juce::Result::fail ("the state could not be written as XML");
    }

    if (result.failed())
    {
        if (user != nullptr)
            user->tell ("Preset not saved", "The preset \"" + name + "\" could not be saved in "
                                                + presetsDir.getFullPathName() + ": " + result.getErrorMessage() + ".");
        return result;
    }

    presetName = name;
    return result;
}

juce::Result PresetManager::writePresetFile (const juce::XmlElement& xml, const juce::File& file)
{
    // As the framework writes a file (beside it first, then moved over it, so a failed save leaves an older
    // preset whole), but keeping the reason of a failure for the user.
    juce::TemporaryFile temp (file);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return out.getStatus();
        xml.writeTo (out);
        out.flush();
        if (out.getStatus().failed())
            return out.getStatus();
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("the file could not be replaced");
    return juce::Result::ok();
}

juce::Result PresetManager::deletePreset (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The name to delete is the one the user saw; a device change may have ended it as current since.
    auto result = name != presetName.toString() ? juce::Result::fail ("it is no longer the current preset. Choose it "
                                                                      "in the list again to delete it")
                                                : removePresetFile (name);
    if (result.wasOk())
    {
        presetName = juce::String();
        return result;
    }

    if (user != nullptr)
        user->tell ("Preset not deleted", "The preset \"" + name + "\" was not deleted: " + result.getErrorMessage() + ".");
    return result;
}

juce::Result PresetManager::removePresetFile (const juce::String& name) const
{
    const auto file = getPresetFile (name);
    if (file == juce::File())
        return juce::Result::fail ("it is not a preset in " + presetsDir.getFullPathName());
    if (! file.exists())
        return juce::Result::fail ("its file " + file.getFullPathName() + " is no longer there");
    if (! file.existsAsFile())
        return juce::Result::fail (file.getFullPathName() + " is a folder, not a preset file");

    const auto removed = Platform::removeFile (file);
    if (removed.failed())
        return juce::Result::fail ("the system refused to remove " + file.getFullPathName() + " (" + removed.getErrorMessage() + ")");
    return removed;
}

void PresetManager::loadPreset (const juce::String& name)
{
    if (! isSafePresetName (name))
        return;

    const auto file = getPresetFile (name);
    if (! file.existsAsFile())
        return;

    // A preset file may come from anywhere: the framework's XML reader steps past the end of text that is
    // not UTF-8, and loops for good on a processing instruction inside an element, so only UTF-8 (or text
    // marked as UTF-16, which is converted whole) without such an instruction gets there.
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return;
    const auto* raw = static_cast<const juce::uint8*> (bytes.getData());
    const bool utf16 = bytes.getSize() >= 2
                       && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (raw)
                           || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (raw));
    if (! utf16 && ! Platform::isValidUtf8 (raw, bytes.getSize()))
        return;

    const auto text = juce::String::createStringFromData (raw, (int) bytes.getSize());
    if (Platform::hasInnerProcessingInstruction (text))
        return;

    // Parsed from the text so that references in the file cannot pull in other files.
    juce::XmlDocument document (text);
    juce::ValueTree loaded;
    if (auto xml = document.getDocumentElement())
    {
        removeTextElementsRecursively (*xml);
        loaded = juce::ValueTree::fromXml (*xml);
    }

    const auto current = apvts.state;
    if (! loaded.isValid() || loaded.getType() != current.getType())
        return;

    auto newState = loaded.createCopy();

    for (const auto& id : runtimePropertyIds())
    {
        if (current.hasProperty (id))
            newState.setProperty (id, current.getProperty (id), nullptr);
        else
            newState.removeProperty (id, nullptr);
    }

    for (const auto& type : runtimeChildTypes())
        if (auto child = newState.getChildWithName (type); child.isValid())
            newState.removeChild (child, nullptr);

    removeManualOverrideChildren (newState);
    removeValuesThatAreNoNumber (newState);
    keepNonAutomatableParams (newState, current, apvts);
    addMissingParams (newState, apvts);

    if (const auto list = current.getChildWithName (StateIds::DEVICE_IP_LIST); list.isValid())
        newState.appendChild (list.createCopy(), nullptr);

    // The tree, then each parameter, then the name: a host's save meanwhile holds the state before the load.
    const KOV::HostStateSnapshot::ScopedChange change (savedState);
    apvts.replaceState (newState);
    presetName = name;
}

juce::StringArray PresetManager::getAllPresets() const
{
    juce::StringArray names;
    if (! presetsDir.isDirectory())
        return names;

    for (const auto& file : presetsDir.findChildFiles (juce::File::findFiles, true, "*." + extension,
                                                       juce::File::FollowSymlinks::noCycles))
    {
        const auto name = file.getRelativePathFrom (presetsDir)
                              .replaceCharacter (juce::File::getSeparatorChar(), '/')
                              .dropLastCharacters (extension.length() + 1);

        // A file whose name could not be loaded back (a literal backslash, a bare ".fxb") is not offered.
        if (isSafePresetName (name))
            names.add (name);
    }

    names.sortNatural();
    return names;
}

void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only the root's device address counts; the device list's entries carry the same identifier.
    if (property != StateIds::DEVICE_IP || tree != apvts.state)
        return;

    apvts.state.setProperty (presetNameKey, juce::String(), nullptr);
    presetName = juce::String();
}

void PresetManager::valueTreeRedirected (juce::ValueTree&)
{
    presetName.referTo (apvts.state.getPropertyAsValue (presetNameKey, nullptr));
}

void PresetManager::stripRuntimeState (juce::ValueTree& state, juce::AudioProcessorValueTreeState& apvts)
{
    for (const auto& type : runtimeChildTypes())
        if (auto child = state.getChildWithName (type); child.isValid())
            state.removeChild (child, nullptr);

    for (const auto& id : runtimePropertyIds())
        state.removeProperty (id, nullptr);

    removeManualOverrideChildren (state);
    removeNonAutomatableParams (state, apvts);
}

void PresetManager::removeManualOverrideChildren (juce::ValueTree& tree)
{
    for (auto child : tree)
        if (auto flag = child.getChildWithName (StateIds::MANUAL_OVERRIDE); flag.isValid())
            child.removeChild (flag, nullptr);
}

void PresetManager::removeNonAutomatableParams (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& apvts)
{
    juce::Array<juce::ValueTree> doomed;
    for (const auto& child : tree)
        if (isNonAutomatableParam (child, apvts))
            doomed.add (child);

    for (auto& child : doomed)
        tree.removeChild (child, nullptr);
}

void PresetManager::keepNonAutomatableParams (juce::ValueTree& newState, const juce::ValueTree& currentState,
                                              juce::AudioProcessorValueTreeState& apvts)
{
    for (const auto& child : currentState)
    {
        if (! isNonAutomatableParam (child, apvts))
            continue;

        const auto id = child.getProperty ("id");
        for (auto candidate : newState)
        {
            if (candidate.hasType ("PARAM") && candidate.getProperty ("id") == id)
            {
                newState.removeChild (candidate, nullptr);
                break;
            }
        }
        newState.appendChild (child.createCopy(), nullptr);
    }
}

void PresetManager::removeValuesThatAreNoNumber (juce::ValueTree& newState)
{
    // The framework would set the parameter to what such text reads as (NaN, or the end of its range), and the
    // device would get it: the node goes, so the parameter keeps its current value as host state does.
    juce::Array<juce::ValueTree> doomed;
    for (const auto& child : newState)
        if (child.hasType ("PARAM") && child.hasProperty ("value") && ! ParamValue::fromText (child["value"].toString()))
            doomed.add (child);

    for (auto& child : doomed)
        newState.removeChild (child, nullptr);
}

void PresetManager::addMissingParams (juce::ValueTree& newState, juce::AudioProcessorValueTreeState& apvts)
{
    // The framework would reset a parameter without a node to its default; the file just does not name it,
    // so it keeps its current value.
    for (auto* p : apvts.processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        auto* current = withId != nullptr ? apvts.getRawParameterValue (withId->paramID) : nullptr;
        if (current == nullptr)
            continue;

        const auto hasNode = std::any_of (newState.begin(), newState.end(), [withId] (const juce::ValueTree& c)
                                          { return c.hasType ("PARAM") && c.getProperty ("id").toString() == withId->paramID; });
        if (hasNode)
            continue;

        juce::ValueTree node ("PARAM");
        node.setProperty ("id", withId->paramID, nullptr);
        node.setProperty ("value", current->load(), nullptr);
        newState.appendChild (node, nullptr);
    }
}

void PresetManager::removeTextElementsRecursively (juce::XmlElement& element)
{
    for (auto* child = element.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->isTextElement())
            element.removeChildElement (child, true);
        else
            removeTextElementsRecursively (*child);
        child = next;
    }
}
} // namespace Service
