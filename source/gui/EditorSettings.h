#pragma once

#include <JuceHeader.h>

#include <memory>
#include <optional>

// The editor settings file, "MORVEX/MORVEX.settings" in the user's configuration folder (XDG), an XML
// properties file holding "scaleFactor": the editor's width over its design width. All editors of the
// process share one instance (getShared), so the last resize wins however they close; changes are saved
// 3 s after the last one, on flush, and when the last holder lets go.
// Message thread only (the save timer runs there).
class EditorSettings
{
public:
    // The process's instance, opened on first use.
    static std::shared_ptr<EditorSettings> getShared();

    // Where the file is for the current environment.
    static juce::File getDefaultFile();

    explicit EditorSettings (const juce::File& file);
    ~EditorSettings();

    // The stored scale made usable, held to [minimumScale, maximumScale]; nothing when none is stored or what is
    // stored is not a finite number.
    std::optional<double> getScale() const;
    void setScale (double scale);
    // Writes a pending change now. False when the file could not be written.
    bool flush();

    const juce::File& getFile() const noexcept { return file->getFile(); }

    // Reads a stored text as getScale does.
    static std::optional<double> usableScale (const juce::String& stored);

    static constexpr int designWidth = 2587;
    static constexpr int designHeight = 510;
    static constexpr int minimumWidth = 646;
    static constexpr int minimumHeight = 127;
    static constexpr double defaultScale = 1.0;
    static constexpr double minimumScale = (double) minimumWidth / designWidth;
    static constexpr double maximumScale = 4.0;
    static const juce::Identifier scaleKey;

private:
    std::unique_ptr<juce::PropertiesFile> file;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorSettings)
};
