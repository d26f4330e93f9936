#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TcpTest
{
// A tiny TCP peer on 127.0.0.1 for the tests: accepts connections, reads the request head and hands the
// connection to a handler that answers as the test needs. Every wait is bounded; it stops with the object.
class TestHttpServer
{
public:
    using Handler = std::function<void (int fd, const std::string& request)>;

    explicit TestHttpServer (Handler handler, int port = 0);
    ~TestHttpServer();

    bool isListening() const { return listenFd >= 0; }
    int getPort() const { return port; }
    int getConnectionCount() const { return connections.load(); }
    std::vector<std::string> getRequests() const;

    // Handler helpers.
    static bool send (int fd, const std::string& bytes);
    static void pause (int milliseconds);

private:
    void acceptLoop();
    void serve (int fd);

    Handler handler;
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> connections { 0 };
    mutable std::mutex lock;
    std::vector<std::string> requests;
    std::vector<std::thread> workers;
    std::thread acceptor;
};

// A reply the test changes between requests while a server thread may still be sending the last one.
class SharedReply
{
public:
    void set (std::string text)
    {
        const std::lock_guard<std::mutex> l (lock);
        value = std::move (text);
    }

    std::string get() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return value;
    }

private:
    mutable std::mutex lock;
    std::string value;
};

// A listening port whose accept queue is full, so that further connections are never completed.
class FullBacklogPort
{
public:
    FullBacklogPort();
    ~FullBacklogPort();
    int getPort() const { return port; }
    bool isReady() const { return ready; }

private:
    int listenFd = -1, fillerFd = -1, port = 0;
    bool ready = false;
};

// A port on 127.0.0.1 that nothing listens on.
int closedPort();
} // namespace TcpTest
