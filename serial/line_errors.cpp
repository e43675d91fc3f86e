/*
 * Reads a serial driver's error totals and turns the difference between two readings into event
 * codes. A caller keeps the earlier result of readLineErrorCounts and passes it with a later one
 * to lineErrorEvents.
 */
#include "serial/line_errors.h"

#include "serial/serial_link.h"

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace rv {

std::vector<int> lineErrorEvents(const LineErrorCounts& before, const LineErrorCounts& now)
{
    const struct {
        std::uint32_t LineErrorCounts::*count;
        int event;
    } kinds[] = {
        {&LineErrorCounts::breaks, kCommEventBreak},
        {&LineErrorCounts::framing, kCommEventFrame},
        {&LineErrorCounts::overruns, kCommEventOverrun},
        {&LineErrorCounts::bufferOverruns, kCommEventRxOver},
        {&LineErrorCounts::parity, kCommEventRxParity},
    };
    std::vector<int> events;
    for (const auto& kind : kinds) {
        // Testing for a difference rather than a rise keeps a wrapped total counting as a change,
        // as from 4294967295 to 0. A rise of 5 still gives one event.
        if (now.*kind.count != before.*kind.count)
            events.push_back(kind.event);
    }
    return events;
}

std::optional<LineErrorCounts> readLineErrorCounts(std::intptr_t descriptor)
{
#ifdef __linux__
    serial_icounter_struct counters{};
    if (ioctl(static_cast<int>(descriptor), TIOCGICOUNT, &counters) == -1)
        return std::nullopt;
    // The values are matched to the fields by position, so their order must follow the declaration
    // of LineErrorCounts.
    return LineErrorCounts{
        static_cast<std::uint32_t>(counters.brk),      static_cast<std::uint32_t>(counters.frame),
        static_cast<std::uint32_t>(counters.overrun),  static_cast<std::uint32_t>(counters.buf_overrun),
        static_cast<std::uint32_t>(counters.parity),
    };
#else
    static_cast<void>(descriptor);
    return std::nullopt;
#endif
}

}  // namespace rv
