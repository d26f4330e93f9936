/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 kov_broadcast
  vendor:             Kovarin
  name:               Kovarin broadcast discovery
  description:        Finds devices by a UDP broadcast on every IPv4 interface and publishes the answers.
  license:            GPL/Commercial
  minimumCppStandard: 17

  dependencies:       juce_core juce_events juce_data_structures

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

// Beyond the JUCE modules it declares, this module uses our plain folders source/state (identifiers, tree
// writes, device target, message-thread call), source/network (log file) and source/platform (UDP socket,
// interface table). A module declaration can name only modules, not such folders: the target that adds
// the module puts source/ on the include path, and scripts/check-layers.sh keeps those includes pointing
// down the layers.

#pragma once
#define KOV_BROADCAST_H_INCLUDED

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

#include "kov_broadcast/Broadcast.h"
