#pragma once

#include "serial/com_port_names.h"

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

// The device a port name given by the operator stands for: "COMn" as the
// window maps it (RV7316E_COMn first, then the listed ports), and any other
// name as a device path just as it is. Nothing when COMn maps to no device.
std::optional<std::string> portDevice(std::string_view name);

}  // namespace rv
