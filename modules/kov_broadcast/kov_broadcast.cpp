#include "kov_broadcast.h"

#include "kov_broadcast/Broadcast.cpp"
