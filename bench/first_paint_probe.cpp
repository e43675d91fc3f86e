/*
 * Times a window's start-up from a stamp in the environment to its first paint event. The event
 * filter takes the time, and a queued call to finish() prints it with the marks and ends the event
 * loop, unless the timeout set by the constructor comes first.
 */
#include "first_paint_probe.h"

#include "bench/process_usage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace rv::bench {

namespace {

constexpr std::chrono::seconds kPaintTimeout{10};

double millisecondsSinceStart()
{
    // The stamp comes from another process, so this relies on both counting steady_clock from the
    // same origin.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto started = std::chrono::nanoseconds(qgetenv("RV_BENCH_START_NS").toLongLong());
    return std::chrono::duration<double, std::milli>(now - started).count();
}

}  // namespace

FirstPaintProbe::FirstPaintProbe()
{
    QTimer::singleShot(kPaintTimeout, this, [] {
        std::fprintf(stderr, "no paint event within %lld s\n",
                     static_cast<long long>(kPaintTimeout.count()));
        QCoreApplication::exit(1);
    });
}

void FirstPaintProbe::mark(std::string name)
{
    m_phases.emplace_back(std::move(name), millisecondsSinceStart());
}

void FirstPaintProbe::watch(QWidget& window)
{
    window.installEventFilter(this);
}

bool FirstPaintProbe::eventFilter(QObject* watched, QEvent* event)
{
    // Later paints must neither overwrite the time nor queue a second finish().
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        // The filter runs before the window handles the event, so the painting itself is not in
        // this time.
        m_firstPaintMs = millisecondsSinceStart();
        // The memory is read once this paint, and the children's after it,
        // have been done.
        QTimer::singleShot(0, this, &FirstPaintProbe::finish);
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaintProbe::finish()
{
    // A memory figure that cannot be read is printed as 0.
    std::printf("first_paint_ms %.3f rss_kib %ld anon_kib %ld\n", m_firstPaintMs,
                ResidentKiB().value_or(0), AnonymousResidentKiB().value_or(0));
    for (const auto& [name, ms] : m_phases)
        std::printf("phase %s %.3f\n", name.c_str(), ms);
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

}  // namespace rv::bench
