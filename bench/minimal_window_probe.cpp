// The floor for the tool's start-up: the least a Qt Widgets program shows,
// a window with one label, under the same first-paint probe.
#include "bench/first_paint_probe.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    QLabel label(QStringLiteral("RV7316E"), &window);
    rv::bench::FirstPaintProbe probe(window);
    window.show();
    return QApplication::exec();
}
