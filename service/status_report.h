// The status report's text: the one datagram through which the service tells the client
// program its state. Sent by statusTimerTimer (status_report.cpp).
#pragma once

#include <string>

#include "service/connection.h"

namespace zendra {

// "status", the state digit, the addresses, the MAC, the network and the two texts,
// joined by "|", each field as the state holds it but cut so that the report always fits
// one datagram.
std::u16string status_report_text(const ConnectionState& state);

}  // namespace zendra
