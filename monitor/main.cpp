#include "app/application_setup.h"
#include "app/qt_translation.h"
#include "monitor/headless_export.h"
#include "monitor/monitor_options.h"
#include "monitor/monitor_texts.h"
#include "monitor/monitor_window.h"
#include "process/standard_descriptors.h"
#include "process/stop_signals.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QGuiApplication>
#include <QIcon>

#include <cstdio>
#include <optional>
#include <utility>

namespace {

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("rv7316e-monitor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RV_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvo"));
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!rv::OpenStandardDescriptors())
        return 1;
    // The command line is read before any display is opened, so --help,
    // --version and a bad option work on a machine without one.
    rv::ParsedMonitorOptions parsed;
    {
        QCoreApplication core(argc, argv);
        nameApplication();
        rv::installQtChineseTranslation(core);
        parsed = rv::ParseMonitorOptions(QCoreApplication::arguments());
    }
    switch (parsed.action) {
    case rv::ParsedMonitorOptions::Action::Help:
    case rv::ParsedMonitorOptions::Action::Version:
        std::fputs(parsed.text.toLocal8Bit().constData(), stdout);
        return 0;
    case rv::ParsedMonitorOptions::Action::Fail:
        std::fprintf(stderr, "rv7316e-monitor: %s\n", parsed.text.toLocal8Bit().constData());
        std::fputs("rv7316e-monitor --help 显示用法。\n", stderr);
        return 1;
    case rv::ParsedMonitorOptions::Action::NoDisplay:
        std::fprintf(stderr, "rv7316e-monitor: %s\n", parsed.text.toLocal8Bit().constData());
        return 1;
    case rv::ParsedMonitorOptions::Action::Run:
        break;
    }
    // A log to open is read before any window: what cannot be shown (a
    // folder, a FIFO, a device, no poll log) is said without one.
    std::optional<rv::PastRunLog> pastRun;
    if (!parsed.options.openPath.isEmpty()) {
        pastRun = rv::ReadPastRunFile(parsed.options.openPath.toStdString());
        const QString problem = rv::PastRunProblem(parsed.options.openPath, *pastRun);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "rv7316e-monitor: %s\n", problem.toLocal8Bit().constData());
            return 1;
        }
    }

    // A report draws offscreen: no display is needed, none is opened. Run
    // from cron, whatever it says is mailed: Qt's own uncategorised notes
    // (the offscreen platform's size hints, a missing runtime directory)
    // say nothing about the report, whose status and message do.
    // QT_LOGGING_RULES still turns them on.
    if (!parsed.options.exportPath.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
    }
    QApplication app(argc, argv);
    nameApplication();
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tarvo.rv7316e_monitor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/rv7316e-monitor.png")));
    rv::useChineseFont(app);
    rv::installQtChineseTranslation(app);
    if (!parsed.options.exportPath.isEmpty()) {
        const rv::ReportResult report = rv::WriteReport(parsed.options, std::move(*pastRun));
        if (!report.problem.isEmpty())
            std::fprintf(stderr, "rv7316e-monitor: %s\n", report.problem.toLocal8Bit().constData());
        return static_cast<int>(report.status);
    }

    // Before the port opens: a signal ends the run (the log closed) and the
    // program, whose window then closes the port and with it its lock file.
    rv::StopSignals stopSignals;
    rv::MonitorWindow window(parsed.options);
    QObject::connect(&stopSignals, &rv::StopSignals::arrived, &window, [&window](int signal) {
        window.endRunThen([signal] { QCoreApplication::exit(rv::ExitStatusAfter(signal)); });
    });
    window.show();
    if (pastRun && !window.showPastRun(parsed.options.openPath, std::move(*pastRun))) {
        std::fprintf(stderr, "rv7316e-monitor: %s\n", window.statusText().toLocal8Bit().constData());
        return 1;
    }
    if (parsed.options.start)
        window.beginRun();
    return QApplication::exec();
}
