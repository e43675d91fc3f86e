#pragma once

#include <QObject>

#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace rv::bench {

// The start-up measurement inside a probe program. The harness puts its
// steady_clock count (ns) into RV_BENCH_START_NS just before it starts the
// program; when the window gets its first paint event the probe takes the
// time since then, and once that paint is done it prints
//   first_paint_ms <ms> rss_kib <KiB> anon_kib <KiB>
// followed by a line "phase <name> <ms>" for each mark, and ends the event
// loop. No paint within ten seconds ends it with status 1.
class FirstPaintProbe : public QObject {
public:
    FirstPaintProbe();

    // The time since the start at the end of one step of the start-up.
    void mark(std::string name);
    // From here on, the first paint of window ends the measurement.
    void watch(QWidget& window);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish();

    std::vector<std::pair<std::string, double>> m_phases;
    bool m_painted = false;
    double m_firstPaintMs = 0;
};

}  // namespace rv::bench
