#pragma once

#include "platform/StopSignal.h"

#include <JuceHeader.h>

#include <vector>

// Passive UDP listening of our platform layer (POSIX sockets).
namespace Platform
{
// Binds a UDP socket to port on all local addresses (SO_REUSEADDR, so several listeners can share the port)
// and collects the distinct IPv4 sender addresses, dotted, in arrival order, of whatever arrives within
// timeoutMs. Stops early once stop is raised or maxSenders addresses are collected (anyone on the LAN can
// send, from as many addresses as they like). The datagrams' content is not looked at. An empty list when
// the socket cannot be made or bound. Blocks for up to timeoutMs.
std::vector<juce::String> collectDatagramSenders (int port, int timeoutMs, size_t maxSenders, const KOV::StopSignal& stop);
} // namespace Platform
