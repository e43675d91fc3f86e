/*
 * Turns the monitor's command line into a ParsedMonitorOptions: what to do next, the text to print
 * if it ends there, and the options for a run. ParseMonitorOptions registers the rows from
 * monitorRows with a QCommandLineParser, answers help and version, then checks the values one
 * group at a time and stops at the first problem. takeReport and takePublishing handle the export
 * and broker groups, writing into the same MonitorOptions and returning a message only on failure.
 * Order matters between the groups, as some checks read what an earlier one stored.
 */
#include "monitor/monitor_options.h"

#include "app/window_command_line.h"
#include "framing/whole_number.h"
#include "options/publishing_rows.h"
#include "publish/broker_url.h"
#include "publish/publish_option_values.h"
#include "publish/topic_names.h"
#include "trend/address_list.h"
#include "trend/report_span.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace rv {

namespace {

// --mqtt and the options that go with it, into options.publishing; what is
// wrong, in the monitor's words, when something is.
std::optional<QString> takePublishing(const QCommandLineParser& parser, MonitorOptions& options)
{
    const auto value = [&](const char* name) { return parser.value(QString::fromLatin1(name)); };
    const auto isSet = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    // Without a broker the other publishing options would do nothing, so giving one is an error
    // rather than being passed over. With none given, options.publishing is left alone.
    if (!isSet("mqtt")) {
        for (const QString& name : options::BrokerOnlyOptions())
            if (parser.isSet(name))
                return QStringLiteral("--%1 需要 --mqtt 给出代理").arg(name);
        return std::nullopt;
    }
    // Filled in as a local and moved into options only after the last check, so a failure halfway
    // leaves no partial settings behind.
    mqtt::PublishSettings settings;
    const auto url = publish::ParseBrokerUrl(value("mqtt").toStdString());
    // Both texts go in with a single arg() call, so a "%2" inside what was typed is not mistaken
    // for the second place.
    if (const auto* error = std::get_if<publish::BrokerUrlError>(&url))
        return QStringLiteral("--mqtt：“%1”不是有效的代理地址：%2")
            .arg(value("mqtt"), QString::fromStdString(error->reason));
    settings.url = std::get<publish::BrokerUrl>(url);
    // A byte that is not UTF-8 reads as U+FFFD, which would reach the broker
    // in place of what was typed.
    for (const char* name : {"mqtt-topic", "line", "ha-discovery", "mqtt-user", "mqtt-password-file", "mqtt-ca", "spool"})
        if (value(name).contains(QChar::ReplacementCharacter))
            return QStringLiteral("--%1：“%2”不是有效的 UTF-8").arg(QString::fromLatin1(name), value(name));
    // Both are prefixes of topics and obey one rule. An option not given is skipped, so its
    // default is not put to the test.
    for (const char* name : {"mqtt-topic", "ha-discovery"}) {
        if (!isSet(name))
            continue;
        if (const auto problem = publish::TopicPrefixProblem(value(name).toStdString()))
            return QStringLiteral("--%1：“%2”不是有效的主题前缀：%3")
                .arg(QString::fromLatin1(name), value(name), QString::fromStdString(*problem));
    }
    settings.topic = value("mqtt-topic");
    // The line name, like the discovery prefix below, is assigned only when its option is given;
    // otherwise the field keeps the value that PublishSettings starts with. The topic above is
    // taken either way, so there the parser's default applies.
    if (isSet("line")) {
        if (const auto problem = publish::LineNameProblem(value("line").toStdString()))
            return QStringLiteral("--line：“%1”不是有效的线路名称：%2")
                .arg(value("line"), QString::fromStdString(*problem));
        settings.line = value("line");
    }
    if (isSet("ha-discovery"))
        settings.haDiscovery = value("ha-discovery");
    settings.user = value("mqtt-user");
    settings.passwordFile = value("mqtt-password-file");
    settings.caFile = value("mqtt-ca");
    settings.spoolDirectory = value("spool");
    if (isSet("offline-after")) {
        // The range comes from the same constant the message prints, so the limits told to the
        // user cannot drift from those enforced. It also bounds the number before it is narrowed
        // from long to int.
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
    // These two checks look at combinations, so they wait until the URL and the user name are
    // stored. A CA file has a use only where the connection is TLS.
    if (!settings.url.tls && isSet("mqtt-ca"))
        return QStringLiteral("--mqtt-ca 只用于 mqtts:// 代理");
    // The user name itself is tested, not whether its option was given, so an empty --mqtt-user
    // counts as none.
    if (isSet("mqtt-password-file") && settings.user.isEmpty())
        return QStringLiteral("--mqtt-password-file 需要 --mqtt-user");
    settings.program = "rv7316e-monitor";
    options.publishing = std::move(settings);
    return std::nullopt;
}

// --export and the options that shape a report, --y-range and --window,
// into options; what is wrong when something is.
std::optional<QString> takeReport(const QCommandLineParser& parser, MonitorOptions& options)
{
    const auto value = [&](const char* name) { return parser.value(QString::fromLatin1(name)); };
    const auto isSet = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    // The value range and the window length serve the live window too, so they are read ahead of
    // the early return for runs without --export.
    if (isSet("y-range")) {
        options.valueRange = ParseValueRange(value("y-range").toStdString());
        if (!options.valueRange)
            return QStringLiteral("--y-range：“%1”不是 MIN,MAX（%，MIN 小于 MAX），如 0,60").arg(value("y-range"));
    }
    // The pairs point at the fields, so one loop parses both durations; "30m" is stored as 1800000
    // ms. A malformed --last is reported here, before the check that it has an --export to go
    // with.
    for (const auto& [name, target] : {std::pair{"window", &options.windowMs}, std::pair{"last", &options.exportLastMs}}) {
        if (!isSet(name))
            continue;
        *target = ParseDurationMs(value(name).toStdString());
        if (!*target)
            return QStringLiteral("--%1：“%2”不是一段时间，如 30m、6h 或 7d").arg(QString::fromLatin1(name), value(name));
    }
    options.exportPath = value("export");
    // Options that only shape a report are refused without one. An empty --export value counts as
    // no report, since the path is what is tested.
    for (const char* name : {"size", "span", "last", "markers"})
        if (isSet(name) && options.exportPath.isEmpty())
            return QStringLiteral("--%1 只用于 --export").arg(QString::fromLatin1(name));
    if (options.exportPath.isEmpty())
        return std::nullopt;
    // Reads the path that ParseMonitorOptions has already stored from --open, so this function has
    // to be called after that.
    if (options.openPath.isEmpty())
        return QStringLiteral("--export 需要 --open 给出记录文件");
    const QString suffix = options.exportPath.section(u'.', -1).toLower();
    // The dot is looked for separately because section() returns the whole text when there is
    // none: a file named just "png" would otherwise pass as having that suffix. Case does not
    // matter, so "week.PNG" is accepted.
    if (!options.exportPath.contains(u'.') || (suffix != u"png" && suffix != u"svg" && suffix != u"csv"))
        return QStringLiteral("--export：“%1”不以 .png、.svg 或 .csv 结尾").arg(options.exportPath);
    // spanOf would use the span and ignore the length of time, so the pair is refused rather than
    // one being dropped silently.
    if (isSet("span") && isSet("last"))
        return QStringLiteral("--span 和 --last 只能给出一个");
    if (isSet("span")) {
        options.exportSpan = value("span");
        // Only the form is checked here, with default offsets, because the log has not been read
        // yet. The text is what is kept, and WriteReport parses it again with the log's offsets.
        if (!ParseReportSpan(options.exportSpan.toStdString(), LogOffsets{}))
            return QStringLiteral("--span：“%1”不是 FROM,TO，如 2024-05-01,2024-05-07 或 "
                                  "\"2024-05-01 06:00,2024-05-01 18:00\"")
                .arg(options.exportSpan);
    }
    if (isSet("markers")) {
        options.exportMarkers = value("markers");
        // Checked and kept as text like the span. Markers may go with either --span or --last, or
        // with neither.
        if (!ParseReportSpan(options.exportMarkers.toStdString(), LogOffsets{}))
            return QStringLiteral("--markers：“%1”不是 A,B（A 在 B 之前），写法同 --span").arg(options.exportMarkers);
    }
    if (isSet("size")) {
        const QStringList sides = value("size").split(u'x');
        // Gives a side only when the split made exactly two parts, so the index is in range:
        // "1600x900" yields 1600 and 900, while "1600" or "1x2x3" yields nothing for either side.
        // The limits of 200 and 8000 are repeated in the help text and the message below; change
        // them together.
        const auto side = [&](int i) {
            return sides.size() == 2 ? ParseWholeNumber(sides[i].toStdString(), {200, 8000}) : std::nullopt;
        };
        if (!side(0) || !side(1))
            return QStringLiteral("--size：“%1”不是 WxH（每边 200 到 8000 像素），如 1600x900").arg(value("size"));
        options.exportSize = QSize(static_cast<int>(*side(0)), static_cast<int>(*side(1)));
    }
    return std::nullopt;
}

// The monitor's options, in the order --help lists them; the publishing
// options are those of rv7316e-cli poll, said in the monitor's words.
std::vector<options::OptionRow> monitorRows()
{
    // A range in a row is more than help: ParseMonitorOptions looks it up by option name to check
    // the number. The rows for interval, timeout, retries and silent-after must therefore keep
    // theirs.
    std::vector<options::OptionRow> rows{
        {{QStringLiteral("h"), QStringLiteral("help")}, {}, QStringLiteral("显示本帮助并退出。")},
        {{QStringLiteral("port")}, QStringLiteral("P"),
         QStringLiteral("串口：COM1 到 COM25（与主程序的编号相同，RV7316E_COMn 环境变量可指定设备），"
                        "或设备路径，如 /dev/ttyUSB0，或网关地址 tcp://HOST:PORT（透明传输）、"
                        "mbtcp://HOST[:PORT]（Modbus TCP，默认端口 502）。默认 COM1。")},
        {{QStringLiteral("addresses")}, QStringLiteral("LIST"),
         QStringLiteral("要监测的地址，如 1、1,3 或 1-4（1 到 250）。默认 1。")},
        {{QStringLiteral("interval")}, QStringLiteral("MS"),
         QStringLiteral("轮询间隔，50 到 3600000 毫秒（1 小时）。默认 1000。"),
         WholeRange{kLeastIntervalMs, kGreatestIntervalMs}},
        {{QStringLiteral("csv")}, QStringLiteral("FILE"),
         QStringLiteral("把每次轮询追加到此 CSV 文件（列与 rv7316e-cli poll --csv 相同）。")},
        {{QStringLiteral("csv-rotate")}, QStringLiteral("daily"),
         QStringLiteral("daily：每个本地日期一个记录文件，名为 NAME-YYYY-MM-DD.csv，每个文件都有表头。")},
        {{QStringLiteral("start")}, {}, QStringLiteral("窗口打开时立即开始轮询。")},
        {{QStringLiteral("timeout")}, QStringLiteral("MS"),
         QStringLiteral("每次请求的应答超时，1 到 600000 毫秒。默认 1000。"), kTimeoutMsRange},
        {{QStringLiteral("retries")}, QStringLiteral("N"),
         QStringLiteral("无应答或应答有误时的重发次数，0 到 100。默认 2。"), kRetriesRange},
        {{QStringLiteral("names")}, QStringLiteral("LIST"),
         QStringLiteral("传感器名称，如 \"1=北区 30cm,2=南区 30cm\"；按串口和地址保存，下次仍用。")},
        {{QStringLiteral("dry")}, QStringLiteral("PCT"),
         QStringLiteral("过干报警：水分低于此值（%）时报警，如 20，或按地址 \"20,3=15\"。")},
        {{QStringLiteral("wet")}, QStringLiteral("PCT"), QStringLiteral("过湿报警：水分高于此值（%）时报警，写法同 --dry。")},
        {{QStringLiteral("silent-after")}, QStringLiteral("MINUTES"),
         QStringLiteral("无应答报警：传感器这么多分钟没有读数时报警（1 到 10080）。"),
         WholeRange{1, kGreatestSilenceMinutes}},
        {{QStringLiteral("open")}, QStringLiteral("FILE"), QStringLiteral("打开一个 CSV 记录文件查看（只读，不轮询）。")},
        {{QStringLiteral("export")}, QStringLiteral("OUT"),
         QStringLiteral("不开窗口，把 --open 打开的记录存为图片（.png、.svg）或 CSV（.csv：time,address,label,moisture），"
                        "然后退出；无需显示器。")},
        {{QStringLiteral("size")}, QStringLiteral("WxH"),
         QStringLiteral("--export 图片的宽和高（像素，200 到 8000），如 1600x900。默认 1600x900。")},
        {{QStringLiteral("span")}, QStringLiteral("FROM,TO"),
         QStringLiteral("--export 的时间段，如 2024-05-01,2024-05-07 或 \"2024-05-01 06:00,2024-05-01 18:00\"，"
                        "按记录中各行的时区读；只有日期的 TO 表示到当天结束。默认整个记录。")},
        {{QStringLiteral("last")}, QStringLiteral("DURATION"),
         QStringLiteral("--export 到记录最后一行为止的这么长时间，如 7d、12h、30m。")},
        {{QStringLiteral("markers")}, QStringLiteral("A,B"),
         QStringLiteral("--export 图片上的两个标记 A 和 B，写法同 --span，如 \"2024-05-01 06:00,2024-05-01 18:00\"；"
                        "图上列出每条曲线在两处的值、变化和每小时变化率。")},
        {{QStringLiteral("y-range")}, QStringLiteral("MIN,MAX"),
         QStringLiteral("纵轴固定为 MIN 到 MAX（%），如 0,60；不给出时纵轴随曲线自动缩放。")},
        {{QStringLiteral("window")}, QStringLiteral("DURATION"),
         QStringLiteral("实时曲线显示最近这么长时间，如 30m、6h、2d。默认 10m。")},
        {{QStringLiteral("trace")}, {},
         QStringLiteral("在标准错误输出上逐行打印每个请求和应答的十六进制字节及其时间。")},
    };
    // Added at the end, so --help lists the publishing options after the monitor's own.
    for (options::OptionRow& row : options::PublishingRows(options::HelpLanguage::Chinese))
        rows.push_back(std::move(row));
    return rows;
}

}  // namespace

ParsedMonitorOptions ParseMonitorOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("RV7316E 趋势监测：按设定间隔轮询一条总线上的 RV7316E 土壤水分传感器，"
                       "绘制水分含量曲线，统计每个传感器的应答，并可记录为 CSV 文件。"));
    // Kept for the whole function, as the number checks further down look up their ranges in it.
    const std::vector<options::OptionRow> rows = monitorRows();
    options::AddOptionRows(parser, rows);
    addVersionOptions(parser);
    addQtWindowOptions(parser);

    ParsedMonitorOptions parsed;
    // Marks the result as failed and returns a copy of it, so that each check can end the function
    // in one statement.
    const auto fail = [&](const QString& message) {
        parsed.action = ParsedMonitorOptions::Action::Fail;
        parsed.text = message;
        return parsed;
    };
    // parse() only reports an error, where process() would print it and exit by itself. That
    // leaves the printing and the exit status to the caller.
    if (!parser.parse(options::WithOptionalValues(arguments, options::PublishingOptionalValues())))
        return fail(parser.errorText());
    const auto isSet = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    const auto value = [&](const char* name) { return parser.value(QString::fromLatin1(name)); };
    // Help, then version, are answered before any value is checked, so --help works beside a bad
    // --port. An option the parser does not know has already failed above.
    if (isSet("help")) {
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

    // A reference into the result, so whatever is stored from here on is returned with it.
    MonitorOptions& options = parsed.options;
    if (isSet("port")) {
        const PortName name = parsePortName(value("port").toStdString());
        // An invalid name with a problem text is a gateway address that went wrong, and the reason
        // is passed on. One without is neither a COM number nor a path, and gets the general
        // message.
        if (name.kind == PortName::Kind::Invalid && !name.problem.empty())
            return fail(QStringLiteral("--port：“%1”不是有效的网关地址：%2")
                            .arg(value("port"), QString::fromStdString(name.problem)));
        if (name.kind == PortName::Kind::Invalid)
            return fail(QStringLiteral("--port：“%1”不是 COM1 到 COM25，也不是设备路径").arg(value("port")));
        // Stored as portNameText writes it, not as it was typed.
        options.port = QString::fromStdString(portNameText(name));
    }
    if (isSet("addresses")) {
        options.addresses = value("addresses");
        // The list is parsed only to find an error; options keeps the text.
        const AddressList list = ParseAddressList(options.addresses.toStdString());
        if (!list.error.empty())
            return fail(QStringLiteral("--addresses：") + QString::fromStdString(list.error));
    }
    // The same whole numbers as rv7316e-cli takes, in the ranges the rows
    // give, said in the monitor's words; the message's unit names what
    // counts.
    const auto whole = [&](const char* name, const QString& unit, int& target) -> std::optional<QString> {
        // Both the row and its range are dereferenced unchecked: name must be an option in rows
        // that has a range. The target is written only on success.
        const WholeRange range = *options::FindOptionRow(rows, QString::fromLatin1(name))->range;
        const std::optional<long> number = ParseWholeNumber(value(name).toStdString(), range);
        if (!number)
            return QStringLiteral("--%1：“%2”不是 %3 到 %4 之间的%5")
                .arg(QString::fromLatin1(name), value(name))
                .arg(range.lowest)
                .arg(range.highest)
                .arg(unit);
        target = static_cast<int>(*number);
        return std::nullopt;
    };
    const QString milliseconds = QStringLiteral("毫秒数");
    // Each entry ties an option to the noun for its message and the field it fills. An option not
    // given is skipped, so the field keeps its default.
    for (const auto& [name, unit, target] : {std::tuple{"interval", milliseconds, &options.intervalMs},
                                             std::tuple{"timeout", milliseconds, &options.timeoutMs},
                                             std::tuple{"retries", QStringLiteral("次数"), &options.retries}}) {
        if (!isSet(name))
            continue;
        if (const std::optional<QString> problem = whole(name, unit, *target))
            return fail(*problem);
    }
    options.csvPath = value("csv");
    if (isSet("csv-rotate")) {
        if (value("csv-rotate") != QStringLiteral("daily"))
            return fail(QStringLiteral("--csv-rotate：“%1”不是 daily").arg(value("csv-rotate")));
        // Tests the path stored just above, so --csv has to be read first; an empty path counts as
        // none.
        if (options.csvPath.isEmpty())
            return fail(QStringLiteral("--csv-rotate 需要 --csv 给出记录文件"));
        options.rotateDaily = true;
    }
    if (isSet("names")) {
        const AddressTexts parsedNames = ParseAddressTexts(value("names").toStdString());
        if (!parsedNames.error.empty())
            return fail(QStringLiteral("--names：") + QString::fromStdString(parsedNames.error));
        for (const auto& [address, name] : parsedNames.texts)
            options.names[address] = QString::fromStdString(name);
    }
    for (const auto& [name, target] : {std::pair{"dry", &options.dry}, std::pair{"wet", &options.wet}}) {
        if (!isSet(name))
            continue;
        *target = ParseAddressPercents(value(name).toStdString());
        // The parsed limits are already in options when the error is looked at, which does no harm
        // because a failed result is not run.
        if (!target->error.empty())
            return fail(QStringLiteral("--") + QString::fromLatin1(name) + QStringLiteral("：") +
                        QString::fromStdString(target->error));
    }
    if (isSet("silent-after")) {
        // Goes through a plain int, the type whole() fills, so silentAfterMinutes is assigned only
        // when a valid number was given.
        int silence = 0;
        if (const std::optional<QString> problem = whole("silent-after", QStringLiteral("分钟数"), silence))
            return fail(*problem);
        options.silentAfterMinutes = silence;
    }
    options.openPath = value("open");
    // A log that is opened is for viewing and --start would begin polling, so the two exclude each
    // other. The path is stored first because takeReport needs it as well.
    if (!options.openPath.isEmpty() && isSet("start"))
        return fail(QStringLiteral("--open 打开的记录只供查看，不能与 --start 同用"));
    options.start = isSet("start");
    options.trace = isSet("trace");
    if (const std::optional<QString> problem = takeReport(parser, options))
        return fail(*problem);
    // Reached only when the report options are in order, so when both groups have a mistake the
    // report's is the one told.
    if (const std::optional<QString> problem = takePublishing(parser, options)) {
        parsed.action = ParsedMonitorOptions::Action::Fail;
        parsed.text = *problem;
        return parsed;
    }
    // Comes last, so a wrong option is reported even on a machine with no display. It needs the
    // exportPath that takeReport stored: a report is drawn offscreen and goes ahead without a
    // display.
    if (const std::optional<QString> why = missingDisplay(parser); why && options.exportPath.isEmpty()) {
        parsed.action = ParsedMonitorOptions::Action::NoDisplay;
        parsed.text = *why;
    }
    return parsed;
}

}  // namespace rv
