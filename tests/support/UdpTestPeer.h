#pragma once

#include <string>

namespace UdpTest
{
// A UDP sender bound to one loopback address, so that tests can play the device and other senders.
class Peer
{
public:
    explicit Peer (const char* fromAddress = "127.0.0.1");
    ~Peer();

    // Sends the bytes as one datagram to 127.0.0.1:port. True when the whole datagram went out.
    bool send (int port, const std::string& bytes) const;

    Peer (const Peer&) = delete;
    Peer& operator= (const Peer&) = delete;

private:
    int fd = -1;
};

// True when a socket without address sharing can bind the port, that is nobody holds it.
bool portIsFree (int port);

// A port no earlier test of this binary has used.
int freshPort();
} // namespace UdpTest

namespace UdpTest
{
// Holds a port without address sharing, so that nobody else can bind it until release().
class PortBlocker
{
public:
    explicit PortBlocker (int port);
    ~PortBlocker() { release(); }
    bool isHolding() const { return fd >= 0; }
    void release();

private:
    int fd = -1;
};
} // namespace UdpTest
