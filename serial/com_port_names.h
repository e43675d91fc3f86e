#pragma once

#include "serial/port_name.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rv {

// One serial port as the operating system lists it.
struct SystemPort {
    std::string name;      // "ttyUSB0", "COM3"
    std::string location;  // "/dev/ttyUSB0", "\\\\.\\COM3"
    bool usbAdapter = false;  // a USB-serial or CDC-ACM adapter
};

enum class PortNaming {
    Windows,  // COMn is the system's own COMn
    Ordinal,  // COMn is the n-th listed port, adapters first
};

// Returns the value of an environment variable, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The device that "COMn" stands for, or nothing when there is none (the port
// is then missing). A non-empty RV7316E_COMn names the device directly; that
// is how pseudo-terminals, which no system lists, are reached. Otherwise on
// Windows COMn is the listed port of that name. Elsewhere the listed ports
// are numbered from 1: USB-serial and CDC-ACM adapters first, then the rest,
// each group in natural order (ttyUSB2 before ttyUSB10), so that with one
// adapter plugged in COM1 is that adapter.
// The device RV7316E_COMn names, if set and not empty. Checked before the
// system's ports are listed: listing them walks every tty the system has.
std::optional<std::string> comPortOverride(int n, const EnvironmentLookup& environment);

std::optional<std::string> resolveComPort(int n, std::span<const SystemPort> ports,
                                          const EnvironmentLookup& environment, PortNaming naming);

// Whether the name stands for a gateway: a network address, or a COMn whose
// RV7316E_COMn holds one (a malformed one too: it is meant as one).
bool isGatewayPort(const PortName& name, const EnvironmentLookup& environment);

// Name order that compares runs of digits by value: "ttyS2" < "ttyS10".
bool naturalLess(std::string_view a, std::string_view b);

}  // namespace rv
