#include "gui/EditorSettings.h"

#include "state/ProcessWideShared.h"
#include "platform/ConfigFolder.h"

#include <cmath>

const juce::Identifier EditorSettings::scaleKey { "scaleFactor" };

namespace
{
juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "MORVEX";
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}
} // namespace

std::shared_ptr<EditorSettings> EditorSettings::getShared()
{
    JUCE_ASSERT_MESSAGE_THREAD
    return KOV::getProcessWideShared<EditorSettings> ([] { return std::make_shared<EditorSettings> (getDefaultFile()); });
}

juce::File EditorSettings::getDefaultFile()
{
    // The framework's own choice on Linux is /var for all users and a dot folder in the home for one user;
    // per-user settings belong in the XDG configuration folder.
    const auto folder = Platform::getUserConfigFolder();
    if (folder == juce::File())
        return {};
    return folder.getChildFile ("MORVEX").getChildFile ("MORVEX.settings");
}

EditorSettings::EditorSettings (const juce::File& f)
    : file (std::make_unique<juce::PropertiesFile> (f, fileOptions()))
{
}

EditorSettings::~EditorSettings()
{
    flush();
}

std::optional<double> EditorSettings::usableScale (const juce::String& stored)
{
    const auto text = stored.trim();
    if (text.isEmpty())
        return {};

    // The whole text must be a number (the framework's reading turns garbage into 0); read as the framework
    // writes it, whatever the host's locale says about decimal points.
    if (! text.containsOnly ("0123456789+-.eE") || ! text.containsAnyOf ("0123456789"))
        return {};
    const auto value = text.getDoubleValue();
    if (! std::isfinite (value))
        return {};

    return juce::jlimit (minimumScale, maximumScale, value);
}

std::optional<double> EditorSettings::getScale() const
{
    return usableScale (file->getValue (scaleKey.toString()));
}

void EditorSettings::setScale (double scale)
{
    file->setValue (scaleKey.toString(), scale);
}

bool EditorSettings::flush()
{
    if (file->getFile() == juce::File())
        return false;
    return file->saveIfNeeded();
}
