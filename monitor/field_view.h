#pragma once

#include <QColor>
#include <QPointF>
#include <QScrollArea>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rv {

// How a sensor stands, as its tile is coloured: an alarm on, or none.
enum class FieldState { Normal, Dry, Wet, Silent };

// One sensor as the field view shows it.
struct FieldSensor {
    std::uint8_t address = 0;
    QString name;   // as set (empty: none); its zone groups it
    QString value;  // the current value as the table shows it
    FieldState state = FieldState::Normal;
    QColor colour;  // its line's on the chart
    // Its line over the span shown, as the chart draws it: each stretch's
    // points as (ms since the epoch, percent).
    std::vector<std::vector<QPointF>> spark;
};

// A tile: a sensor, or a zone's sensors (trend/field_groups.h).
struct FieldTile {
    QString title;
    std::vector<std::size_t> sensors;  // indexes into the sensors shown
};

// The whole line at a glance, beside the chart: one tile per sensor, or
// per zone, each with its name, its current value in figures large enough
// to read across a room, its alarm by colour (dry orange, wet blue, silent
// grey) and a word, and a sparkline of the span the chart shows. Tiles
// fill the width in as many columns as fit and scroll when there are more
// than the height holds. A click on a sensor's tile (in a zone's tile, on
// its row) chooses that sensor.
class FieldView final : public QScrollArea {
    Q_OBJECT

public:
    explicit FieldView(QWidget* parent = nullptr);

    // The sensors, in the chart's order, and the span their sparklines cover.
    void setSensors(std::vector<FieldSensor> sensors, std::int64_t fromMs, std::int64_t toMs);
    void setGrouped(bool grouped);
    bool grouped() const { return m_grouped; }

    const std::vector<FieldSensor>& sensors() const { return m_sensors; }
    const std::vector<FieldTile>& tiles() const { return m_tiles; }
    // Where sensor k of a tile is drawn, in the coordinates of tileArea().
    QRect sensorRect(std::size_t tile, std::size_t k) const;
    QWidget* tileArea() const { return widget(); }

signals:
    void sensorChosen(std::size_t sensor);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class FieldTiles;
    void makeTiles();
    // Gives the tiles their least height, the view scrolling beyond.
    void fitHeight();
    QRect tileRect(std::size_t tile) const;
    int columns() const;

    std::vector<FieldSensor> m_sensors;
    std::vector<FieldTile> m_tiles;
    std::int64_t m_fromMs = 0;
    std::int64_t m_toMs = 1;
    bool m_grouped = false;
    std::vector<int> m_rowTops;  // where each row of tiles starts, and where the last ends
};

}  // namespace rv
