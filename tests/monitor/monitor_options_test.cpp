/*
 * Checks how the monitor's argument list is turned into options, a request for help or version, or
 * a refusal with its exact wording. Most cases are rows of one table that a single parameterised
 * test feeds to rv::ParseMonitorOptions, and the row's action decides which parts of the result
 * are compared. The separate tests below cover options the table has no column for: names, alarm
 * thresholds, log rotation, reports, chart axes, publishing and tracing. No window or port is
 * opened, and each case parses its own arguments, so the tests share only constants and can run in
 * any order.
 */
#include "monitor/monitor_options.h"

#include <gtest/gtest.h>

namespace {

using Action = rv::ParsedMonitorOptions::Action;

// One command line and what parsing it must give. Rows are built by position, so a field added or
// moved here shifts the initialisers in the table below. The fields from port to start are
// compared only when action is Run, and error only when it is Fail; elsewhere they are fillers
// such as {} and 0.
struct OptionRow {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Given without the program name, which the test puts in front.
    QStringList arguments;
    Action action;
    QString port;
    QString addresses;
    int intervalMs;
    // QString compares null and empty as equal, so {} here matches either form of a path that was
    // not given.
    QString csv;
    bool start;
    // Compared with the whole message, so a change of wording or punctuation in the parser has to
    // be made in the table too.
    QString error;
};

// The table's tests run under Table/MonitorCommandLine, while the plain tests further down are in
// MonitorCommandLine, so a filter needs *MonitorCommandLine* to select both.
class MonitorCommandLine : public ::testing::TestWithParam<OptionRow> {};

TEST_P(MonitorCommandLine, ReadsTheChoicesOrSaysWhatIsWrong)
{
    const OptionRow& row = GetParam();
    // The first element stands where argv[0] would, so the row's own arguments start at index 1.
    const rv::ParsedMonitorOptions parsed =
        rv::ParseMonitorOptions(QStringList{QStringLiteral("rv7316e-monitor")} + row.arguments);
    EXPECT_EQ(parsed.action, row.action);
    // The action is compared first, without stopping the test. The branches then follow the
    // expected action, so a row that should fail but parses reports both the wrong action and the
    // text that differs.
    if (row.action == Action::Fail) {
        EXPECT_EQ(parsed.text, row.error);
        return;
    }
    // What is left here is Help or Version. Their text is only required to be there, so it can be
    // reworded without touching the table.
    if (row.action != Action::Run) {
        EXPECT_FALSE(parsed.text.isEmpty());
        return;
    }
    EXPECT_EQ(parsed.options.port, row.port);
    EXPECT_EQ(parsed.options.addresses, row.addresses);
    EXPECT_EQ(parsed.options.intervalMs, row.intervalMs);
    EXPECT_EQ(parsed.options.csvPath, row.csv);
    EXPECT_EQ(parsed.options.start, row.start);
}

// The port and addresses expected when a row gives none: the "defaults" row has no arguments and
// must yield COM1, address 1 and 1000 ms.
const QString kCom1 = QStringLiteral("COM1");
const QString kOne = QStringLiteral("1");

// Limits are tested on both sides: 50 and 3600000 ms are accepted as intervals, 49 and 3600001 are
// refused. The port "com3" must come back as "COM3", while "/dev/ttyUSB0" stays as typed. Where
// one option depends on another, as --csv-rotate does on --csv, a row leaves the needed one out.
// Rows about a bad value supply the options it depends on, so that the expected message is the one
// about the value.
INSTANTIATE_TEST_SUITE_P(
    Table, MonitorCommandLine,
    ::testing::Values(
        OptionRow{"defaults", {}, Action::Run, kCom1, kOne, 1000, {}, false, {}},
        OptionRow{"everything",
                  {"--port", "com3", "--addresses", "1-3", "--interval", "50", "--csv", "/tmp/a.csv", "--start"},
                  Action::Run, "COM3", "1-3", 50, "/tmp/a.csv", true, {}},
        OptionRow{"device_path", {"--port=/dev/ttyUSB0"}, Action::Run, "/dev/ttyUSB0", kOne, 1000, {}, false, {}},
        OptionRow{"longest_interval", {"--interval", "3600000"}, Action::Run, kCom1, kOne, 3600000, {}, false, {}},
        OptionRow{"help", {"--help"}, Action::Help, {}, {}, 0, {}, false, {}},
        OptionRow{"version", {"--version"}, Action::Version, {}, {}, 0, {}, false, {}},
        OptionRow{"com_zero", {"--port", "COM0"}, Action::Fail, {}, {}, 0, {}, false,
                  "--port：“COM0”不是 COM1 到 COM25，也不是设备路径"},
        OptionRow{"com_26", {"--port", "COM26"}, Action::Fail, {}, {}, 0, {}, false,
                  "--port：“COM26”不是 COM1 到 COM25，也不是设备路径"},
        OptionRow{"interval_too_short", {"--interval", "49"}, Action::Fail, {}, {}, 0, {}, false,
                  "--interval：“49”不是 50 到 3600000 之间的毫秒数"},
        OptionRow{"interval_too_long", {"--interval", "3600001"}, Action::Fail, {}, {}, 0, {}, false,
                  "--interval：“3600001”不是 50 到 3600000 之间的毫秒数"},
        OptionRow{"interval_not_a_number", {"--interval", "1s"}, Action::Fail, {}, {}, 0, {}, false,
                  "--interval：“1s”不是 50 到 3600000 之间的毫秒数"},
        OptionRow{"interval_with_a_sign", {"--interval", "+100"}, Action::Fail, {}, {}, 0, {}, false,
                  "--interval：“+100”不是 50 到 3600000 之间的毫秒数"},
        OptionRow{"timeout_zero", {"--timeout", "0"}, Action::Fail, {}, {}, 0, {}, false,
                  "--timeout：“0”不是 1 到 600000 之间的毫秒数"},
        OptionRow{"timeout_with_blanks", {"--timeout", " 100"}, Action::Fail, {}, {}, 0, {}, false,
                  "--timeout：“ 100”不是 1 到 600000 之间的毫秒数"},
        OptionRow{"retries_too_many", {"--retries", "101"}, Action::Fail, {}, {}, 0, {}, false,
                  "--retries：“101”不是 0 到 100 之间的次数"},
        OptionRow{"broadcast_address", {"--addresses", "0"}, Action::Fail, {}, {}, 0, {}, false,
                  "--addresses：地址 0 是广播地址，传感器不应答；请输入 1 到 250 之间的地址"},
        OptionRow{"unknown_option", {"--baud", "9600"}, Action::Fail, {}, {}, 0, {}, false,
                  "Unknown option 'baud'."},
        OptionRow{"stray_argument", {"poll"}, Action::Fail, {}, {}, 0, {}, false, "多余的参数：poll"},
        OptionRow{"name_without_address", {"--names", "north"}, Action::Fail, {}, {}, 0, {}, false,
                  "--names：“north” 缺少地址：请写成 地址=名称，例如 1=北区 30cm"},
        OptionRow{"dry_above_hundred", {"--dry", "3=120"}, Action::Fail, {}, {}, 0, {}, false,
                  "--dry：“120” 不是 0 到 100 之间、最多两位小数的水分值"},
        OptionRow{"wet_bad_address", {"--wet", "0=50"}, Action::Fail, {}, {}, 0, {}, false,
                  "--wet：“0” 不是 1 到 250 之间的地址"},
        OptionRow{"silence_zero", {"--silent-after", "0"}, Action::Fail, {}, {}, 0, {}, false,
                  "--silent-after：“0”不是 1 到 10080 之间的分钟数"},
        OptionRow{"rotate_hourly", {"--csv", "a.csv", "--csv-rotate", "hourly"}, Action::Fail, {}, {}, 0, {}, false,
                  "--csv-rotate：“hourly”不是 daily"},
        OptionRow{"rotate_without_log", {"--csv-rotate", "daily"}, Action::Fail, {}, {}, 0, {}, false,
                  "--csv-rotate 需要 --csv 给出记录文件"},
        OptionRow{"open_and_start", {"--open", "a.csv", "--start"}, Action::Fail, {}, {}, 0, {}, false,
                  "--open 打开的记录只供查看，不能与 --start 同用"},
        // Reports and the axes.
        OptionRow{"export_without_open", {"--export", "a.png"}, Action::Fail, {}, {}, 0, {}, false,
                  "--export 需要 --open 给出记录文件"},
        OptionRow{"export_other_suffix", {"--open", "a.csv", "--export", "a.jpg"}, Action::Fail, {}, {}, 0, {}, false,
                  "--export：“a.jpg”不以 .png、.svg 或 .csv 结尾"},
        OptionRow{"size_without_export", {"--size", "800x600"}, Action::Fail, {}, {}, 0, {}, false,
                  "--size 只用于 --export"},
        OptionRow{"size_too_small", {"--open", "a.csv", "--export", "a.png", "--size", "100x600"}, Action::Fail, {},
                  {}, 0, {}, false, "--size：“100x600”不是 WxH（每边 200 到 8000 像素），如 1600x900"},
        OptionRow{"span_and_last", {"--open", "a.csv", "--export", "a.csv", "--span", "2024-05-01,2024-05-02", "--last", "7d"},
                  Action::Fail, {}, {}, 0, {}, false, "--span 和 --last 只能给出一个"},
        OptionRow{"span_backwards", {"--open", "a.csv", "--export", "a.csv", "--span", "2024-05-02,2024-05-01T12:00"},
                  Action::Fail, {}, {}, 0, {}, false,
                  "--span：“2024-05-02,2024-05-01T12:00”不是 FROM,TO，如 2024-05-01,2024-05-07 或 "
                  "\"2024-05-01 06:00,2024-05-01 18:00\""},
        OptionRow{"last_without_unit", {"--open", "a.csv", "--export", "a.csv", "--last", "7"}, Action::Fail, {}, {},
                  0, {}, false, "--last：“7”不是一段时间，如 30m、6h 或 7d"},
        OptionRow{"markers_one_time", {"--open", "a.csv", "--export", "a.png", "--markers", "2024-05-01"}, Action::Fail,
                  {}, {}, 0, {}, false, "--markers：“2024-05-01”不是 A,B（A 在 B 之前），写法同 --span"},
        OptionRow{"y_range_upside_down", {"--y-range", "60,0"}, Action::Fail, {}, {}, 0, {}, false,
                  "--y-range：“60,0”不是 MIN,MAX（%，MIN 小于 MAX），如 0,60"},
        OptionRow{"window_zero", {"--window", "0h"}, Action::Fail, {}, {}, 0, {}, false,
                  "--window：“0h”不是一段时间，如 30m、6h 或 7d"},
        // The publishing options, as rv7316e-cli poll checks them, said in the monitor's words.
        OptionRow{"spool_without_mqtt", {"--spool", "/tmp/s"}, Action::Fail, {}, {}, 0, {}, false,
                  "--spool 需要 --mqtt 给出代理"},
        OptionRow{"mqtt_not_a_broker", {"--mqtt", "tcp://b"}, Action::Fail, {}, {}, 0, {}, false,
                  "--mqtt：“tcp://b”不是有效的代理地址：mqtt://HOST[:PORT] or mqtts://HOST[:PORT] is needed"},
        OptionRow{"topic_wildcard", {"--mqtt", "mqtt://b", "--mqtt-topic", "farm/#"}, Action::Fail, {}, {}, 0, {},
                  false, "--mqtt-topic：“farm/#”不是有效的主题前缀：it holds the wildcard '#'"},
        OptionRow{"line_empty", {"--mqtt", "mqtt://b", "--line", ""}, Action::Fail, {}, {}, 0, {}, false,
                  "--line：“”不是有效的线路名称：it is empty"},
        OptionRow{"offline_after_zero", {"--mqtt", "mqtt://b", "--offline-after", "0"}, Action::Fail, {}, {}, 0, {},
                  false, "--offline-after：“0”不是 1 到 1000000 之间的轮询次数"},
        OptionRow{"spool_too_small", {"--mqtt", "mqtt://b", "--spool-max", "4095"}, Action::Fail, {}, {}, 0, {},
                  false, "--spool-max：“4095”不是至少 4096 字节的大小，如 64M 或 1G"},
        OptionRow{"ca_without_tls", {"--mqtt", "mqtt://b", "--mqtt-ca", "ca.pem"}, Action::Fail, {}, {}, 0, {},
                  false, "--mqtt-ca 只用于 mqtts:// 代理"},
        OptionRow{"password_file_without_user", {"--mqtt", "mqtt://b", "--mqtt-password-file", "pw"}, Action::Fail,
                  {}, {}, 0, {}, false, "--mqtt-password-file 需要 --mqtt-user"}),
    [](const auto& row) { return std::string(row.param.name); });

// Here --csv and --open are given together and accepted; the table refuses --open only in
// combination with --start.
TEST(MonitorCommandLine, TakesNamesAlarmsRotationAndALogToOpen)
{
    const rv::ParsedMonitorOptions parsed = rv::ParseMonitorOptions(
        {QStringLiteral("rv7316e-monitor"), QStringLiteral("--names"), QStringLiteral("1=北区 30cm,2=南区 30cm"),
         QStringLiteral("--dry"), QStringLiteral("20,2=15.5"), QStringLiteral("--wet"), QStringLiteral("3=60"),
         QStringLiteral("--silent-after"), QStringLiteral("30"), QStringLiteral("--csv"), QStringLiteral("f.csv"),
         QStringLiteral("--csv-rotate"), QStringLiteral("daily"), QStringLiteral("--open"), QStringLiteral("old.csv")});
    // Stops here on a refusal and prints the parser's message, since the checks below would only
    // add noise about options that were never filled in.
    ASSERT_EQ(parsed.action, Action::Run) << parsed.text.toStdString();
    const rv::MonitorOptions& options = parsed.options;
    // The list is split at the comma, and the blank inside a name is kept as part of it.
    EXPECT_EQ(options.names, (std::map<std::uint8_t, QString>{{1, QStringLiteral("北区 30cm")}, {2, QStringLiteral("南区 30cm")}}));
    // Thresholds are held in hundredths of a percent. In "20,2=15.5" the bare 20 applies to
    // addresses without a value of their own, so address 1 gets 20 × 100 = 2000.
    EXPECT_EQ(options.dry.valueFor(1), 2000);
    // Address 2 has its own entry, which wins over the bare 20: 15.5 × 100 = 1550.
    EXPECT_EQ(options.dry.valueFor(2), 1550);
    // "3=60" has no bare value to fall back on, so address 1 has no wet threshold at all, which is
    // different from a threshold of 0.
    EXPECT_EQ(options.wet.valueFor(1), std::nullopt);
    EXPECT_EQ(options.wet.valueFor(3), 6000);
    EXPECT_EQ(options.silentAfterMinutes, 30);
    EXPECT_TRUE(options.rotateDaily);
    EXPECT_EQ(options.openPath, QStringLiteral("old.csv"));
}

// --ha-discovery's prefix may be left out, as in rv7316e-cli poll: the next
// option is not taken for it.
TEST(MonitorCommandLine, TakesAReportAndTheAxes)
{
    const rv::ParsedMonitorOptions parsed = rv::ParseMonitorOptions(
        {QStringLiteral("rv7316e-monitor"), QStringLiteral("--open"), QStringLiteral("field.csv"),
         QStringLiteral("--export"), QStringLiteral("week.SVG"), QStringLiteral("--size"), QStringLiteral("1280x720"),
         QStringLiteral("--last"), QStringLiteral("7d"), QStringLiteral("--y-range"), QStringLiteral("12.5,40"),
         QStringLiteral("--window"), QStringLiteral("6h")});
    ASSERT_EQ(parsed.action, Action::Run) << parsed.text.toStdString();
    // The suffix is accepted in capitals, and the path keeps the spelling it was typed with.
    EXPECT_EQ(parsed.options.exportPath, QStringLiteral("week.SVG"));
    EXPECT_EQ(parsed.options.exportSize, QSize(1280, 720));
    // 7d is seven days of 86,400,000 ms each, 604,800,000 ms in all.
    EXPECT_EQ(parsed.options.exportLastMs, 7 * 86'400'000LL);
    // The axis limits use hundredths of a percent as well: 12.5 becomes 1250 and 40 becomes 4000.
    EXPECT_EQ(parsed.options.valueRange, (rv::ValueRange{1250, 4000}));
    EXPECT_EQ(parsed.options.windowMs, 6 * 3'600'000LL);
}

TEST(MonitorCommandLine, HomeAssistantsPrefixMayBeLeftOut)
{
    const QString program = QStringLiteral("rv7316e-monitor");
    const QString mqtt = QStringLiteral("--mqtt");
    const QString broker = QStringLiteral("mqtt://b");
    const QString discovery = QStringLiteral("--ha-discovery");
    // The first row is the delicate one: --spool directly follows --ha-discovery, so it must be
    // read as an option with its own value and not as the prefix. The second ends the line after
    // --ha-discovery, and the third gives a prefix that replaces the default.
    const struct {
        QStringList arguments;
        QString prefix;
        QString spool;
    } rows[] = {
        {{program, mqtt, broker, discovery, QStringLiteral("--spool"), QStringLiteral("/tmp/s")},
         QStringLiteral("homeassistant"), QStringLiteral("/tmp/s")},
        {{program, mqtt, broker, discovery}, QStringLiteral("homeassistant"), {}},
        {{program, mqtt, broker, discovery, QStringLiteral("ha")}, QStringLiteral("ha"), {}},
    };
    for (const auto& row : rows) {
        const rv::ParsedMonitorOptions parsed = rv::ParseMonitorOptions(row.arguments);
        ASSERT_EQ(parsed.action, Action::Run) << parsed.text.toStdString();
        // publishing can be empty, so this must hold before the lines below dereference it.
        ASSERT_TRUE(parsed.options.publishing);
        // The arguments are printed on failure because the rows have no names to tell them apart.
        EXPECT_EQ(parsed.options.publishing->haDiscovery, row.prefix) << row.arguments.join(u' ').toStdString();
        EXPECT_EQ(parsed.options.publishing->spoolDirectory, row.spool);
    }
}

TEST(MonitorCommandLine, TraceIsOffUnlessAsked)
{
    const QString program = QStringLiteral("rv7316e-monitor");
    // Only the program name is passed, so this reads the default; the next line adds the flag
    // alone, making it the sole cause of the change.
    EXPECT_FALSE(rv::ParseMonitorOptions({program}).options.trace);
    EXPECT_TRUE(rv::ParseMonitorOptions({program, QStringLiteral("--trace")}).options.trace);
}

}  // namespace
