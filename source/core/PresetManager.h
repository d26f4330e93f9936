#pragma once

#include "core/UserQuestions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace KOV
{
class HostStateSnapshot;
}

namespace Service
{
// Saves the state tree as preset files, lists them, loads them back and deletes them. Whatever describes the
// current connection stays out of the files and survives a load, so a preset never changes the device.
// Everything here runs on the message thread.
class PresetManager : public juce::ValueTree::Listener
{
public:
    // A save that cannot be written is told to the user through `user` (nobody is told without one). A load is one
    // change for the host's saved state (savedState, when given, must outlive this object).
    PresetManager (juce::AudioProcessorValueTreeState& apvts, const juce::String& companyFolder,
                   const juce::String& productFolder, std::shared_ptr<KOV::UserQuestions> user = {},
                   KOV::HostStateSnapshot* savedState = nullptr);
    ~PresetManager() override;

    // Writes the state as the preset `name`; the current preset name becomes `name` only once the file is
    // written. A name that is not a preset name fails quietly; a file that cannot be written is told to the user
    // and the current name stays.
    juce::Result savePreset (const juce::String& name);
    void loadPreset (const juce::String& name);
    // Deletes the file of the preset `name`, which must be the current preset; the current name is then cleared.
    // A preset that is not current (any more), is not a preset file or cannot be deleted stays as it is, and the
    // user is told why (nobody is told without `user`).
    juce::Result deletePreset (const juce::String& name);
    juce::StringArray getAllPresets() const;

    // The file for a preset name ("Vocals/Soft" -> Vocals/Soft.fxb); an invalid file for an unsafe name.
    juce::File getPresetFile (const juce::String& name) const;

    // Names come from the user and from files: only relative "/"-separated paths that stay inside the
    // presets folder are accepted (no "..", ".", empty segment, backslash or absolute/home path).
    static bool isSafePresetName (const juce::String& name);

    static const juce::Array<juce::Identifier>& runtimePropertyIds();
    static const juce::Array<juce::Identifier>& runtimeChildTypes();

    // For tests only: managers built afterwards use this folder instead of the user's documents folder
    // (an invalid file restores the user's). Returns the folder it replaces.
    static juce::File setDocumentsFolderForTesting (const juce::File& folder);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

private:
    juce::AudioProcessorValueTreeState& apvts;
    const std::shared_ptr<KOV::UserQuestions> user;
    KOV::HostStateSnapshot* const savedState;

public:
    juce::Value presetName;
    juce::File presetsDir;
    const juce::String extension { "fxb" };

private:
    const juce::String presetNameKey { "presetName" };

    static juce::Result writePresetFile (const juce::XmlElement& xml, const juce::File& file);
    juce::Result removePresetFile (const juce::String& name) const;
    static void stripRuntimeState (juce::ValueTree& state, juce::AudioProcessorValueTreeState& apvts);
    static void removeManualOverrideChildren (juce::ValueTree& tree);
    static void removeNonAutomatableParams (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& apvts);
    static void keepNonAutomatableParams (juce::ValueTree& newState, const juce::ValueTree& currentState,
                                          juce::AudioProcessorValueTreeState& apvts);
    static void removeValuesThatAreNoNumber (juce::ValueTree& newState);
    static void addMissingParams (juce::ValueTree& newState, juce::AudioProcessorValueTreeState& apvts);
    static void removeTextElementsRecursively (juce::XmlElement& element);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
} // namespace Service
