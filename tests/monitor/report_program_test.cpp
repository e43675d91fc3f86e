// Reports without a window: rv7316e-monitor --open LOG --export OUT run
// with no display at all (no DISPLAY, no platform chosen) on a log written
// at +08:00 and read on a UTC machine, as cron would run it.

#include "master/poll_record.h"
#include "program_run.h"
#include "test_files.h"

#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Three hours from 05:00 at +08:00, a row a minute for two sensors; the
// moisture rises 2 % an hour from 30 % and 31 %, every 7th poll of
// sensor 2 unanswered. With a byte-order mark and CRLF, as a spreadsheet
// saves it.
std::vector<std::string> writeLog(const std::string& path)
{
    std::vector<std::string> rows;
    for (int minute = 0; minute < 180; ++minute) {
        for (int address = 1; address <= 2; ++address) {
            char time[40];
            std::snprintf(time, sizeof time, "2024-05-01T%02d:%02d:00.000+08:00", 5 + minute / 60, minute % 60);
            std::string row = std::string(time) + "," + std::to_string(address);
            if (address == 2 && minute % 7 == 0) {
                row += ",no-reply,,,,,,,,,,no reply (3 attempts),南区";
            } else {
                const int hundredths = 2900 + address * 100 + minute * 200 / 60;
                char moisture[16];
                std::snprintf(moisture, sizeof moisture, "%d.%02d", hundredths / 100, hundredths % 100);
                row += std::string(",reply,") + moisture + ",100,1.5000,-1.23,100.00,0.00,4000,750,12.3,," +
                       (address == 1 ? "北区 30cm" : "南区");
            }
            rows.push_back(row);
        }
    }
    std::ofstream out(path, std::ios::binary);
    out << "\xEF\xBB\xBF" << rv::master::PollCsvHeader() << "\r\n";
    for (const std::string& row : rows)
        out << row << "\r\n";
    return rows;
}

class Reports : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir);
        rows = writeLog(log);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The monitor with no display to open and no platform named.
    rv::testing::ProgramRun report(std::vector<std::string> arguments) const
    {
        std::vector<std::string> command{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                         "TZ=UTC", RV_MONITOR_PATH, "--open", log};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Ends within a second or two; the bound only tells an end from a hang.
        return rv::testing::RunProgram("/usr/bin/env", command, 20s);
    }

    const std::string dir = rv::testing::TempPath("monitor_report");
    const std::string log = dir + "/field.csv";
    std::vector<std::string> rows;
};

TEST_F(Reports, APictureAtTheSizeAsked)
{
    const std::string png = dir + "/week.png";
    const rv::testing::ProgramRun run = report({"--export", png, "--size", "1200x700"});
    ASSERT_EQ(run.exitCode, 0) << rv::testing::Describe(run);
    EXPECT_EQ(QImage(QString::fromStdString(png)).size(), QSize(1200, 700));
    // Cron mails whatever a report says: a written one says nothing.
    EXPECT_EQ(run.errors, "");
}

// The span's rows as the log has them: its times in +08:00 though the
// machine is on UTC, its values the log's, a poll without a reply with an
// empty moisture.
TEST_F(Reports, ACsvOfTheSpanHoldsTheLogsRowsInTheirOffset)
{
    const std::string csv = dir + "/morning.csv";
    const rv::testing::ProgramRun run = report({"--export", csv, "--span", "2024-05-01 06:00,2024-05-01 06:09"});
    ASSERT_EQ(run.exitCode, 0) << rv::testing::Describe(run);
    std::vector<std::string> expected{"time,address,label,moisture"};
    for (const std::string& row : rows) {
        if (row.compare(0, 16, "2024-05-01T06:00") < 0 || row.compare(0, 16, "2024-05-01T06:09") > 0)
            continue;
        const std::size_t address = row.find(',') + 1;
        const bool first = row[address] == '1';
        const std::size_t result = row.find(',', address) + 1;
        const std::size_t moisture = row.find(',', result) + 1;
        const std::string value =
            row.compare(result, 5, "reply") == 0 ? row.substr(moisture, row.find(',', moisture) - moisture) : "";
        expected.push_back(row.substr(0, result) + (first ? "北区 30cm（1）," : "南区（2）,") + value);
    }
    ASSERT_EQ(expected.size(), 21u);
    EXPECT_EQ(rv::testing::LinesOf(rv::testing::ContentsOf(csv)), expected);
}

