#pragma once

#include <netinet/in.h>

#include <string>

// Small blocking socket helpers for talking to the simulated device from a test.
namespace LoopbackPeer
{
// One GET over its own connection; the whole reply (empty when nothing came). Waits at most timeoutMs.
std::string httpGet (const std::string& ip, int port, const std::string& path, int timeoutMs = 5000);

// A UDP socket bound to ip:port (port 0: any). -1 on failure.
int openUdp (const std::string& ip, int port, bool broadcast = false);

// Next datagram within timeoutMs; false when none came. sender gets the source address.
bool receiveDatagram (int fd, std::string& payload, std::string& sender, int timeoutMs);

bool sendDatagram (int fd, const std::string& ip, int port, const std::string& payload);

void closeSocket (int fd);

// The IPv4 socket address of ip:port, for tests that work their sockets themselves.
sockaddr_in address (const std::string& ip, int port);
} // namespace LoopbackPeer
