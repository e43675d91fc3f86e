#pragma once

#include "mqtt/poll_publishing.h"
#include "serial/port_name.h"
#include "trend/address_values.h"
#include "trend/value_axis.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>

namespace rv {

inline constexpr int kLeastIntervalMs = 50;
inline constexpr int kGreatestIntervalMs = 3'600'000;  // an hour
inline constexpr int kGreatestSilenceMinutes = 7 * 24 * 60;
inline constexpr int kDefaultIntervalMs = 1000;

// The monitor's choices as the command line gives them; the window starts
// from these and the operator may change them there.
struct MonitorOptions {
    QString port = QStringLiteral("COM1");  // COM1-COM25, a device path or a gateway (port_name.h)
    QString addresses = QStringLiteral("1");
    int intervalMs = kDefaultIntervalMs;
    QString csvPath;  // empty: no log
    bool start = false;
    // The transaction of each poll, as rv7316e-cli's --timeout and --retries.
    int timeoutMs = 1000;
    int retries = 2;
    // Names and alarm thresholds given for this run; they are kept for the
    // port and address (monitor/sensor_settings.h) like those set in the
    // window's table.
    std::map<std::uint8_t, QString> names;
    AddressPercents dry;
    AddressPercents wet;
    std::optional<int> silentAfterMinutes;  // none: no silence alarm
    bool rotateDaily = false;  // --csv-rotate daily
    QString openPath;          // --open: a log to show instead of polling
    // --export: the log opened made into a picture (.png, .svg) or a CSV
    // of its replies without a window, at exportSize, over --span (kept as
    // given: it is read in the log's own offsets) or the --last stretch up
    // to its last row, else the whole log.
    QString exportPath;
    QSize exportSize{1600, 900};
    QString exportSpan;
    std::optional<std::int64_t> exportLastMs;
    QString exportMarkers;  // --markers A,B: read as --span is
    // --y-range: the value axis fixed instead of following the lines.
    std::optional<ValueRange> valueRange;
    // --window: the length of the live view (10 minutes when not given).
    std::optional<std::int64_t> windowMs;
    bool trace = false;        // --trace: every request and reply in hex on standard error
    // --mqtt and the options that go with it, as rv7316e-cli poll takes
    // them; none: no publishing. The port, the sensors and the interval are
    // each run's.
    std::optional<mqtt::PublishSettings> publishing;
};

struct ParsedMonitorOptions {
    // NoDisplay: the options are good, but no window can be opened (a
    // report with --export needs none).
    enum class Action { Run, Help, Version, Fail, NoDisplay };
    Action action = Action::Run;
    MonitorOptions options;
    QString text;  // the help or version text, or what is wrong (one line)
};

// arguments include the program name first, as QCoreApplication::arguments()
// gives them. Needs a QCoreApplication for the program's name and version.
ParsedMonitorOptions ParseMonitorOptions(const QStringList& arguments);

}  // namespace rv
