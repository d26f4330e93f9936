#include "platform/OpenInBrowser.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

namespace Platform
{
namespace
{
bool isPlainAddress (const std::string& text)
{
    if (text.empty())
        return false;
    for (const char ch : text)
    {
        const auto c = static_cast<unsigned char> (ch);
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '\'' || c == '`' || c == '\\')
            return false;
    }
    return true;
}

// The program is found on PATH before forking: after fork only async-signal-safe calls are allowed.
std::string findOnPath (const char* name)
{
    const char* path = std::getenv ("PATH");
    juce::StringArray dirs;
    dirs.addTokens (path != nullptr && *path != 0 ? path : "/usr/local/bin:/usr/bin:/bin", ":", {});
    for (const auto& dir : dirs)
    {
        if (! juce::File::isAbsolutePath (dir))
            continue;
        const auto candidate = juce::File (dir).getChildFile (name);
        if (::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName().toStdString();
    }
    return {};
}

[[noreturn]] void startBrowserChild (const char* program, char* const argv[])
{
    ::setsid();

    sigset_t none;
    sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);

    // The grandchild is the long-lived one: the intermediate child exits at once, so that the host reaps
    // nothing later and the browser is no child of it.
    const auto pid = ::fork();
    if (pid != 0)
        ::_exit (pid < 0 ? 1 : 0);

    const int devNull = ::open ("/dev/null", O_RDWR);
    if (devNull >= 0)
    {
        ::dup2 (devNull, STDIN_FILENO);
        ::dup2 (devNull, STDOUT_FILENO);
        ::dup2 (devNull, STDERR_FILENO);
    }
    // The host's sockets (our UDP ports among them) must not live on in the browser.
    ::syscall (SYS_close_range, 3u, ~0u, 0u);

    ::execve (program, argv, environ);
    ::_exit (127);
}
// Starts the first of the programs found on PATH with the one argument; no shell reads it.
juce::Result startDetached (std::initializer_list<const char*> programs, const std::string& argument)
{
    std::string name, program;
    for (const auto* candidate : programs)
    {
        program = findOnPath (candidate);
        if (! program.empty())
        {
            name = candidate;
            break;
        }
    }
    if (program.empty())
        return juce::Result::fail ("no program to open it with");

    std::string arg0 = name;
    std::string arg1 = argument;
    char* const argv[] = { arg0.data(), arg1.data(), nullptr };

    const auto pid = ::fork();
    if (pid < 0)
        return juce::Result::fail ("cannot start a process");
    if (pid == 0)
        startBrowserChild (program.c_str(), argv);

    // Only the intermediate child is waited for; it exits as soon as it has forked.
    int status = 0;
    pid_t reaped = -1;
    do
        reaped = ::waitpid (pid, &status, 0);
    while (reaped < 0 && errno == EINTR);

    // A host that reaps its children itself (SIGCHLD ignored or handled) leaves nothing to read.
    if (reaped < 0 || (WIFEXITED (status) && WEXITSTATUS (status) == 0))
        return juce::Result::ok();
    return juce::Result::fail ("cannot start " + juce::String (name));
}
} // namespace

juce::Result openInBrowser (const juce::URL& url)
{
    const auto address = url.toString (true).toStdString();
    const auto scheme = url.getScheme();
    if ((scheme != "https" && scheme != "http") || ! isPlainAddress (address))
        return juce::Result::fail ("not a web address that can be opened");

    // xdg-open asks the desktop; Debian's x-www-browser alternative serves where it is missing.
    return startDetached ({ "xdg-open", "x-www-browser" }, address);
}

juce::Result revealInFileManager (const juce::File& folder)
{
    // An absolute path never starts with "-", so the program cannot take it for an option.
    const auto path = folder.getFullPathName();
    if (! juce::File::isAbsolutePath (path) || ! folder.isDirectory())
        return juce::Result::fail ("not a folder");

    return startDetached ({ "xdg-open" }, path.toStdString());
}
} // namespace Platform
