#pragma once

#include <chrono>
#include <cstdint>

namespace rv {

struct LineFormat;

// What only a serial port's backend does: its terminal's own settings. A
// backend that has them says so through PortBackend::serialTuning(); a
// gateway keeps its line format in its own configuration and has neither
// holds nor a descriptor. The port session forwards to it while the port
// is open (port_session.h says what each call does).
class SerialTuning {
public:
    virtual bool setFormat(const LineFormat& format) = 0;
    // Stops watching the device for that long; a new wake count,
    // discardInput() or close() ends a hold at once.
    virtual void holdReading(std::chrono::milliseconds quiet) = 0;
    // The device's descriptor for the driver's line error counters.
    virtual std::intptr_t descriptor() const = 0;

protected:
    ~SerialTuning() = default;
};

}  // namespace rv
