/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 kov_device_finder
  vendor:             Kovarin
  name:               Kovarin device identification
  description:        Confirms a device over HTTP ("/dinfo", "/info") and finds it by address or broadcast.
  license:            GPL/Commercial
  minimumCppStandard: 17

  dependencies:       juce_core juce_events juce_data_structures kov_tcp_ip kov_broadcast

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

// Beyond the modules it declares, this module uses our plain folders source/state (identifiers, device
// target, message-thread call), source/network (log file) and source/platform. A module declaration can
// name only modules, not such folders: the target that adds the module puts source/ on the include path,
// and scripts/check-layers.sh keeps those includes pointing down the layers.

#pragma once
#define KOV_DEVICE_FINDER_H_INCLUDED

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

#include <kov_tcp_ip/kov_tcp_ip.h>
#include <kov_broadcast/kov_broadcast.h>

#include "kov_device_finder/DeviceFinder.h"
