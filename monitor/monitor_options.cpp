#include "monitor/monitor_options.h"

#include "app/window_command_line.h"
#include "framing/whole_number.h"
#include "publish/broker_url.h"
#include "publish/publish_option_values.h"
#include "publish/topic_names.h"
#include "trend/address_list.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <optional>
#include <variant>

namespace rv {

namespace {

// --mqtt and the options that go with it, into options.publishing; what is
// wrong, in the monitor's words, when something is.
std::optional<QString> takePublishing(const QCommandLineParser& parser, MonitorOptions& options)
{
    const auto value = [&](const char* name) { return parser.value(QString::fromLatin1(name)); };
    const auto isSet = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    if (!isSet("mqtt")) {
        for (const char* name : {"mqtt-ca", "mqtt-topic", "mqtt-user", "mqtt-password-file", "offline-after",
                                 "ha-discovery", "spool", "spool-max"})
            if (isSet(name))
                return QStringLiteral("--%1 需要 --mqtt 给出代理").arg(QString::fromLatin1(name));
        return std::nullopt;
    }
    mqtt::PublishSettings settings;
    const auto url = publish::ParseBrokerUrl(value("mqtt").toStdString());
    if (const auto* error = std::get_if<publish::BrokerUrlError>(&url))
        return QStringLiteral("--mqtt：“%1”不是有效的代理地址：%2")
            .arg(value("mqtt"), QString::fromStdString(error->reason));
    settings.url = std::get<publish::BrokerUrl>(url);
    // A byte that is not UTF-8 reads as U+FFFD, which would reach the broker
    // in place of what was typed.
    for (const char* name : {"mqtt-topic", "ha-discovery", "mqtt-user", "mqtt-password-file", "mqtt-ca", "spool"})
        if (value(name).contains(QChar::ReplacementCharacter))
            return QStringLiteral("--%1：“%2”不是有效的 UTF-8").arg(QString::fromLatin1(name), value(name));
    for (const char* name : {"mqtt-topic", "ha-discovery"}) {
        if (!isSet(name))
            continue;
        if (const auto problem = publish::TopicPrefixProblem(value(name).toStdString()))
            return QStringLiteral("--%1：“%2”不是有效的主题前缀：%3")
                .arg(QString::fromLatin1(name), value(name), QString::fromStdString(*problem));
    }
    settings.topic = value("mqtt-topic");
    if (isSet("ha-discovery"))
        settings.haDiscovery = value("ha-discovery");
    settings.user = value("mqtt-user");
    settings.passwordFile = value("mqtt-password-file");
    settings.caFile = value("mqtt-ca");
    settings.spoolDirectory = value("spool");
    if (isSet("offline-after")) {
        const std::optional<long> polls =
            ParseWholeNumber(value("offline-after").toStdString(), publish::kOfflineAfterRange);
        if (!polls)
            return QStringLiteral("--offline-after：“%1”不是 %2 到 %3 之间的轮询次数")
                .arg(value("offline-after"))
                .arg(publish::kOfflineAfterRange.lowest)
                .arg(publish::kOfflineAfterRange.highest);
        settings.offlineAfter = static_cast<int>(*polls);
    }
    if (isSet("spool-max")) {
        const std::optional<std::uint64_t> bytes = publish::ParseSpoolSize(value("spool-max").toStdString());
        if (!bytes)
            return QStringLiteral("--spool-max：“%1”不是至少 4096 字节的大小，如 64M 或 1G").arg(value("spool-max"));
        settings.spoolMax = *bytes;
    }
    if (!settings.url.tls && isSet("mqtt-ca"))
        return QStringLiteral("--mqtt-ca 只用于 mqtts:// 代理");
    if (isSet("mqtt-password-file") && settings.user.isEmpty())
        return QStringLiteral("--mqtt-password-file 需要 --mqtt-user");
    settings.program = "rv7316e-monitor";
    options.publishing = std::move(settings);
    return std::nullopt;
}

}  // namespace

ParsedMonitorOptions ParseMonitorOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("RV7316E 趋势监测：按设定间隔轮询一条总线上的 RV7316E 土壤水分传感器，"
                       "绘制水分含量曲线，统计每个传感器的应答，并可记录为 CSV 文件。"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助并退出。"));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("串口：COM1 到 COM25（与主程序的编号相同，RV7316E_COMn 环境变量可指定设备），"
                       "或设备路径，如 /dev/ttyUSB0，或网关地址 tcp://HOST:PORT（透明传输）、"
                       "mbtcp://HOST[:PORT]（Modbus TCP，默认端口 502）。默认 COM1。"),
        QStringLiteral("P"));
    const QCommandLineOption addresses(QStringLiteral("addresses"),
                                       QStringLiteral("要监测的地址，如 1、1,3 或 1-4（1 到 250）。默认 1。"),
                                       QStringLiteral("LIST"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("轮询间隔，50 到 3600000 毫秒（1 小时）。默认 1000。"),
                                      QStringLiteral("MS"));
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("把每次轮询追加到此 CSV 文件（列与 rv7316e-cli poll --csv 相同）。"),
                                 QStringLiteral("FILE"));
    const QCommandLineOption start(QStringLiteral("start"), QStringLiteral("窗口打开时立即开始轮询。"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("每次请求的应答超时，1 到 600000 毫秒。默认 1000。"),
                                     QStringLiteral("MS"));
    const QCommandLineOption retries(QStringLiteral("retries"),
                                     QStringLiteral("无应答或应答有误时的重发次数，0 到 100。默认 2。"),
                                     QStringLiteral("N"));
    const QCommandLineOption csvRotate(QStringLiteral("csv-rotate"),
                                       QStringLiteral("daily：每个本地日期一个记录文件，名为 NAME-YYYY-MM-DD.csv，"
                                                      "每个文件都有表头。"),
                                       QStringLiteral("daily"));
    const QCommandLineOption names(QStringLiteral("names"),
                                   QStringLiteral("传感器名称，如 \"1=北区 30cm,2=南区 30cm\"；按串口和地址保存，下次仍用。"),
                                   QStringLiteral("LIST"));
    const QCommandLineOption dry(QStringLiteral("dry"),
                                 QStringLiteral("过干报警：水分低于此值（%）时报警，如 20，或按地址 \"20,3=15\"。"),
                                 QStringLiteral("PCT"));
    const QCommandLineOption wet(QStringLiteral("wet"),
                                 QStringLiteral("过湿报警：水分高于此值（%）时报警，写法同 --dry。"),
                                 QStringLiteral("PCT"));
    const QCommandLineOption silentAfter(QStringLiteral("silent-after"),
                                         QStringLiteral("无应答报警：传感器这么多分钟没有读数时报警（1 到 10080）。"),
                                         QStringLiteral("MINUTES"));
    const QCommandLineOption open(QStringLiteral("open"),
                                  QStringLiteral("打开一个 CSV 记录文件查看（只读，不轮询）。"),
                                  QStringLiteral("FILE"));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("在标准错误输出上逐行打印每个请求和应答的十六进制字节及其时间。"));
    const QCommandLineOption mqtt(QStringLiteral("mqtt"),
                                  QStringLiteral("把每个读数发布到此 MQTT 代理：mqtt://HOST[:PORT]（1883）或 "
                                                 "mqtts://HOST[:PORT]（TLS，8883），与 rv7316e-cli poll --mqtt 相同。"),
                                  QStringLiteral("URL"));
    const QCommandLineOption mqttTopic(QStringLiteral("mqtt-topic"),
                                       QStringLiteral("主题前缀。默认 rv7316e/<主机名>/<串口名>。"),
                                       QStringLiteral("PREFIX"));
    const QCommandLineOption mqttUser(QStringLiteral("mqtt-user"), QStringLiteral("以此用户名登录代理。"),
                                      QStringLiteral("NAME"));
    const QCommandLineOption mqttPasswordFile(
        QStringLiteral("mqtt-password-file"),
        QStringLiteral("从此文件的第一行读取代理密码（否则从 RV7316E_MQTT_PASSWORD 环境变量）。"),
        QStringLiteral("FILE"));
    const QCommandLineOption mqttCa(QStringLiteral("mqtt-ca"),
                                    QStringLiteral("mqtts：用来检查代理证书的 CA 证书（PEM）。默认用系统的 CA。"),
                                    QStringLiteral("FILE"));
    const QCommandLineOption spool(QStringLiteral("spool"),
                                   QStringLiteral("发布缓存目录：代理确认之前读数保存在这里，重启后继续发送。默认在内存中。"),
                                   QStringLiteral("DIR"));
    const QCommandLineOption spoolMax(QStringLiteral("spool-max"),
                                      QStringLiteral("发布缓存的上限，如 64M 或 1G（至少 4096 字节），满了丢弃最旧的读数。"
                                                     "默认 256M。"),
                                      QStringLiteral("SIZE"));
    const QCommandLineOption haDiscovery(QStringLiteral("ha-discovery"),
                                         QStringLiteral("发布 Home Assistant 的自动发现配置，使用此发现前缀（通常为 "
                                                        "homeassistant）。"),
                                         QStringLiteral("PREFIX"));
    const QCommandLineOption offlineAfter(QStringLiteral("offline-after"),
                                          QStringLiteral("传感器连续这么多次轮询没有读数后发布为离线（1 到 1000000）。"
                                                         "默认 3。"),
                                          QStringLiteral("N"));
    parser.addOptions({help, port, addresses, interval, csv, csvRotate, start, timeout, retries, names, dry, wet,
                       silentAfter, open, trace, mqtt, mqttTopic, mqttUser, mqttPasswordFile, mqttCa, spool,
                       spoolMax, haDiscovery, offlineAfter});
    addVersionOptions(parser);
    addQtWindowOptions(parser);

    ParsedMonitorOptions parsed;
    const auto fail = [&](const QString& message) {
        parsed.action = ParsedMonitorOptions::Action::Fail;
        parsed.text = message;
        return parsed;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(help)) {
        parsed.action = ParsedMonitorOptions::Action::Help;
        parsed.text = parser.helpText();
        return parsed;
    }
    if (versionAsked(parser)) {
        parsed.action = ParsedMonitorOptions::Action::Version;
        parsed.text = QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n';
        return parsed;
    }

    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().join(u' ')));

    MonitorOptions& options = parsed.options;
    if (parser.isSet(port)) {
        const PortName name = parsePortName(parser.value(port).toStdString());
        if (name.kind == PortName::Kind::Invalid && !name.problem.empty())
            return fail(QStringLiteral("--port：“%1”不是有效的网关地址：%2")
                            .arg(parser.value(port), QString::fromStdString(name.problem)));
        if (name.kind == PortName::Kind::Invalid)
            return fail(QStringLiteral("--port：“%1”不是 COM1 到 COM25，也不是设备路径").arg(parser.value(port)));
        options.port = QString::fromStdString(portNameText(name));
    }
    if (parser.isSet(addresses)) {
        options.addresses = parser.value(addresses);
        const AddressList list = ParseAddressList(options.addresses.toStdString());
        if (!list.error.empty())
            return fail(QStringLiteral("--addresses：") + QString::fromStdString(list.error));
    }
    // The same whole numbers as rv7316e-cli takes, said in the monitor's words.
    const auto whole = [&](const QCommandLineOption& option, WholeRange range, int& value) {
        const std::optional<long> number = ParseWholeNumber(parser.value(option).toStdString(), range);
        if (number)
            value = static_cast<int>(*number);
        return number.has_value();
    };
    const auto between = [&](const QCommandLineOption& option, WholeRange range, const QString& unit) {
        return QStringLiteral("%1：“%2”不是 %3 到 %4 之间的%5")
            .arg(QStringLiteral("--") + option.names().constFirst(), parser.value(option))
            .arg(range.lowest)
            .arg(range.highest)
            .arg(unit);
    };
    const WholeRange intervalRange{kLeastIntervalMs, kGreatestIntervalMs};
    if (parser.isSet(interval) && !whole(interval, intervalRange, options.intervalMs))
        return fail(between(interval, intervalRange, QStringLiteral("毫秒数")));
    if (parser.isSet(timeout) && !whole(timeout, kTimeoutMsRange, options.timeoutMs))
        return fail(between(timeout, kTimeoutMsRange, QStringLiteral("毫秒数")));
    if (parser.isSet(retries) && !whole(retries, kRetriesRange, options.retries))
        return fail(between(retries, kRetriesRange, QStringLiteral("次数")));
    options.csvPath = parser.value(csv);
    if (parser.isSet(csvRotate)) {
        if (parser.value(csvRotate) != QStringLiteral("daily"))
            return fail(QStringLiteral("--csv-rotate：“%1”不是 daily").arg(parser.value(csvRotate)));
        if (options.csvPath.isEmpty())
            return fail(QStringLiteral("--csv-rotate 需要 --csv 给出记录文件"));
        options.rotateDaily = true;
    }
    if (parser.isSet(names)) {
        const AddressTexts parsedNames = ParseAddressTexts(parser.value(names).toStdString());
        if (!parsedNames.error.empty())
            return fail(QStringLiteral("--names：") + QString::fromStdString(parsedNames.error));
        for (const auto& [address, name] : parsedNames.texts)
            options.names[address] = QString::fromStdString(name);
    }
    for (const auto& [option, target] : {std::pair{&dry, &options.dry}, std::pair{&wet, &options.wet}}) {
        if (!parser.isSet(*option))
            continue;
        *target = ParseAddressPercents(parser.value(*option).toStdString());
        if (!target->error.empty())
            return fail(QStringLiteral("--") + option->names().constFirst() + QStringLiteral("：") +
                        QString::fromStdString(target->error));
    }
    const WholeRange silenceRange{1, kGreatestSilenceMinutes};
    int silence = 0;
    if (parser.isSet(silentAfter)) {
        if (!whole(silentAfter, silenceRange, silence))
            return fail(between(silentAfter, silenceRange, QStringLiteral("分钟数")));
        options.silentAfterMinutes = silence;
    }
    options.openPath = parser.value(open);
    if (!options.openPath.isEmpty() && parser.isSet(start))
        return fail(QStringLiteral("--open 打开的记录只供查看，不能与 --start 同用"));
    options.start = parser.isSet(start);
    options.trace = parser.isSet(trace);
    if (const std::optional<QString> problem = takePublishing(parser, options)) {
        parsed.action = ParsedMonitorOptions::Action::Fail;
        parsed.text = *problem;
        return parsed;
    }
    if (const std::optional<QString> why = missingDisplay(parser)) {
        parsed.action = ParsedMonitorOptions::Action::NoDisplay;
        parsed.text = *why;
    }
    return parsed;
}

}  // namespace rv
