// The floor for the tool's start-up: the least a Qt Widgets program shows,
// a window with one label, under the same first-paint probe. With --chinese
// the label reads "打开串口", so the floor also pays for a CJK font, as any
// window of the tool must.
#include "bench/first_paint_probe.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <string_view>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const bool chinese = argc > 1 && std::string_view(argv[1]) == "--chinese";
    rv::bench::FirstPaintProbe probe;
    QWidget window;
    QLabel label(chinese ? QStringLiteral("打开串口") : QStringLiteral("RV7316E"), &window);
    probe.watch(window);
    window.show();
    return QApplication::exec();
}
