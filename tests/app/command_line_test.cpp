// The programs' command lines, run as the operator runs them: --help and
// --version answer without a display, anything else is refused, the same
// way in all four.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Limits how long one program may run, so that one which opens its window and stays up fails the
// test instead of hanging it.
constexpr int kWaitMs = 20000;

// A program that does not start, crashes or runs out of time leaves these defaults. The -1 matches
// neither 0 nor 1, the codes the tests expect, so such a run cannot pass for an answer or a
// refusal.
struct ToolRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

// A program with no display at all unless platform names one.
ToolRun runProgram(const QString& program, const QStringList& arguments, const QString& platform = QString())
{
    // Works on a copy of the test's own environment, so everything except the display variables
    // reaches the program unchanged.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    // Inserted after the removal above, so the caller's platform is the one that counts, whatever
    // the test itself was started with.
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    ToolRun run;
    // The exit status is checked too because a crashed program also counts as finished, and its
    // exit code would mean nothing.
    if (!tool.waitForFinished(kWaitMs) || tool.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = tool.exitCode();
    run.output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(tool.readAllStandardError());
    return run;
}

ToolRun runTool(const QStringList& arguments, const QString& platform = QString())
{
    return runProgram(QStringLiteral(RV_TOOL_PATH), arguments, platform);
}

// No platform is passed, so exit code 0 shows that the help was printed without a display being
// needed.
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
        // Compares the whole output, so an extra line or a missing newline fails. The literals
        // around RV_VERSION join at compile time, which requires the macro to be a string literal.
        EXPECT_EQ(run.output, QStringLiteral("rv7316e-tool " RV_VERSION "\n")) << option;
    }
}

TEST(ToolCommandLine, QtsOwnOptionsPassToTheWindow)
{
    // Qt takes -platform together with its value. Were they left in place, "offscreen" would count
    // as a stray argument, which this program refuses.
    const ToolRun run =
        runTool({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output, QStringLiteral("rv7316e-tool " RV_VERSION "\n"));
}

// A platform that needs no screen is given here because a missing display also ends in exit code
// 1. The message is checked as well, to tell which refusal it was.
TEST(ToolCommandLine, RefusesWhatItDoesNotTake)
{
    // Each message is a fragment looked for in the error output, so the text around it may change
    // freely.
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

// Runs each row against each program and judges it by the expected answer. Eight rows times four
// programs, less -v for rv7316e-sim, make 31 runs.
TEST(ProgramCommandLines, CommonOptionsWithoutADisplay)
{
    enum class Answer { Usage, Version, Refusal };
    const struct {
        const char* arguments;  // split at spaces
        Answer answer;
    } rows[] = {
        {"--help", Answer::Usage},       {"-h", Answer::Usage},          {"--version", Answer::Version},
        {"-V", Answer::Version},         {"-v", Answer::Version},        {"--frob", Answer::Refusal},
        {"stray", Answer::Refusal},      {"-V stray", Answer::Version},
    };
    const struct {
        const char* name;
        const char* path;
        bool versionAlias;  // -v has long meant --version here
    } programs[] = {
        {"rv7316e-tool", RV_TOOL_PATH, true},
        {"rv7316e-monitor", RV_MONITOR_PATH, true},
        {"rv7316e-cli", RV_CLI_PATH, true},
        {"rv7316e-sim", RV_SIM_PATH, false},
    };
    for (const auto& program : programs) {
        for (const auto& row : rows) {
            // "-V stray" becomes two arguments and expects the version: the option is answered
            // even though a stray argument follows, while "stray" alone is refused.
            const QStringList arguments = QString::fromLatin1(row.arguments).split(u' ');
            // rv7316e-sim has no such alias, so the row is left out for it rather than expected to
            // be refused.
            if (arguments.first() == u"-v" && !program.versionAlias)
                continue;
            const ToolRun run = runProgram(QString::fromLatin1(program.path), arguments);
            const std::string where = std::string(program.name) + " " + row.arguments;
            switch (row.answer) {
            case Answer::Usage:
                EXPECT_EQ(run.exitCode, 0) << where << ": " << run.errors.toStdString();
                EXPECT_TRUE(run.output.contains(QStringLiteral("--version"))) << where << ": " << run.output.toStdString();
                // Help that was asked for belongs on standard output; anything on standard error
                // fails the row.
                EXPECT_TRUE(run.errors.isEmpty()) << where;
                break;
            case Answer::Version:
                EXPECT_EQ(run.exitCode, 0) << where << ": " << run.errors.toStdString();
                EXPECT_EQ(run.output, QString::fromLatin1(program.name) + QStringLiteral(" " RV_VERSION "\n")) << where;
                break;
            // A refusal keeps standard output empty, so a script reading it gets nothing, and
            // explains itself in one or two complete lines. Counting newlines works because the
            // text must also end with one.
            case Answer::Refusal: {
                EXPECT_EQ(run.exitCode, 1) << where;
                EXPECT_TRUE(run.output.isEmpty()) << where << ": " << run.output.toStdString();
                const qsizetype lines = run.errors.count(u'\n');
                EXPECT_TRUE(run.errors.endsWith(u'\n') && lines >= 1 && lines <= 2)
                    << where << ": " << run.errors.toStdString();
                break;
            }
            }
        }
    }
}

// Started without arguments or a platform, the programs get as far as needing a display. Exactly
// one newline is allowed, so further lines of diagnostics beside the message fail the test.
TEST(ProgramCommandLines, WindowsSayThereIsNoDisplay)
{
    for (const char* path : {RV_TOOL_PATH, RV_MONITOR_PATH}) {
        const ToolRun run = runProgram(QString::fromLatin1(path), {});
        EXPECT_EQ(run.exitCode, 1) << path;
        EXPECT_EQ(run.errors.count(u'\n'), 1) << path << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral(": no display; "))) << run.errors.toStdString();
    }
}

}  // namespace
