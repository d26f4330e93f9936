#include "support/JuceTestEnvironment.h"

#include "core/PresetManager.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace TestSupport
{
void JuceTestEnvironment::SetUp()
{
    juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    auto documentsMade = makeTemporaryFolder ("morvex-documents");
    auto configMade = makeTemporaryFolder ("morvex-config");
    auto dataMade = makeTemporaryFolder ("morvex-data");
    ASSERT_TRUE (documentsMade && configMade && dataMade) << "no temporary folders";
    documents = *documentsMade;
    config = *configMade;
    data = *dataMade;

    // Every processor builds a preset manager: keep its folder out of the user's documents.
    Service::PresetManager::setDocumentsFolderForTesting (documents);
    // Every editor keeps its scale in the user's configuration folder: keep that out of the user's too...
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    // ... and its log files and update-check files out of the user's data folder.
    ::setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
}

void JuceTestEnvironment::TearDown()
{
    Service::PresetManager::setDocumentsFolderForTesting ({});
    documents.deleteRecursively();
    juce.reset();
    config.deleteRecursively();
    data.deleteRecursively();
}

bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return predicate();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool deliverPostedCalls()
{
    // The queue is first in, first out: once this marker has run, so has everything posted before it.
    auto reached = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    return runMessageLoopUntil ([reached] { return reached->load(); }, 10000);
}
} // namespace TestSupport
