#include "monitor/monitor_options.h"

#include <gtest/gtest.h>

namespace {

using Action = rv::ParsedMonitorOptions::Action;

struct OptionRow {
    const char* name;
    QStringList arguments;
    Action action;
    QString port;
    QString addresses;
    int intervalMs;
    QString csv;
    bool start;
    QString error;
};

class MonitorCommandLine : public ::testing::TestWithParam<OptionRow> {};

TEST_P(MonitorCommandLine, ReadsTheChoicesOrSaysWhatIsWrong)
{
    const OptionRow& row = GetParam();
    const rv::ParsedMonitorOptions parsed =
        rv::ParseMonitorOptions(QStringList{QStringLiteral("rv7316e-monitor")} + row.arguments);
    EXPECT_EQ(parsed.action, row.action);
    if (row.action == Action::Fail) {
        EXPECT_EQ(parsed.text, row.error);
        return;
    }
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

const QString kCom1 = QStringLiteral("COM1");
const QString kOne = QStringLiteral("1");

INSTANTIATE_TEST_SUITE_P(
    Table, MonitorCommandLine,
    ::testing::Values(
        OptionRow{"defaults", {}, Action::Run, kCom1, kOne, 1000, {}, false, {}},
        OptionRow{"everything",
                  {"--port", "com3", "--addresses", "1-3", "--interval", "50", "--csv", "/tmp/a.csv", "--start"},
                  Action::Run, "COM3", "1-3", 50, "/tmp/a.csv", true, {}},
        OptionRow{"device_path", {"--port=/dev/ttyUSB0"}, Action::Run, "/dev/ttyUSB0", kOne, 1000, {}, false, {}},
        OptionRow{"longest_interval", {"--interval", "60000"}, Action::Run, kCom1, kOne, 60000, {}, false, {}},
        OptionRow{"help", {"--help"}, Action::Help, {}, {}, 0, {}, false, {}},
        OptionRow{"version", {"--version"}, Action::Version, {}, {}, 0, {}, false, {}},
        OptionRow{"com_zero", {"--port", "COM0"}, Action::Fail, {}, {}, 0, {}, false,
                  "--port：“COM0”不是 COM1 到 COM25，也不是设备路径"},
        OptionRow{"com_26", {"--port", "COM26"}, Action::Fail, {}, {}, 0, {}, false,
                  "--port：“COM26”不是 COM1 到 COM25，也不是设备路径"},
        OptionRow{"interval_too_short", {"--interval", "49"}, Action::Fail, {}, {}, 0, {}, false,
                  "--interval：“49”不是 50 到 60000 之间的毫秒数"},
        OptionRow{"interval_too_long", {"--interval", "60001"}, Action::Fail, {}, {}, 0, {}, false,
                  "--interval：“60001”不是 50 到 60000 之间的毫秒数"},
        OptionRow{"interval_not_a_number", {"--interval", "1s"}, Action::Fail, {}, {}, 0, {}, false,
                  "--interval：“1s”不是 50 到 60000 之间的毫秒数"},
        OptionRow{"interval_with_a_sign", {"--interval", "+100"}, Action::Fail, {}, {}, 0, {}, false,
                  "--interval：“+100”不是 50 到 60000 之间的毫秒数"},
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
        OptionRow{"stray_argument", {"poll"}, Action::Fail, {}, {}, 0, {}, false, "多余的参数：poll"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
