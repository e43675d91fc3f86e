// The tool as rv7316e-tool runs it (app/main.cpp), polling from the moment
// its window is up: the interval typed into txtTimerSet and "循环" clicked, as
// poll_loop_bench starts it. COM1 is whatever RV7316E_COM1 names. Prints
// "polling" once the polling timer runs, then polls until a signal ends it,
// so that a harness can take its CPU from outside over a steady window
// (bench/window_side_by_side_bench.py).
//
//   tool_poll_probe [--interval MS]

#include "app/application_setup.h"
#include "console/main_window.h"
#include "console/qt_message_boxes.h"
#include "process/stop_signals.h"
#include "transport/qt_serial_link.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

std::optional<int> intervalOf(int argc, char* argv[])
{
    if (argc == 1)
        return 50;
    if (argc != 3 || std::string_view(argv[1]) != "--interval")
        return std::nullopt;
    const std::string_view text = argv[2];
    int interval = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), interval);
    if (error != std::errc{} || end != text.data() + text.size() || interval < 50)
        return std::nullopt;
    return interval;
}

template <typename Widget>
Widget* control(rv::FrmMain& window, const char* name)
{
    return window.findChild<Widget*>(QString::fromLatin1(name));
}

}  // namespace

int main(int argc, char* argv[])
{
    const auto interval = intervalOf(argc, argv);
    if (!interval) {
        std::fprintf(stderr, "usage: tool_poll_probe [--interval MS]   (MS at least 50)\n");
        return 2;
    }
    rv::setUpDisplayConnection();
    QApplication app(argc, argv);
    rv::setUpApplication(app);

    rv::StopSignals stopSignals;
    QObject::connect(&stopSignals, &rv::StopSignals::arrived, &app,
                     [](int signal) { QCoreApplication::exit(rv::ExitStatusAfter(signal)); });
    rv::QtSerialLink link;
    rv::QtMessageBoxes boxes;
    rv::FrmMain window(link, boxes);
    boxes.setOwner(&window);
    window.startUp();
    window.show();

    auto* intervalBox = control<QLineEdit>(window, "txtTimerSet");
    auto* start = control<QPushButton>(window, "cmdOneM");
    auto* timer = window.findChild<QTimer*>(QStringLiteral("Timer2"));
    if (intervalBox == nullptr || start == nullptr || timer == nullptr) {
        std::fprintf(stderr, "tool_poll_probe: the window lacks its polling controls\n");
        return 1;
    }
    intervalBox->setText(QString::number(*interval));
    start->click();
    if (!timer->isActive()) {
        std::fprintf(stderr, "tool_poll_probe: polling did not start\n");
        return 1;
    }
    std::printf("polling\n");
    std::fflush(stdout);
    return QApplication::exec();
}
