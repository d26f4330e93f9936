#include "kov_device_finder.h"

#include "kov_device_finder/DeviceFinder.cpp"
