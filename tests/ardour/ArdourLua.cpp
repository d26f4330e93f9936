/*
 * Runs the interpreter as a child process joined by two pipes: statements go to its stdin, and a
 * reader thread splits its stdout into lines under a mutex. step tags each call with a fresh id,
 * then waits on the condition variable until one of three things happens: that id's marker
 * arrives, the reader hits end of file, or the deadline passes. finish closes stdin so the child
 * ends, then reaps or kills it.
 */
#include "ArdourLua.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ArdourTest
{
ArdourLua::ArdourLua (const std::string& program, const std::map<std::string, std::string>& environment,
                      const std::string& logFile)
    : log (logFile)
{
    int in[2], out[2];
    // O_CLOEXEC keeps the pipe ends out of the exec'd program; dup2 onto 0 and 1 makes copies
    // without that flag, so only those survive.
    if (::pipe2 (in, O_CLOEXEC) != 0)
        return;
    if (::pipe2 (out, O_CLOEXEC) != 0)
    {
        ::close (in[0]);
        ::close (in[1]);
        return;
    }

    // Everything the child needs is built before fork: only async-signal-safe calls after it.
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
        if (const char* eq = std::strchr (*e, '='))
            variables[std::string (*e, (size_t) (eq - *e))] = eq + 1;
    for (const auto& [name, value] : environment)
        variables[name] = value;
    // envp points into the strings of entries, which must stay alive until execve.
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
        entries.push_back (name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : entries)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    std::string programCopy = program, interactive = "-i";
    char* argv[] = { programCopy.data(), interactive.data(), nullptr };
    const int logFd = ::open (logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    std::fflush (nullptr);
    pid = ::fork();
    if (pid == 0)
    {
        ::dup2 (in[0], 0);
        ::dup2 (out[1], 1);
        if (logFd >= 0)
            ::dup2 (logFd, 2);
        ::execve (program.c_str(), argv, envp.data());
        ::_exit (127);
    }

    ::close (in[0]);
    ::close (out[1]);
    // With the child's pipe ends closed above, the reader sees end of file once the child exits;
    // the log descriptor belongs to the child alone.
    if (logFd >= 0)
        ::close (logFd);
    if (pid < 0)
    {
        ::close (in[1]);
        ::close (out[0]);
        return;
    }
    toChild = in[1];
    fromChild = out[0];
    reader = std::thread ([this] { readLoop(); });
}

ArdourLua::~ArdourLua()
{
    // finish comes first: once the child's output closes, the reader's read returns 0 and join can
    // complete.
    finish (std::chrono::seconds (30));
    if (reader.joinable())
        reader.join();
    if (fromChild >= 0)
        ::close (fromChild);
}

void ArdourLua::readLoop()
{
    std::string pending;
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (fromChild, buffer, sizeof (buffer));
        // An interrupted read is retried; 0 (end of file) or an error ends the loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append (buffer, (size_t) n);
        for (auto nl = pending.find ('\n'); nl != std::string::npos; nl = pending.find ('\n'))
        {
            const std::lock_guard<std::mutex> l (lock);
            lines.push_back (pending.substr (0, nl));
            pending.erase (0, nl + 1);
            changed.notify_all();
        }
    }
    const std::lock_guard<std::mutex> l (lock);
    // ended lets a waiting step give up at once instead of waiting out its deadline.
    ended = true;
    changed.notify_all();
}

void ArdourLua::send (const std::string& statement)
{
    if (toChild < 0)
        return;
    const auto text = statement + "\n";
    size_t written = 0;
    while (written < text.size())
    {
        const auto n = ::write (toChild, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += (size_t) n;
    }
}

std::optional<ArdourLua::Answer> ArdourLua::step (const std::string& call, std::chrono::milliseconds timeout)
{
    const int id = nextId++;
    // The trailing space keeps the marker "@@3 " of id 3 from matching "@@31 ok".
    const auto marker = "@@" + std::to_string (id) + " ";
    size_t from = 0;
    {
        const std::lock_guard<std::mutex> l (lock);
        // Taken before sending, so lines from earlier steps are skipped and no answer can slip in
        // unseen.
        from = lines.size();
    }
    send ("step(" + std::to_string (id) + ", " + call + ")");

    std::unique_lock<std::mutex> l (lock);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Answer answer;
    for (;;)
    {
        for (; from < lines.size(); ++from)
        {
            // The interpreter's prompt may stand in front of a line.
            const auto& line = lines[from];
            const auto at = line.find (marker);
            if (at == std::string::npos)
            {
                answer.output.push_back (line);
                continue;
            }
            const auto rest = line.substr (at + marker.size());
            answer.ok = rest.rfind ("ok", 0) == 0;
            const auto space = rest.find (' ');
            // Example: "@@3 ok 1.5" gives ok true and result "1.5"; "@@3 error bad" gives ok false
            // and "bad"; "@@3 ok" gives an empty result.
            answer.result = space == std::string::npos ? std::string() : rest.substr (space + 1);
            return answer;
        }
        // Every line the reader had was looked at above, under the same lock.
        if (ended || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        changed.wait_until (l, deadline);
    }
}

int ArdourLua::finish (std::chrono::milliseconds timeout)
{
    // Returns -1 when the child was never started or was already finished, as in the destructor's
    // call after a test's own finish.
    if (pid <= 0)
        return -1;
    if (toChild >= 0)
    {
        ::close (toChild); // the interpreter ends at the end of its input
        toChild = -1;
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        const auto r = ::waitpid (pid, &status, WNOHANG);
        if (r == pid)
            break;
        // A failing waitpid or a passed deadline ends in SIGKILL and a blocking wait, so no zombie
        // remains.
        if (r < 0 || std::chrono::steady_clock::now() >= deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            pid = -1;
            return -1;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    pid = -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

std::string ArdourLua::logTail (size_t bytes) const
{
    std::ifstream in (log);
    std::stringstream text;
    text << in.rdbuf();
    const auto all = text.str();
    // Example: a 10000-byte log with bytes 4000 gives its last 4000 bytes; a missing log gives an
    // empty string.
    return all.size() > bytes ? all.substr (all.size() - bytes) : all;
}
} // namespace ArdourTest
