#pragma once

#include "serial/network_address.h"

#include <string>
#include <string_view>
#include <utility>

namespace rv {

// The ports the window's and the monitor's lists offer: COM1 to COM25.
inline constexpr int kComPortCount = 25;

// Which COM numbers a program takes. The window and the monitor offer their
// list; rv7316e-cli takes any number an RV7316E_COMn variable can name.
enum class ComRange {
    Listed,  // 1 to kComPortCount
    Any,     // 1 to 99999
};

// A port name as an operator gives it.
struct PortName {
    enum class Kind {
        Com,      // "COMn": number
        Device,   // a device path, as it is: device
        Network,  // a gateway's address: network
        Invalid,  // empty, a COM number outside the range, or a malformed address
    };
    PortName() = default;
    PortName(Kind kind_, int number_, std::string device_ = {})
        : kind(kind_), number(number_), device(std::move(device_))
    {
    }

    Kind kind = Kind::Invalid;
    int number = 0;
    std::string device;
    NetworkAddress network;
    std::string problem;  // Invalid: why a text meant as a network address is none

    friend bool operator==(const PortName&, const PortName&) = default;
};

// Reads a port name: "COMn" in either case, or "\\.\COMn", the form Windows
// shows and users paste, which names the same port; with n a decimal number
// without sign or blanks within the range. "COM" followed by digits outside
// the range is Invalid, not a relative path, so "COM26" is never taken for a
// file. A text that begins with a scheme ("tcp://", "mbtcp://", any
// "letters://") is a network address (network_address.h), or Invalid with
// the problem named. Anything else that is not empty is a device path,
// relative or not.
PortName parsePortName(std::string_view text, ComRange range = ComRange::Listed);

// The name as the programs show it: "COMn", the device path, or the
// network address with its port.
std::string portNameText(const PortName& name);

}  // namespace rv
