#pragma once

#include <memory>

#include "UI/TableViewCell.h"

class QLabel;
class WebcamWeatherEntry;

// The weather screen's row of the place's local time, sunrise and sunset, each line only when its
// value is there.
class TimeDetailsCell : public TableViewCell {
    Q_OBJECT

public:
    explicit TimeDetailsCell(const QString &reuseIdentifier = QStringLiteral("CellTime"), QWidget *parent = nullptr);

    void setWeather(std::shared_ptr<WebcamWeatherEntry> weather);
    const std::shared_ptr<WebcamWeatherEntry> &weather() const { return m_weather; }

    QLabel *localtimeLabelView() const { return m_labels[0]; }
    QLabel *localtimeView() const { return m_labels[1]; }
    QLabel *sunriseLabelView() const { return m_labels[2]; }
    QLabel *sunriseView() const { return m_labels[3]; }
    QLabel *sunsetLabelView() const { return m_labels[4]; }
    QLabel *sunsetView() const { return m_labels[5]; }

protected:
    void layoutSubviews() override;

private:
    std::shared_ptr<WebcamWeatherEntry> m_weather;
    QLabel *m_labels[6] = {};
};
