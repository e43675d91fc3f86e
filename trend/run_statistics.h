#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace rv {

// How one sensor did over a run, kept in constant space: the last reading,
// the extremes and the mean of its readings, and how its polls ended.
// Values are moisture in hundredths of a percent.
class RunStatistics {
public:
    void addReading(std::int32_t value);
    void addTimeout();
    // A reply that came but could not be used (bad CRC, exception, ...).
    void addError();
    // A poll that could not be made (the port was gone): no count changes,
    // but there is no current reading.
    void addNoPoll();

    // The last reading, none when the latest poll got no reading.
    std::optional<std::int32_t> current() const { return m_current; }
    std::optional<std::int32_t> min() const;
    std::optional<std::int32_t> max() const;
    std::optional<double> mean() const;

    std::size_t replies() const { return m_replies; }
    std::size_t timeouts() const { return m_timeouts; }
    std::size_t errors() const { return m_errors; }

private:
    std::optional<std::int32_t> m_current;
    std::int32_t m_min = 0;
    std::int32_t m_max = 0;
    std::int64_t m_sum = 0;
    std::size_t m_replies = 0;
    std::size_t m_timeouts = 0;
    std::size_t m_errors = 0;
};

}  // namespace rv
