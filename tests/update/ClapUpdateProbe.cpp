// Built only into the test copy of the CLAP file: starts the update check's background job from inside the
// plug-in file, as the editor does, so that a host test can unload the file while the job waits.
#include "ClapHostDrivenLoop.h"
#include "core/DetachedJobs.h"
#include "gui/InfoWindowQuestions.h"
#include "update/CallHome.h"

namespace
{
// Something that keeps the owner of the jobs alive past the last instance (a leaked editor, say).
std::shared_ptr<KOV::DetachedJobs> keptByProbe;
} // namespace

// Host's main thread, with an instance alive. The page is searched at pageUrl; the day file lives in dataFolder.
extern "C" __attribute__ ((visibility ("default"))) int morvex_probe_start_update_check (const char* pageUrl,
                                                                                        const char* dataFolder,
                                                                                        int keepOwner)
{
    const KOV::ClapHostDrivenLoop hostDriven;
    CallHome::Environment environment;
    environment.dataFolder = juce::File (dataFolder);
    environment.clock = UpdateGates::Clock::system();

    CallHome callHome ("2.2.0", UpdateTarget { pageUrl, "Morvex_", "MORVEX" }, std::make_shared<InfoWindowQuestions>(),
                       environment);
    callHome.checkForUpdateInBackground();
    if (keepOwner != 0)
        keptByProbe = KOV::DetachedJobs::getShared();
    return callHome.getUpdateFolder().getChildFile ("UpdateSettings.ini").existsAsFile() ? 1 : 0;
}
