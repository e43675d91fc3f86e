#pragma once

#include "serial/line_settings.h"
#include "transport/port_backend.h"
#include "serial/port_name.h"
#include "serial/port_open_result.h"

#include <functional>
#include <memory>

namespace rv {

// What opening a port's name gave: an open backend (a connection may still
// be being made), or none and why.
struct BackendOpening {
    std::unique_ptr<PortBackend> backend;
    PortOpenResult result;  // on success, device is what the programs show
};

// Builds the backend a port's name stands for, open at the line format. A
// port session (port_session.h) calls it on every open() and adopts what it
// returns; the backend must say nothing before that (a connection starts
// from the event loop), so the session hears all it says.
using PortBackendFactory = std::function<BackendOpening(const PortName& name, const LineFormat& format)>;

// The system's ports, as every program opens them: a COMn or a device path
// is a serial port (serial_port_backend.h), a network address, given or in
// RV7316E_COMn, a gateway (network_port.h). A name is resolved on each call,
// so an adapter plugged in meanwhile is found.
BackendOpening OpenSystemPort(const PortName& name, const LineFormat& format);

}  // namespace rv
