#pragma once

#include "serial/com_port_names.h"
#include "serial/port_name.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// The serial ports the system lists now (QSerialPortInfo), USB adapters
// marked. Listing walks every tty the system has.
std::vector<SystemPort> listSystemPorts();

// The process environment as an EnvironmentLookup.
std::optional<std::string> processEnvironment(std::string_view name);

// How "COMn" maps to the system's ports here: Windows' own names there,
// the ordinal numbering elsewhere.
PortNaming systemPortNaming();

// The device a port name stands for: COMn as the window maps it
// (RV7316E_COMn first, then the listed ports), a device path just as it is.
// Nothing when COMn maps to no device or the name is invalid.
std::optional<std::string> portDevice(const PortName& name);

}  // namespace rv
