/*
 * Turns the typed results of polling, logging and alarm tracking into the Chinese text shown in
 * cells, the status line and notifications. These are free functions with no shared state: what
 * they say depends on their arguments alone. An empty string stands for nothing to report, and
 * callers append it or test it with isEmpty. The status line's alarm part and its tooltip start
 * from the same list of sensor and alarm pairs, so both follow the order of the sensors handed in.
 */
#include "monitor/monitor_texts.h"

#include "sensor/register_map.h"
#include "trend/address_values.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace rv {

QString ThresholdText(std::optional<std::int32_t> hundredths)
{
    return hundredths ? QString::fromStdString(PercentText(*hundredths)) : QString();
}

// The value is an integer count of hundredths, so whole and fraction are split with integer
// arithmetic and no rounding comes in: 1850 gives "18.50".
QString PercentCellText(std::optional<std::int32_t> hundredths)
{
    if (!hundredths)
        return QStringLiteral("—");
    // The sign is printed apart from the digits, because integer division would lose it for small
    // values: -5 has the whole part 0 and must read "-0.05". The remainder is padded to two digits
    // for the same reason that 5 is not ".5".
    const std::int32_t magnitude = std::abs(*hundredths);
    return QStringLiteral("%1%2.%3")
        .arg(*hundredths < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

// The mean is in hundredths too but need not be a whole number, so it is rounded to two decimals
// here: 1850.4 shows as "18.50".
QString MeanText(std::optional<double> mean)
{
    return mean ? QString::number(*mean / 100.0, 'f', 2) : QStringLiteral("—");
}

QString OpenFailureText(const master::PortOpening& opening)
{
    switch (opening.failure) {
    case master::OpenFailure::Missing:
        return QStringLiteral("找不到设备");
    case master::OpenFailure::Busy:
        return QStringLiteral("被其他程序占用");
    case master::OpenFailure::NoPermission:
        return QStringLiteral("没有访问权限（用户是否在 dialout 组中？）");
    case master::OpenFailure::BadAddress:
        return QStringLiteral("网关地址无效");
    case master::OpenFailure::Unreachable:
        return QStringLiteral("连不上网关");
    // Failures without a wording of their own share the general text after the switch.
    case master::OpenFailure::Other:
    case master::OpenFailure::None:
        break;
    }
    return QStringLiteral("无法打开");
}

namespace {

// What stood at the log's path instead of a regular file.
QString kindText(master::FileKind kind)
{
    switch (kind) {
    case master::FileKind::Fifo:
        return QStringLiteral("是命名管道，");
    case master::FileKind::Device:
        return QStringLiteral("是设备，");
    case master::FileKind::Socket:
        return QStringLiteral("是套接字，");
    case master::FileKind::Other:
        break;
    }
    return {};
}

}  // namespace

QString LogProblemText(const QString& path, const master::PollLogStatus& status)
{
    // Only the open and write failures quote the system's own message; the other problems are
    // explained in full by their text.
    const QString system = QString::fromStdString(status.systemText());
    switch (status.problem) {
    case master::PollLogProblem::CannotOpen:
        // The two-argument form of arg fills both places in one pass, so a path that itself
        // contains "%2" is not filled in again.
        return QStringLiteral("无法打开记录文件 %1：%2").arg(path, system);
    case master::PollLogProblem::NotRegularFile:
        // The kind's text brings its own trailing comma, so the sentence also reads correctly when
        // the kind is Other and that text is empty.
        return QStringLiteral("记录文件 %1 %2不是普通文件，不写入").arg(path, kindText(status.kind));
    case master::PollLogProblem::DanglingLink:
        return QStringLiteral("记录文件 %1 是指向不存在文件的符号链接，不新建").arg(path);
    case master::PollLogProblem::OtherColumns:
        return QStringLiteral("记录文件 %1 的列与轮询记录的列不同，不追加").arg(path);
    case master::PollLogProblem::Locked:
        return QStringLiteral("记录文件 %1 正由另一个程序写入，不追加").arg(path);
    case master::PollLogProblem::WriteFailed:
        return QStringLiteral("记录文件 %1 写入失败：%2").arg(path, system);
    case master::PollLogProblem::None:
        break;
    }
    return {};
}

QString AlarmStartText(AlarmKind kind, const QString& label, std::optional<std::int32_t> value,
                       const SensorSetting& setting, int silentMinutes)
{
    // Empty without a value. Only the dry and wet texts use it; a silence has no reading to quote.
    const QString reading = value ? QString::fromStdString(PercentText(*value)) : QString();
    switch (kind) {
    case AlarmKind::Dry:
        // The percent sign after a placeholder is literal, since no digit follows it: 1200 against
        // a limit of 1500 reads "12.00%（低于 15.00%）".
        return QStringLiteral("%1 过干：%2%（低于 %3%）").arg(label, reading, ThresholdText(setting.dry));
    case AlarmKind::Wet:
        return QStringLiteral("%1 过湿：%2%（高于 %3%）").arg(label, reading, ThresholdText(setting.wet));
    case AlarmKind::Silent:
        return QStringLiteral("%1 已 %2 分钟没有读数").arg(label).arg(silentMinutes);
    }
    return {};
}

QString AlarmShortText(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::Dry:
        return QStringLiteral("过干");
    case AlarmKind::Wet:
        return QStringLiteral("过湿");
    case AlarmKind::Silent:
        return QStringLiteral("无读数");
    }
    return {};
}

namespace {

// Sets the order in which alarms are listed and counted. A kind left out here would appear in
// neither the status line nor the tooltip.
constexpr std::array kAlarmKinds{AlarmKind::Dry, AlarmKind::Wet, AlarmKind::Silent};

// Alarms named one by one in the status line; more are counted.
constexpr qsizetype kMostAlarmsNamed = 3;

// One entry per active alarm, not per sensor: a sensor both dry and silent gives two, side by
// side.
QStringList AlarmEntries(const std::vector<SensorAlarms>& sensors)
{
    QStringList entries;
    for (const SensorAlarms& sensor : sensors)
        for (const AlarmKind kind : kAlarmKinds)
            if (sensor.state.active(kind))
                entries << sensor.label + u' ' + AlarmShortText(kind);
    return entries;
}

}  // namespace

QString AlarmStatusPart(const std::vector<SensorAlarms>& sensors)
{
    const QStringList entries = AlarmEntries(sensors);
    if (entries.isEmpty())
        return {};
    // The limit is on entries. Two sensors that are both dry and silent make four, so the counts
    // are used: "2 个过干，2 个无读数".
    if (entries.size() <= kMostAlarmsNamed)
        return QStringLiteral("；报警：") + entries.join(QStringLiteral("，"));
    QStringList counts;
    for (const AlarmKind kind : kAlarmKinds) {
        const auto count = std::count_if(sensors.begin(), sensors.end(),
                                         [&](const SensorAlarms& sensor) { return sensor.state.active(kind); });
        if (count > 0)
            counts << QStringLiteral("%1 个%2").arg(count).arg(AlarmShortText(kind));
    }
    return QStringLiteral("；报警：") + counts.join(QStringLiteral("，"));
}

QString AlarmListText(const std::vector<SensorAlarms>& sensors)
{
    return AlarmEntries(sensors).join(u'\n');
}

QString CurrentText(const SensorTrend& trend)
{
    const std::optional<std::int32_t> current = trend.statistics().current();
    // A value is shown as it is, and a sensor not polled yet gets the dash, since it has no
    // outcome to explain.
    if (current || !trend.polled())
        return PercentCellText(current);
    switch (trend.lastOutcome()) {
    case PollOutcome::Timeout:
        return QStringLiteral("无应答");
    case PollOutcome::Error:
        return QStringLiteral("错误");
    case PollOutcome::PortLost:
        return QStringLiteral("断开");
    case PollOutcome::Reading:
        break;
    }
    return PercentCellText(current);
}

QString PastRunProblem(const QString& path, const PastRunLog& log)
{
    // The error is checked first, because a log that failed to open may have no trends either and
    // would otherwise be reported as having no readable rows.
    if (!log.error.empty())
        return QStringLiteral("无法打开记录 %1：%2").arg(path, QString::fromStdString(log.error));
    if (log.trends.empty())
        return QStringLiteral("记录 %1 中没有可读的轮询行").arg(path);
    return {};
}

}  // namespace rv
