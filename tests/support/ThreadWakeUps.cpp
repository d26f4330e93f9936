#include "support/ThreadWakeUps.h"

#include <filesystem>
#include <fstream>

namespace TestSupport
{
std::map<int, long> contextSwitchesOfThreadsNamed (const std::string& name)
{
    std::map<int, long> result;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream status (entry.path() / "status");
        std::string line, threadName;
        long switches = 0;
        while (std::getline (status, line))
        {
            if (line.rfind ("Name:", 0) == 0)
                threadName = line.substr (line.find_first_not_of (" \t", 5));
            else if (line.rfind ("voluntary_ctxt_switches:", 0) == 0 || line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
                switches += std::stol (line.substr (line.find (':') + 1));
        }
        if (threadName == name)
            result[std::stoi (entry.path().filename().string())] = switches;
    }
    return result;
}
} // namespace TestSupport
