/*
 * Shows one localized text on an all-white tile and refits it whenever the text or the tile's size
 * changes. showLoadMore and showLoadingMore differ only in the selection style they set; both then
 * go through setTitleText, which sets the label's text and runs the fit. A resize runs the same
 * fit, so the font always follows the present width.
 */
#include "WebcamiPadLoadMoreCell.h"

#include <QFontMetrics>
#include <QLabel>

#include "Foundation/Bundle.h"

namespace {

constexpr int kMaximumLines = 2;

void paintWhite(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QFont titleFont(int pixelSize)
{
    QFont font;
    font.setBold(true);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

WebcamiPadLoadMoreCell::WebcamiPadLoadMoreCell(const QRect &frame, const QString &reuseIdentifier, QWidget *parent)
    : GridViewCell(frame, reuseIdentifier, parent)
{
    m_title = new QLabel(contentView());
    m_title->setTextFormat(Qt::PlainText);
    m_title->setGeometry(0, 0, 0, 0);
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(titleFont(kFontSize));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    m_title->setPalette(palette);
    paintWhite(this);
    paintWhite(contentView());
    paintWhite(m_title);
}

WebcamiPadLoadMoreCell::~WebcamiPadLoadMoreCell() = default;

void WebcamiPadLoadMoreCell::showLoadMore()
{
    setSelectionStyle(SelectionStyle::Blue);
    setTitleText();
}

void WebcamiPadLoadMoreCell::showLoadingMore()
{
    setSelectionStyle(SelectionStyle::None);
    setTitleText();
}

void WebcamiPadLoadMoreCell::setTitleText()
{
    m_title->setText(Bundle::localizedString("LoadingMore"_tk));
    layoutSubviews();
}

void WebcamiPadLoadMoreCell::resizeEvent(QResizeEvent *event)
{
    GridViewCell::resizeEvent(event);
    layoutSubviews();
}

// The text at the largest size from 12 down to 10 points that fits two lines of the inset width,
// centred in the tile.
void WebcamiPadLoadMoreCell::layoutSubviews()
{
    if (!m_title)
        return;
    const QRect area = contentView()->rect().adjusted(kInset, kInset, -kInset, -kInset);
    // A content view 200 wide leaves 180 for the text; one of 20 or less would leave nothing, so 1
    // keeps the wrapping width positive.
    const int width = std::max(1, area.width());
    QFont font = titleFont(kFontSize);
    QRect needed;
    // Sizes are tried in the order 12, 11, 10 and the first that fits wins. If none fits, the loop
    // ends with the font and measurement of size 10, and the limits below cut the label to the
    // width and two lines.
    for (int size = kFontSize; size >= kMinimumFontSize; --size) {
        font = titleFont(size);
        const QFontMetrics metrics(font);
        needed = metrics.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap | Qt::AlignCenter, m_title->text());
        // The width needs its own test: wrapping breaks between words, so a single long word can
        // stick out even when the height fits.
        if (needed.height() <= kMaximumLines * metrics.lineSpacing() && needed.width() <= width)
            break;
    }
    m_title->setFont(font);
    const int labelWidth = std::min(needed.width(), width);
    const int labelHeight = std::min(needed.height(), kMaximumLines * QFontMetrics(font).lineSpacing());
    m_title->setGeometry((width - labelWidth) / 2, (area.height() - labelHeight) / 2, labelWidth, labelHeight);
}
