#pragma once

#include "line_noise.h"
#include "line_timing.h"
#include "sensor_session.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <sys/types.h>
#include <vector>

namespace rv::sim {

// The replies on their way out, the same over a pty as over a TCP
// connection: each reply cut into the writes the line timing gives, written
// once due, counted and logged once its last byte has left; and whether the
// next request is the one --vanish-after pulls the device on.
class ReplyQueue {
public:
    enum class Flush {
        Done,     // nothing due is left
        Blocked,  // the descriptor takes no more for now, or a signal came
        Failed,   // the write failed: errno says why
    };

    // log may be null. noise goes out among the replies.
    ReplyQueue(Pacing pacing, LineNoise noise, std::optional<std::size_t> vanishAfter, std::ostream* log);

    // count request bytes arrived at `now`.
    void received(std::size_t count, Clock::time_point now);

    // Queues the bytes of one answer made at `now`. event is the sensor's
    // reply behind them, logged and counted; null for bytes no sensor sent.
    // whole: the bytes leave in one write, when the line's last byte would,
    // rather than byte by byte.
    void schedule(const std::vector<std::uint8_t>& wire, const ReplyEvent* event, Clock::time_point now,
                  bool whole = false);

    // A flood: the descriptor is written whenever it takes more, so the
    // loop waits for room to write all the time.
    bool floods() const { return m_noise.floods(); }

    // Forgets what was still to be written (the connection is gone), and
    // the noise due until now.
    void clear()
    {
        m_pending.clear();
        m_noise.take(Clock::now());
    }

    // Every reply --vanish-after allows has left: the next request finds
    // the device gone.
    bool vanishesNow() const { return m_vanishAfter && m_repliesSent >= *m_vanishAfter; }

    // How long poll may sleep before the next write is due: -1 with
    // nothing queued or while waiting for room to write. The last fraction
    // of a millisecond is slept here, exactly.
    int pollTimeoutMs(bool waitForWritable) const;

    // Writes the noise due and every due chunk through write, which returns
    // how many bytes it took or -1 with errno set. Noise the descriptor does
    // not take is lost, never waited for.
    Flush writeDue(const std::function<ssize_t(std::span<const std::uint8_t>)>& write);

private:
    struct Outgoing {
        TimedChunk chunk;
        // On the last chunk of a reply: the reply's sequence number (from 1).
        std::size_t endsReply = 0;
    };

    LineTimeline m_timeline;
    NoiseSource m_noise;
    std::optional<std::size_t> m_vanishAfter;
    std::ostream* m_log;
    std::deque<Outgoing> m_pending;
    std::size_t m_repliesSent = 0;
};

}  // namespace rv::sim
