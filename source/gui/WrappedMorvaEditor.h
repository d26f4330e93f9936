#pragma once

#include "gui/EditorSettings.h"
#include "gui/MorvaEditor.h"

// The editor every deliverable opens: holds the front panel, laid out in its 2587 x 510 design units, and
// shows it scaled as a whole to the editor's size (fixed aspect ratio, at least 646 x 127). Opens at the
// scale kept in the editor settings file and keeps every new size there.
// Created by the processor's createEditor; build, resize and destroy it on the message thread.
class WrappedMorvaEditor : public juce::AudioProcessorEditor,
                           private juce::ValueTree::Listener
{
public:
    explicit WrappedMorvaEditor (KOV::PluginProcessor& processor);
    ~WrappedMorvaEditor() override;

    void resized() override;

    MorvaEditor& getFrontPanel() noexcept { return editor; }

    // The editor's size for a scale: the design size times the scale, rounded, at the fixed aspect ratio.
    static juce::Point<int> sizeForScale (double scale);
    static constexpr double aspectRatio = (double) EditorSettings::designWidth / EditorSettings::designHeight;

private:
    MorvaEditor editor;
    juce::AudioProcessorValueTreeState& apvts;
    KOV::PluginProcessor& processorRef;
    SettingsWindow settingsWindow;
    std::shared_ptr<EditorSettings> settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedMorvaEditor)
};
