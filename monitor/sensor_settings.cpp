/*
 * Keeps each sensor's name and alarm thresholds in QSettings under a group made from port and
 * address. Loading and saving build the same group through groupOf(), and a value that is not set
 * is a key that is not there. SettingsForRun() goes through the run's addresses, lays the given
 * options over what was stored and saves only the differences.
 */
#include "monitor/sensor_settings.h"

#include <QSettings>

#include <cctype>

namespace rv {

namespace {

// A device path's slashes would nest groups, and QSettings takes '%' as its
// own escape: the port is one key of letters, digits, '.' and '-', every
// other byte of its UTF-8 written as _XX ("/dev/ttyUSB0" is
// "_2Fdev_2FttyUSB0"), so two ports never share a key.
QString groupOf(const QString& port, std::uint8_t address)
{
    QString key;
    for (const char byte : port.toUtf8()) {
        // isalnum() is undefined for negative values, which a plain char can hold for bytes from
        // 0x80 up; as unsigned, 0xE5 becomes "_E5".
        const auto c = static_cast<unsigned char>(byte);
        if (std::isalnum(c) || c == '.' || c == '-')
            key += QLatin1Char(byte);
        else
            key += QStringLiteral("_%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    // The key holds no '%', so the second arg() finds only its own place marker.
    return QStringLiteral("sensors/%1/%2").arg(key).arg(address);
}

// Gives none for a missing key, text that is no number, or a value outside 0 to 10000 (0 to 100
// percent): 2550 is kept, 10001 is dropped.
std::optional<std::int32_t> threshold(const QSettings& settings, const QString& key)
{
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok && value >= 0 && value <= 10000 ? std::optional<std::int32_t>(value) : std::nullopt;
}

}  // namespace

SensorSetting LoadSensorSetting(const QString& port, std::uint8_t address)
{
    QSettings settings;
    settings.beginGroup(groupOf(port, address));
    return {settings.value(QStringLiteral("name")).toString(), threshold(settings, QStringLiteral("dry")),
            threshold(settings, QStringLiteral("wet"))};
}

void SaveSensorSetting(const QString& port, std::uint8_t address, const SensorSetting& setting)
{
    QSettings settings;
    settings.beginGroup(groupOf(port, address));
    // Removing the key is what makes a cleared value load as none. The 0 from value_or() below is
    // never written for an unset threshold, which matters because 0 is itself a valid one.
    const auto store = [&](const QString& key, const QVariant& value, bool set) {
        if (set)
            settings.setValue(key, value);
        else
            settings.remove(key);
    };
    store(QStringLiteral("name"), setting.name, !setting.name.isEmpty());
    store(QStringLiteral("dry"), setting.dry.value_or(0), setting.dry.has_value());
    store(QStringLiteral("wet"), setting.wet.value_or(0), setting.wet.has_value());
}

QString SensorLabel(std::uint8_t address, const QString& name)
{
    return name.isEmpty() ? QStringLiteral("地址 %1").arg(address) : QStringLiteral("%1（%2）").arg(name).arg(address);
}

std::vector<SensorSetting> SettingsForRun(const QString& port, const std::vector<std::uint8_t>& addresses,
                                          const MonitorOptions* given)
{
    // The result follows the order of addresses, so entry i belongs to addresses[i].
    std::vector<SensorSetting> settings;
    for (std::uint8_t address : addresses) {
        const SensorSetting stored = LoadSensorSetting(port, address);
        SensorSetting setting = stored;
        if (given) {
            if (const auto name = given->names.find(address); name != given->names.end())
                setting.name = name->second;
            // An address without a given threshold keeps its stored one; the command line can
            // replace a threshold here but not clear it.
            if (const auto dry = given->dry.valueFor(address))
                setting.dry = dry;
            if (const auto wet = given->wet.valueFor(address))
                setting.wet = wet;
        }
        if (setting != stored)
            SaveSensorSetting(port, address, setting);
        settings.push_back(setting);
    }
    return settings;
}

}  // namespace rv
