/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 kov_tcp_ip
  vendor:             Kovarin
  name:               Kovarin device HTTP client
  description:        HTTP-over-TCP client for the device's small web interface, and a port probe.
  license:            GPL/Commercial
  minimumCppStandard: 17

  dependencies:       juce_core juce_events juce_data_structures

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

// Beyond the JUCE modules it declares, this module uses our plain folders source/state (device target,
// message-thread call), source/network (HTTP GET, log file) and source/platform (sockets). A module
// declaration can name only modules, not such folders: the target that adds the module puts source/ on
// the include path, and scripts/check-layers.sh keeps those includes pointing down the layers.

#pragma once
#define KOV_TCP_IP_H_INCLUDED

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

#include "kov_tcp_ip/TcpIp.h"
