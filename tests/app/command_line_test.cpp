// rv7316e-tool's command line, run as the operator runs it: --help and
// --version answer without a display, anything else is refused.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 20000;

struct ToolRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

// The tool with no display at all unless platform names one.
ToolRun runTool(const QStringList& arguments, const QString& platform = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(RV_TOOL_PATH), arguments);
    ToolRun run;
    if (!tool.waitForFinished(kWaitMs) || tool.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = tool.exitCode();
    run.output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(tool.readAllStandardError());
    return run;
}

TEST(ToolCommandLine, HelpNeedsNoDisplay)
{
    for (const char* option : {"--help", "-h"}) {
        const ToolRun run = runTool({QString::fromLatin1(option)});
        EXPECT_EQ(run.exitCode, 0) << option << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.output.startsWith(QStringLiteral("Usage: "))) << run.output.toStdString();
        for (const char* mentioned : {"--help", "--version", "RV7316E_COMn"})
            EXPECT_TRUE(run.output.contains(QString::fromLatin1(mentioned))) << option << " lacks " << mentioned;
    }
}

TEST(ToolCommandLine, VersionNeedsNoDisplay)
{
    for (const char* option : {"--version", "-v"}) {
        const ToolRun run = runTool({QString::fromLatin1(option)});
        EXPECT_EQ(run.exitCode, 0) << option << ": " << run.errors.toStdString();
        EXPECT_EQ(run.output, QStringLiteral("rv7316e-tool " RV_VERSION "\n")) << option;
    }
}

TEST(ToolCommandLine, QtsOwnOptionsPassToTheWindow)
{
    const ToolRun run =
        runTool({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output, QStringLiteral("rv7316e-tool " RV_VERSION "\n"));
}

TEST(ToolCommandLine, RefusesWhatItDoesNotTake)
{
    const struct {
        QStringList arguments;
        const char* message;
    } rows[] = {
        {{QStringLiteral("--port")}, "Unknown option 'port'"},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--drift")},
         "Unknown option 'drift'"},
        {{QStringLiteral("COM3")}, "takes no arguments"},
    };
    for (const auto& row : rows) {
        const ToolRun run = runTool(row.arguments, QStringLiteral("offscreen"));
        EXPECT_EQ(run.exitCode, 1) << row.arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromLatin1(row.message))) << run.errors.toStdString();
    }
}

}  // namespace
