#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ArdourTest
{
// Ardour's headless session interpreter (ardour7-lua -i) as a child process that the test talks to line by
// line: each call sends one Lua statement and waits for the answer line that the step helpers print
// ("@@<id> ok <result>" or "@@<id> error <message>"). The child inherits this process's network namespace.
// Not thread-safe: one test thread drives it.
class ArdourLua
{
public:
    struct Answer
    {
        bool ok = false;
        std::string result;              // the step's result, or the error message
        std::vector<std::string> output; // other lines printed during the step
    };

    // Starts the interpreter with these variables added to (or replacing those of) this process's
    // environment; stderr goes to logFile. Check isRunning() afterwards.
    ArdourLua (const std::string& program, const std::map<std::string, std::string>& environment,
               const std::string& logFile);
    // Ends the interpreter: closes its input, waits up to 30 s, then kills it.
    ~ArdourLua();

    ArdourLua (const ArdourLua&) = delete;
    ArdourLua& operator= (const ArdourLua&) = delete;

    bool isRunning() const { return pid > 0; }

    // Runs `step(<id>, <call>)` and waits for its answer. std::nullopt when no answer came in time (or the
    // interpreter ended).
    std::optional<Answer> step (const std::string& call, std::chrono::milliseconds timeout = std::chrono::seconds (60));

    // Runs a plain Lua statement (no answer expected).
    void send (const std::string& statement);

    // Closes the interpreter's input and waits up to timeout for it to end; its exit code, or -1.
    int finish (std::chrono::milliseconds timeout);

    std::string logTail (size_t bytes = 4000) const;

private:
    void readLoop();

    int pid = -1, toChild = -1, fromChild = -1;
    std::string log;
    int nextId = 1;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool ended = false;
    std::thread reader;
};
} // namespace ArdourTest
