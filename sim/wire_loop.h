#pragma once

#include "line_timing.h"
#include "pty_device.h"
#include "reply_queue.h"
#include "sensor_session.h"

#include <cstddef>
#include <optional>
#include <ostream>

namespace rv::sim {

// The simulator's event loop on the pty master: reads requests, hands them
// to the sensor, and writes each reply byte when the line timing says so.
// It sleeps in poll until a byte arrives, a reply byte is due or a stop
// signal comes.
class WireLoop {
public:
    enum class End { Stopped, Vanished };

    // stopSignals becomes readable when the program is asked to stop (a
    // signalfd). log may be null.
    WireLoop(PtyDevice& pty, SensorSession& session, Pacing pacing, LineNoise noise,
             std::optional<std::size_t> vanishAfter, std::ostream* log, int stopSignals);

    // Runs until a stop signal arrives or the device vanishes. Throws
    // std::system_error on a failure of the terminal.
    End run();

private:
    void receive();
    bool writeDue();

    PtyDevice& m_pty;
    SensorSession& m_session;
    ReplyQueue m_replies;
    int m_stopSignals;
    bool m_vanished = false;
};

}  // namespace rv::sim
