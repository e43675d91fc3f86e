/*
 * Builds the right-click menu of the chart's axes and carries its choices back into the chart.
 * Actions that need a value go through askText, whose dialog opens without blocking and hands the
 * trimmed text to a callback; that callback parses it and returns false to have the question asked
 * again. Axis changes follow one pattern: copy chart.axes(), alter one field, pass the whole back
 * through setAxes.
 */
#include "monitor/chart_axis_menu.h"

#include "monitor/trend_chart.h"
#include "trend/value_axis.h"

#include <QActionGroup>
#include <QInputDialog>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <optional>

namespace rv {

namespace {

// Asks for a text; accepted hands it to take, which says whether it was
// good (a bad one asks again, saying what is wanted).
void askText(TrendChartView& chart, const QString& title, const QString& label, const QString& start,
             std::function<bool(const QString&)> take)
{
    auto* dialog = new QInputDialog(&chart);
    // open() returns at once, so the dialog can't live on the stack. It deletes itself when
    // closed, and the chart as its parent covers the case of the chart going first.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextValue(start);
    dialog->setOkButtonText(QStringLiteral("确定"));
    dialog->setCancelButtonText(QStringLiteral("取消"));
    QObject::connect(dialog, &QInputDialog::textValueSelected, &chart,
                     [chart = QPointer<TrendChartView>(&chart), title, label, take](const QString& text) {
                         // A refused text opens a new dialog that starts with what was typed, so
                         // it can be corrected rather than retyped. The QPointer is tested before
                         // take runs, since the callbacks given here hold a plain reference to the
                         // chart.
                         if (chart && !take(text.trimmed()))
                             askText(*chart, title, QStringLiteral("“%1”无效。").arg(text) + label, text, take);
                     });
    dialog->open();
}

QString rangeText(ValueRange range)
{
    // Limits are held in hundredths of a percent: 0 and 6000 read "0,60", the form the prompt asks
    // for, so the current range can serve as the starting text.
    return QStringLiteral("%1,%2").arg(range.low / 100.0).arg(range.high / 100.0);
}

QString durationText(std::int64_t ms)
{
    // The largest unit that divides evenly wins, so these units round nothing: 21,600,000 ms fails
    // for days and gives 6h, 5,400,000 ms fails for hours too and gives 90m.
    for (const auto& [unitMs, unit] : {std::pair{86'400'000LL, u'd'}, std::pair{3'600'000LL, u'h'},
                                       std::pair{60'000LL, u'm'}})
        if (ms % unitMs == 0)
            return QString::number(ms / unitMs) + unit;
    return QString::number(ms / 1000) + u's';
}

}  // namespace

void ShowChartAxisMenu(TrendChartView& chart, QPoint globalPos)
{
    auto* menu = new QMenu(&chart);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* automatic = menu->addAction(QStringLiteral("自动纵轴"));
    automatic->setCheckable(true);
    automatic->setChecked(!chart.axes().fixed);
    QObject::connect(automatic, &QAction::triggered, &chart, [&chart] {
        ChartAxes axes = chart.axes();
        axes.fixed.reset();
        chart.setAxes(axes);
    });
    QAction* fixed = menu->addAction(QStringLiteral("固定纵轴…"));
    fixed->setCheckable(true);
    fixed->setChecked(chart.axes().fixed.has_value());
    QObject::connect(fixed, &QAction::triggered, &chart, [&chart] {
        const ChartAxes now = chart.axes();
        askText(chart, QStringLiteral("固定纵轴"), QStringLiteral("纵轴范围 MIN,MAX（%），如 0,60："),
                now.fixed ? rangeText(*now.fixed) : QStringLiteral("0,100"), [&chart](const QString& text) {
                    const std::optional<ValueRange> range = ParseValueRange(text.toStdString());
                    if (!range)
                        return false;
                    // The axes are read again here, not captured at the click, so a change made
                    // while the dialog was open isn't overwritten.
                    ChartAxes axes = chart.axes();
                    axes.fixed = range;
                    chart.setAxes(axes);
                    return true;
                });
    });
    menu->addAction(QStringLiteral("实时时间窗（%1）…").arg(durationText(chart.axes().windowMs)), &chart, [&chart] {
        askText(chart, QStringLiteral("实时时间窗"), QStringLiteral("实时曲线显示最近多长时间，如 30m、6h、2d："),
                durationText(chart.axes().windowMs), [&chart](const QString& text) {
                    const std::optional<std::int64_t> ms = ParseDurationMs(text.toStdString());
                    if (!ms)
                        return false;
                    ChartAxes axes = chart.axes();
                    axes.windowMs = *ms;
                    chart.setAxes(axes);
                    return true;
                });
    });
    if (chart.hasLogClock()) {
        menu->addSeparator();
        auto* zones = new QActionGroup(menu);
        QAction* logZone = menu->addAction(QStringLiteral("时间按记录中的时区"));
        QAction* ownZone = menu->addAction(QStringLiteral("时间按本机时区"));
        for (QAction* zone : {logZone, ownZone}) {
            zone->setCheckable(true);
            zones->addAction(zone);
        }
        (chart.clock().followsLog() ? logZone : ownZone)->setChecked(true);
        QObject::connect(logZone, &QAction::triggered, &chart, [&chart] { chart.useLogClock(true); });
        QObject::connect(ownZone, &QAction::triggered, &chart, [&chart] { chart.useLogClock(false); });
    }
    menu->popup(globalPos);
}

}  // namespace rv