// A fixed value axis narrower than the lines: every point of every line in
// the SVG lies inside the plot, whose top and bottom grid lines bound it,
// and no shape reaches past the picture.
TEST_F(Reports, AnSvgKeepsItsLinesInsideThePlot)
{
    const std::string svg = dir + "/cut.svg";
    const rv::testing::ProgramRun run = report({"--export", svg, "--size", "1000x600", "--y-range", "31,33"});
    ASSERT_EQ(run.exitCode, 0) << rv::testing::Describe(run);
    QFile file(QString::fromStdString(svg));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&file));
    // Series colours (series_palette.cpp's first two) and the plot's grid.
    const QStringList seriesColours{QStringLiteral("#0072b2"), QStringLiteral("#d55e00")};
    struct Line {
        bool series;
        std::vector<QPointF> points;
    };
    std::vector<Line> lines;
    const QDomNodeList groups = document.elementsByTagName(QStringLiteral("g"));
    for (int g = 0; g < groups.size(); ++g) {
        const QDomElement group = groups.at(g).toElement();
        QPointF shift;
        const QRegularExpressionMatch matrix =
            QRegularExpression(QStringLiteral("matrix\\(1,0,0,1,([-0-9.]+),([-0-9.]+)\\)")).match(group.attribute(QStringLiteral("transform")));
        if (matrix.hasMatch())
            shift = QPointF(matrix.captured(1).toDouble(), matrix.captured(2).toDouble());
        for (QDomElement shape = group.firstChildElement(); !shape.isNull(); shape = shape.nextSiblingElement()) {
            if (shape.tagName() == u"rect") {
                const QRectF rect(shape.attribute(QStringLiteral("x")).toDouble() + shift.x(),
                                  shape.attribute(QStringLiteral("y")).toDouble() + shift.y(),
                                  shape.attribute(QStringLiteral("width")).toDouble(),
                                  shape.attribute(QStringLiteral("height")).toDouble());
                EXPECT_TRUE(QRectF(0, 0, 1000, 600).contains(rect)) << "a rect past the picture";
            }
            if (shape.tagName() != u"polyline")
                continue;
            Line line{seriesColours.contains(group.attribute(QStringLiteral("stroke"))), {}};
            for (const QString& pair : shape.attribute(QStringLiteral("points")).split(u' ', Qt::SkipEmptyParts)) {
                const QStringList xy = pair.split(u',');
                line.points.emplace_back(xy[0].toDouble() + shift.x(), xy[1].toDouble() + shift.y());
            }
            lines.push_back(std::move(line));
        }
    }
    // The grid: long horizontal lines that are no series'.
    qreal top = 600;
    qreal bottom = 0;
    for (const Line& line : lines)
        if (!line.series && line.points.size() == 2 && line.points[0].y() == line.points[1].y() &&
            std::abs(line.points[1].x() - line.points[0].x()) > 500) {
            top = std::min(top, line.points[0].y());
            bottom = std::max(bottom, line.points[0].y());
        }
    ASSERT_LT(top, bottom) << "the plot's grid was found";
    std::size_t seriesPoints = 0;
    for (const Line& line : lines) {
        if (!line.series || line.points.size() < 3)  // legend swatches are two points
            continue;
        for (const QPointF& point : line.points) {
            ++seriesPoints;
            EXPECT_GE(point.y(), top - 0.5);
            EXPECT_LE(point.y(), bottom + 0.5);
        }
    }
    EXPECT_GT(seriesPoints, 50u) << "the lines were drawn";
}

struct ReportFailure {
    const char* name;
    std::vector<std::string> arguments;  // after --open LOG; OUT stands for a path in the test's folder
    int exitCode;
};

void PrintTo(const ReportFailure& row, std::ostream* out)
{
    *out << row.name;
}

class ReportFailures : public Reports, public testing::WithParamInterface<ReportFailure> {};

TEST_P(ReportFailures, EndWithTheDocumentedStatus)
{
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments)
        if (argument == "OUT")
            argument = dir + "/out.png";
        else if (argument == "LOG")
            argument = log;
    const rv::testing::ProgramRun run = report(arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << rv::testing::Describe(run);
    EXPECT_EQ(rv::testing::LinesOf(run.errors).empty(), false) << "says why";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportFailures,
    testing::Values(ReportFailure{"FolderMissing", {"--export", "/nonexistent/folder/out.png"}, 6},
                    ReportFailure{"CsvIntoAFolder", {"--export", "/nonexistent/folder/out.csv"}, 6},
                    ReportFailure{"SvgIntoAFolder", {"--export", "/nonexistent/folder/out.svg"}, 6},
                    ReportFailure{"SpanPastTheEnd", {"--export", "OUT", "--span", "2024-05-01T06:00,2024-05-01T05:00"}, 1},
                    ReportFailure{"BadSize", {"--export", "OUT", "--size", "12x"}, 1},
                    ReportFailure{"NoLogOpened", {"--open", "", "--export", "OUT"}, 1},
                    ReportFailure{"LogIsAFolder", {"--open", "/tmp", "--export", "OUT"}, 1}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
