#pragma once

#include <cstdint>
#include <vector>

namespace rv {

// The UTC offsets a log's rows were written in, east positive, in minutes:
// where each one starts, so a run that crossed a change of daylight saving
// (or a machine moved to another zone) is shown in the offset each row has.
class LogOffsets {
public:
    struct Change {
        std::int64_t fromMs = 0;
        int minutes = 0;

        friend bool operator==(const Change&, const Change&) = default;
    };

    // A row at timeMs written at offset minutes; rows come in time order.
    void add(std::int64_t timeMs, int minutes);

    bool empty() const { return m_changes.empty(); }
    const std::vector<Change>& changes() const { return m_changes; }
    // The offset at timeMs: that of the last row at or before it (the
    // first row's before the first row); 0 when there are none.
    int minutesAt(std::int64_t timeMs) const;
    // The offsets rows from fromMs to toMs were written in, each once, in
    // the order they start.
    std::vector<int> minutesWithin(std::int64_t fromMs, std::int64_t toMs) const;

private:
    std::vector<Change> m_changes;
};

}  // namespace rv
