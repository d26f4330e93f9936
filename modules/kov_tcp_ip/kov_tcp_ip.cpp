#include "kov_tcp_ip.h"

#include "kov_tcp_ip/TcpIp.cpp"
