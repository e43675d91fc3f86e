/*
 * Writes what the chart shows to disk, as a picture or as CSV, and asks for a picture's size.
 * SaveShownChart takes span, series and clock from the chart and, by the path's suffix, hands them
 * to SaveSpanCsv or builds a title with PictureTitle for SaveChartPicture. Trends and series are
 * parallel lists: index i has to mean the same sensor in both, as visibility and label come from
 * one and the polls from the other.
 */
#include "monitor/chart_export.h"

#include "master/poll_record.h"
#include "master/record_fields.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QSvgGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace rv {

namespace {

constexpr int kTitleMargin = 12;
constexpr int kLeastSide = 200;
constexpr int kGreatestSide = 8000;

}  // namespace

QString PictureTitle(const std::vector<ChartSeries>& series, const QString& source, ChartSpan span,
                     const ChartClock& clock)
{
    QStringList labels;
    for (const ChartSeries& one : series)
        if (one.visible)
            labels.append(one.label);
    const QDateTime from = clock.at(span.fromMs);
    const QDateTime to = clock.at(span.toMs);
    const QString full = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The end's date is dropped when both ends fall on the same day as the clock reads it, so one
    // span can be titled differently under another offset.
    const QString end = to.toString(from.date() == to.date() ? QStringLiteral("HH:mm:ss") : full);
    return QStringLiteral("%1 · %2 · %3 至 %4").arg(labels.join(QStringLiteral("、")), source, from.toString(full), end);
}

bool SaveChartPicture(const TrendChartView& chart, const QString& path, QSize size, const QString& title)
{
    QFont font = chart.font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    font.setBold(true);
    // As tall as the whole picture, so that the wrapped text, not this rectangle, decides the
    // title's height.
    const QRect titleRoom(kTitleMargin, kTitleMargin, size.width() - 2 * kTitleMargin, size.height());
    // Measured with the font, width and wrapping used for drawing below, or the chart could
    // overlap the title. A title 40 high takes 64 with both margins, leaving 536 of a 600-high
    // picture for the chart.
    const int titleHeight =
        QFontMetrics(font).boundingRect(titleRoom, Qt::TextWordWrap | Qt::AlignHCenter, title).height() + 2 * kTitleMargin;
    const auto paint = [&](QPainter& painter) {
        // A new QImage starts with undefined pixels, so the fill has to come before the rest.
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(titleRoom, Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, title);
        chart.paintPicture(&painter, QRect(0, titleHeight, size.width(), size.height() - titleHeight));
    };
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title);
        QPainter painter;
        if (!painter.begin(&svg))
            return false;
        paint(painter);
        return painter.end();
    }
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    paint(painter);
    // The painter must let go of the image before it is saved.
    painter.end();
    return image.save(path, "PNG");
}

bool SaveSpanCsv(const QString& path, const std::vector<const SensorTrend*>& trends,
                 const std::vector<ChartSeries>& series, ChartSpan span, const ChartClock& clock)
{
    struct Row {
        TrendSample sample;
        // Index into both trends and series, kept so that address and label can be looked up once
        // the rows are sorted.
        std::size_t sensor;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < trends.size() && i < series.size(); ++i) {
        if (!series[i].visible)
            continue;
        const SensorHistory& history = trends[i]->history();
        // The end index is exclusive, so searching for toMs + 1 takes in samples at toMs itself.
        history.forEach(history.lowerBound(span.fromMs), history.lowerBound(span.toMs + 1),
                        [&](const TrendSample& sample) { rows.push_back({sample, i}); });
    }
    // Rows were gathered sensor by sensor. The stable sort merges them by time and keeps the
    // series' order among polls of the same millisecond.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.sample.timeMs < b.sample.timeMs; });
    // QSaveFile collects the data apart from path and replaces it at commit(), so a failure on the
    // way leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("time,address,label,moisture\n");
    for (const Row& row : rows) {
        const std::chrono::system_clock::time_point time{std::chrono::milliseconds(row.sample.timeMs)};
        // Asked for each row, since a log's offset can change within the span; 28800 s becomes 480
        // minutes.
        const std::chrono::minutes offset{clock.offsetSecondsAt(row.sample.timeMs) / 60};
        std::string line = master::LocalTimeText(time, offset) + ',' + std::to_string(trends[row.sensor]->address()) + ',' +
                           master::CsvField(series[row.sensor].label.toStdString()) + ',';
        // A gap keeps its row but ends after the comma, so it can't be mistaken for a reading of
        // 0.00; a value of 2345 is written as 23.45.
        if (!row.sample.gap)
            line += QString::number(row.sample.value / 100.0, 'f', 2).toStdString();
        line += '\n';
        file.write(line.data(), static_cast<qint64>(line.size()));
    }
    // Fails too if an earlier write did, which is why the write calls above go without checks of
    // their own.
    return file.commit();
}

bool SaveShownChart(const TrendChartView& chart, const std::vector<SensorTrend>& trends, const QString& path,
                    QSize size, const QString& source)
{
    const ChartSpan span{chart.frame().fromMs, chart.frame().toMs};
    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        std::vector<const SensorTrend*> shown;
        for (const SensorTrend& trend : trends)
            shown.push_back(&trend);
        return SaveSpanCsv(path, shown, chart.series(), span, chart.clock());
    }
    return SaveChartPicture(chart, path, size, PictureTitle(chart.series(), source, span, chart.clock()));
}

std::optional<QSize> AskPictureSize(QWidget* parent, QSize suggested)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("图片尺寸"));
    auto* layout = new QFormLayout(&dialog);  // the dialog owns its children
    const auto side = [&](int value) {
        auto* box = new QSpinBox(&dialog);
        box->setRange(kLeastSide, kGreatestSide);
        box->setSuffix(QStringLiteral(" 像素"));
        // A suggestion outside the limits is moved to the nearest one: 150 by 9000 is offered as
        // 200 by 8000.
        box->setValue(std::clamp(value, kLeastSide, kGreatestSide));
        return box;
    };
    QSpinBox* width = side(suggested.width());
    QSpinBox* height = side(suggested.height());
    width->setObjectName(QStringLiteral("spnPictureWidth"));
    height->setObjectName(QStringLiteral("spnPictureHeight"));
    layout->addRow(QStringLiteral("宽度"), width);
    layout->addRow(QStringLiteral("高度"), height);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("保存"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    // exec() waits for the answer, so the dialog can live on the stack and its boxes can still be
    // read after it closes.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return QSize(width->value(), height->value());
}

}  // namespace rv
