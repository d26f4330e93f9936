// The test environment's temporary folders: ctest runs test programs side by side, and two programs that shared
// a documents folder emptied each other's presets in the middle of a test.
#include "support/JuceTestEnvironment.h"

#include "core/PresetManager.h"

#include <iostream>
#include <memory>
#include <vector>

namespace
{
// The documents, configuration and data folders this process's environment made.
juce::StringArray environmentFolders()
{
    // The override can only be read by swapping it: put it straight back.
    const auto documents = Service::PresetManager::setDocumentsFolderForTesting ({});
    Service::PresetManager::setDocumentsFolderForTesting (documents);
    return { documents.getFullPathName(), juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}),
             juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}) };
}
} // namespace

// Run alone, and by each copy that the next test starts: names the folders on lines of their own.
TEST (TestEnvironment, MakesFoldersOfItsOwn)
{
    const auto folders = environmentFolders();
    for (const auto& f : folders)
    {
        EXPECT_TRUE (juce::File (f).isDirectory()) << f;
        std::cout << "folder: " << f << std::endl;
    }
    juce::StringArray distinct (folders);
    distinct.removeDuplicates (false);
    EXPECT_EQ (distinct.size(), 3);
}

TEST (TestEnvironment, ProgramsStartedTogetherNeverShareAFolder)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    constexpr int copies = 16;
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
    for (int i = 0; i < copies; ++i)
    {
        children.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (children.back()->start (juce::StringArray { self, "--gtest_filter=TestEnvironment.MakesFoldersOfItsOwn" }));
    }

    // The startups overlap: each copy picks and makes its folders while the others do.
    juce::StringArray seen;
    for (auto& child : children)
    {
        ASSERT_TRUE (child->waitForProcessToFinish (60000)); // a copy's few lines fit in its pipe
        const auto output = child->readAllProcessOutput();
        EXPECT_EQ (child->getExitCode(), 0u) << output;
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith ("folder: "))
                seen.add (line.fromFirstOccurrenceOf ("folder: ", false, false));
    }

    ASSERT_EQ (seen.size(), copies * 3);
    for (const auto& f : seen)
        EXPECT_FALSE (juce::File (f).exists()) << f << " was left behind";
    juce::StringArray distinct (seen);
    distinct.removeDuplicates (false);
    EXPECT_EQ (distinct.size(), seen.size()) << "shared: " << seen.joinIntoString (" ");
}
