# The framework's VST 2 code includes pluginterfaces/vst2.x/*.h; Debian's fst-dev provides the
# same interface as pluginterfaces/fst/*.h. Forwarding headers in the build tree bridge the two.
find_path(FST_INCLUDE_DIR pluginterfaces/fst/fst.h)
if(NOT FST_INCLUDE_DIR)
    message(FATAL_ERROR "FST headers not found: install Debian's fst-dev (scripts/setup.sh does)")
endif()
set(MORVEX_VST2_SDK ${CMAKE_BINARY_DIR}/fst-sdk)
file(CONFIGURE OUTPUT ${MORVEX_VST2_SDK}/pluginterfaces/vst2.x/fst_fixed.h CONTENT [=[
#pragma once
// FST declares the speaker array without a size; the framework assumes 8 entries.
#define FST_DONT_DEPRECATE_UNKNOWN 1
#define FST2VST 1
#define speakers speakers[8]; char fstUnsizedTail_
// FST's pin properties end at the short label; the framework writes one byte past it (its terminator), which
// a host built on these headers must have room for.
#define shortLabel shortLabel[8]; char fstPinPadding_[48]; char fstPinUnused_
#include "@FST_INCLUDE_DIR@/pluginterfaces/fst/fst.h"
#undef shortLabel
#undef speakers
]=] @ONLY)
file(CONFIGURE OUTPUT ${MORVEX_VST2_SDK}/pluginterfaces/vst2.x/aeffect.h CONTENT [=[
#pragma once
#include "fst_fixed.h"
]=] @ONLY)
file(CONFIGURE OUTPUT ${MORVEX_VST2_SDK}/pluginterfaces/vst2.x/aeffectx.h CONTENT [=[
#pragma once
#include "fst_fixed.h"
]=] @ONLY)
juce_set_vst2_sdk_path(${MORVEX_VST2_SDK})
