/*
 * Lays out the observation in a table row and offers the label helpers that the time row uses too.
 * Labels stand in pairs, the caption at an even index and its value at the next odd one, and the
 * named getters depend on that order. setWeather stores the entry and lays out at once;
 * layoutSubviews empties the labels, then places the lines from the top with placeLine, moving y
 * on only for a line that is shown.
 */
#include "WeatherDetailsCell.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>

#include "Foundation/Bundle.h"
#include "UI/ElidingLabel.h"
#include "WebcamWeatherEntry.h"

namespace {

const QColor kCaptionGrey = QColor::fromRgbF(115 / 255.0f, 115 / 255.0f, 115 / 255.0f, 1.0f);
constexpr int kFontSize = 14;
constexpr int kMinimumFontSize = 10;
constexpr int kTemperatureFontSize = 45;
constexpr int kMinimumTemperatureFontSize = 24;
// Between a value's end and the card's edge.
constexpr int kValueMargin = 10;

} // namespace

WeatherDetailsCell::WeatherDetailsCell(const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(StyleDefault, reuseIdentifier, parent)
{
    setSelectionStyle(SelectionStyleNone);
    setAccessoryType(AccessoryNone);
    for (int i = 0; i < 10; ++i)
        m_labels[i] = makeLabel(contentView(), i % 2 == 0);
    // makeLabel gives every label the small font, so the temperature's is set after the loop.
    QFont large = temperatureView()->font();
    large.setPixelSize(kTemperatureFontSize);
    large.setBold(true);
    temperatureView()->setFont(large);
}

void WeatherDetailsCell::setWeather(std::shared_ptr<WebcamWeatherEntry> weather)
{
    m_weather = std::move(weather);
    layoutSubviews();
}

QLabel *WeatherDetailsCell::makeLabel(QWidget *parent, bool caption)
{
    // Outside texts of any length: cut with an ellipsis at the card's edge, never clipped.
    auto *label = new ElidingLabel(parent);
    QFont font = label->font();
    font.setPixelSize(kFontSize);
    label->setFont(font);
    label->setAlignment((caption ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, caption ? kCaptionGrey : QColor(Qt::black));
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setGeometry(0, 0, 0, 0);
    return label;
}

void WeatherDetailsCell::placeLine(QLabel *caption, const QString &captionText, QLabel *value, const QString &valueText,
                                   int y, int width, int valueHeight)
{
    // Starts from full size each time, since an earlier, longer caption may have left the font
    // smaller.
    QFont font = caption->font();
    font.setPixelSize(kFontSize);
    // Goes down a pixel at a time, from 14 to 10 at the least; what is still wider than 135 then
    // gets an ellipsis.
    while (font.pixelSize() > kMinimumFontSize && QFontMetrics(font).horizontalAdvance(captionText) > kCaptionWidth)
        font.setPixelSize(font.pixelSize() - 1);
    caption->setFont(font);
    caption->setText(QFontMetrics(font).elidedText(captionText, Qt::ElideRight, kCaptionWidth));
    caption->setGeometry(kCaptionX, y, kCaptionWidth, kLineHeight);
    caption->show();
    const int valueWidth = valueWidthIn(width);
    value->setText(valueText);
    // A taller value is centred on its caption's line: at y 54 and 50 high it starts at 54 - 15 -
    // 1 = 38.
    value->setGeometry(kValueX, valueHeight == kLineHeight ? y : y - (valueHeight - kLineHeight) / 2 - 1, valueWidth,
                       valueHeight);
    value->show();
}

int WeatherDetailsCell::valueWidthIn(int width)
{
    // A row 320 wide leaves 150; one of 170 or less leaves 0 rather than a negative width.
    return std::max(0, width - kValueX - kValueMargin);
}

void WeatherDetailsCell::hide(QLabel *label)
{
    // Visibility is left alone: without text or area nothing is drawn, and placeLine gives both
    // back.
    label->clear();
    label->setGeometry(0, 0, 0, 0);
}

void WeatherDetailsCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    if (!m_labels[9]) // while the base cell is built
        return;
    for (QLabel *label : m_labels)
        hide(label);
    if (!m_weather)
        return;
    const int width = contentView()->width();
    placeLine(locationLabelView(), Bundle::localizedString("WeatherStation"_tk), locationView(), m_weather->stationName,
              10, width);
    // Without a temperature the lines below stand at 40, 65 and 90; under the large figure they
    // stand at 100, 125 and 150.
    int y = 40;
    if (!m_weather->temperature.isEmpty()) {
        placeLine(temperatureLabelView(), Bundle::localizedString("WeatherTemperature"_tk), temperatureView(),
                  m_weather->temperature, 54, width, 50);
        // The large figure shrinks to the room it has before it would be cut.
        QFont large = temperatureView()->font();
        // Back to 45 first: the last entry may have shrunk it, and placeLine leaves a value's font
        // alone.
        large.setPixelSize(kTemperatureFontSize);
        while (large.pixelSize() > kMinimumTemperatureFontSize
               && QFontMetrics(large).horizontalAdvance(m_weather->temperature) > valueWidthIn(width))
            large.setPixelSize(large.pixelSize() - 1);
        temperatureView()->setFont(large);
        // Replaces the 38 that placeLine worked out: the figure takes 40 to 90, clear of the next
        // line at 100.
        temperatureView()->setGeometry(kValueX, 40, valueWidthIn(width), 50);
        y = 100;
    }
    const std::pair<QLabel *, QLabel *> lines[] = {
        {humidityLabelView(), humidityView()}, {pressureLabelView(), pressureView()}, {windLabelView(), windView()}};
    const QString captions[] = {Bundle::localizedString("WeatherHumidity"_tk),
                                Bundle::localizedString("WeatherAirPressure"_tk),
                                Bundle::localizedString("WeatherWind"_tk)};
    const QString values[] = {m_weather->humidity, m_weather->hectoPascAltimeter, m_weather->windSpeed};
    for (int i = 0; i < 3; ++i) {
        if (!WebcamWeatherEntry::isShown(values[i]))
            continue;
        placeLine(lines[i].first, captions[i], lines[i].second, values[i], y, width);
        y += kLineStep;
    }
}
