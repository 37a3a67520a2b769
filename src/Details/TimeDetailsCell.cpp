/*
 * Shows up to three caption and value lines in a table row, with the making and placing of labels
 * borrowed from WeatherDetailsCell. setWeather stores the entry and lays out at once; a layout
 * first empties all six labels and then fills those that have a value, so a reused row keeps
 * nothing of the last entry.
 */
#include "TimeDetailsCell.h"

#include <QLabel>

#include "Foundation/Bundle.h"
#include "WeatherDetailsCell.h"
#include "WebcamWeatherEntry.h"

TimeDetailsCell::TimeDetailsCell(const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(StyleDefault, reuseIdentifier, parent)
{
    setSelectionStyle(SelectionStyleNone);
    setAccessoryType(AccessoryNone);
    for (int i = 0; i < 6; ++i)
        m_labels[i] = WeatherDetailsCell::makeLabel(contentView(), i % 2 == 0);
}

void TimeDetailsCell::setWeather(std::shared_ptr<WebcamWeatherEntry> weather)
{
    m_weather = std::move(weather);
    layoutSubviews();
}

void TimeDetailsCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    // The last slot is filled last, so once it is set all six are.
    if (!m_labels[5]) // while the base cell is built
        return;
    for (QLabel *label : m_labels)
        WeatherDetailsCell::hide(label);
    if (!m_weather)
        return;
    const int width = contentView()->width();
    int y = 10;
    const QString captions[] = {Bundle::localizedString("WeatherTime"_tk), Bundle::localizedString("WeatherSunrise"_tk),
                                Bundle::localizedString("WeatherSunset"_tk)};
    const QString values[] = {m_weather->time, m_weather->sunrise, m_weather->sunset};
    for (int i = 0; i < 3; ++i) {
        // A missing line takes no room: the lines stand at 10, 35 and 60, but without a time
        // sunrise moves up to 10.
        if (!WebcamWeatherEntry::isShown(values[i]))
            continue;
        WeatherDetailsCell::placeLine(m_labels[2 * i], captions[i], m_labels[2 * i + 1], values[i], y, width);
        y += i == 0 ? 25 : WeatherDetailsCell::kLineStep;
    }
}
