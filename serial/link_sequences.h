#pragma once

#include "serial/serial_link.h"

#include <string>

namespace rv {

inline constexpr int kInputModeBinary = 1;

// "9600,N,8,1": no parity, 8 data bits, 1 stop bit at the given rate.
std::string LineSettings(int commRate);

// Start-up: port 1, binary input, buffers cleared, receive threshold 1 and the
// line settings. The port is not opened.
void ConfigureAtStartup(SerialLink& link, int commRate);

// Before every request: drop whatever is buffered (a late reply to an earlier
// request) and silence receive notifications until the link is armed again.
void ResetReceive(SerialLink& link);

// After a request is built: notify once its whole reply can be buffered.
void Arm(SerialLink& link, int threshold);

// After the port list has opened the port: notify on every received byte.
void OpenOnComm(SerialLink& link);

}  // namespace rv
