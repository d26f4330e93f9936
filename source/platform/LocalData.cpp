/*
 * Resolves the XDG data folder, formats local times, and appends bytes to files through POSIX
 * calls.
 */
#include "platform/LocalData.h"

#include "platform/Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Platform
{
juce::File getLocalApplicationDataFolder()
{
    return xdgBaseFolder ("XDG_DATA_HOME", ".local/share");
}

std::string formatLocalTime (std::time_t t, const char* format)
{
    std::tm local {};
    // localtime_r writes into local, so concurrent calls share no static buffer; a failed
    // conversion gives an empty string.
    if (::localtime_r (&t, &local) == nullptr)
        return {};
    char buffer[80] = {};
    // strftime returns 0 when the text and its terminator do not fit in 80 bytes, so the result is
    // empty then.
    const auto n = std::strftime (buffer, sizeof (buffer), format, &local);
    return std::string (buffer, n);
}

bool appendToFile (const juce::File& file, const std::string& bytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;

    const char* p = bytes.data();
    size_t left = bytes.size();
    // Retries after an interruption and goes on after a partial write; any other error or a
    // zero-byte write stops the loop with left non-zero, so the call returns false.
    while (left > 0)
    {
        const auto n = ::write (fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= (size_t) n;
    }
    ::close (fd);
    return left == 0;
}
} // namespace Platform
