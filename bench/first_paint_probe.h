#pragma once

#include <QObject>

class QWidget;

namespace rv::bench {

// The start-up measurement inside a probe program. The harness puts its
// steady_clock count (ns) into RV_BENCH_START_NS just before it starts the
// program; when the window gets its first paint event the probe takes the
// time since then, and once that paint is done it prints
//   first_paint_ms <ms> rss_kib <KiB>
// and ends the event loop. No paint within ten seconds ends it with
// status 1.
class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(QWidget& window);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish();

    bool m_painted = false;
    double m_firstPaintMs = 0;
};

}  // namespace rv::bench
