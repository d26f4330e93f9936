#pragma once

#include "core/PresetManager.h"
#include "support/JuceTestEnvironment.h"

#include <JuceHeader.h>

namespace TestSupport
{
// A documents folder of the test's own for the preset manager, fresh and empty: create it before the processor,
// destroy it after. The previous folder (the test environment's) is restored on destruction.
// Message thread; it touches the file system only.
class ScopedDocumentsFolder
{
public:
    explicit ScopedDocumentsFolder (const juce::String& name = "morvex-documents")
        : folder (makeTemporaryFolder (name).value_or (juce::File()))
    {
        EXPECT_TRUE (folder.isDirectory()) << "no temporary folder";
        previous = Service::PresetManager::setDocumentsFolderForTesting (folder);
    }

    ~ScopedDocumentsFolder()
    {
        Service::PresetManager::setDocumentsFolderForTesting (previous);
        folder.deleteRecursively();
    }

    const juce::File& get() const { return folder; }
    bool exists() const { return folder.isDirectory(); }

private:
    juce::File folder, previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedDocumentsFolder)
};
} // namespace TestSupport
