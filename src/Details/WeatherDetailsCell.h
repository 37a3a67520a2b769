#pragma once

#include <memory>

#include "UI/TableViewCell.h"

class QLabel;
class WebcamWeatherEntry;

// The weather screen's row of the station's observation: station, temperature in large type,
// humidity, air pressure and wind, each line only when its value is there. Captions stand in a grey
// right-aligned column, values to their right.
class WeatherDetailsCell : public TableViewCell {
    Q_OBJECT

public:
    static constexpr int kCaptionX = 10;
    static constexpr int kCaptionWidth = 135;
    static constexpr int kValueX = 160;
    static constexpr int kLineHeight = 20;
    static constexpr int kLineStep = 25;

    explicit WeatherDetailsCell(const QString &reuseIdentifier = QStringLiteral("CellWeather"), QWidget *parent = nullptr);

    void setWeather(std::shared_ptr<WebcamWeatherEntry> weather);
    const std::shared_ptr<WebcamWeatherEntry> &weather() const { return m_weather; }

    QLabel *temperatureLabelView() const { return m_labels[0]; }
    QLabel *temperatureView() const { return m_labels[1]; }
    QLabel *locationLabelView() const { return m_labels[2]; }
    QLabel *locationView() const { return m_labels[3]; }
    QLabel *humidityLabelView() const { return m_labels[4]; }
    QLabel *humidityView() const { return m_labels[5]; }
    QLabel *pressureLabelView() const { return m_labels[6]; }
    QLabel *pressureView() const { return m_labels[7]; }
    QLabel *windLabelView() const { return m_labels[8]; }
    QLabel *windView() const { return m_labels[9]; }

    // The labels both weather rows use: a grey caption or a black value, 14 point, clear behind.
    static QLabel *makeLabel(QWidget *parent, bool caption);
    // Puts the caption and the value on the line at y (W the cell's width); the caption shrinks
    // down to 10 point before it is cut.
    static void placeLine(QLabel *caption, const QString &captionText, QLabel *value, const QString &valueText, int y,
                          int width, int valueHeight = kLineHeight);
    static void hide(QLabel *label);
    // The room of a value in a row W wide: up to the card's edge, less a margin.
    static int valueWidthIn(int width);

protected:
    void layoutSubviews() override;

private:
    std::shared_ptr<WebcamWeatherEntry> m_weather;
    QLabel *m_labels[10] = {};
};
