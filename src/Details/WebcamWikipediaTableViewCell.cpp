#include "WebcamWikipediaTableViewCell.h"

#include <QLabel>
#include <QPainter>

#include "Foundation/Bundle.h"
#include "UI/ImageView.h"
#include "UI/StringDrawing.h"

namespace {

// Draws as many whole lines as its height holds, the last one cut with an ellipsis when text is
// left over, never a line cut through or a word cut mid-letter at its edge.
class BoxedLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        StringDrawing::drawInRect(painter, text(), font(), contentsRect());
    }
};

QLabel *makeLabel(QWidget *parent, int pixelSize, bool bold, const QColor &colour, bool wraps, bool boxed = true)
{
    QLabel *label = boxed ? new BoxedLabel(parent) : new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(wraps);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// The page curl of a selected row, read once for all rows.
const QImage &pageCurl()
{
    static const QImage image = Bundle::imageNamed(QStringLiteral("page_curl.png"));
    return image;
}

} // namespace

WebcamWikipediaTableViewCell::WebcamWikipediaTableViewCell(const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(StyleDefault, reuseIdentifier, parent)
{
    m_title = makeLabel(contentView(), 15, true, Qt::black, false);
    m_distance = makeLabel(contentView(), 12, false, QColor(115, 115, 115), false, false);
    m_distance->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_summary = makeLabel(contentView(), 12, false, QColor(80, 80, 80), true);
    auto *curl = new ImageView(pageCurl());
    curl->setContentMode(ImageView::Right);
    setSelectedBackgroundView(curl);
    setAccessoryType(AccessoryDisclosureIndicator);
}

void WebcamWikipediaTableViewCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    if (!m_title)
        return;
    const int left = textLeft();
    const int width = std::max(0, contentView()->width() - left - 6);
    const int distanceWidth = 60;
    m_distance->setGeometry(left + width - distanceWidth, 8, distanceWidth, 18);
    m_title->setGeometry(left, 6, std::max(0, width - distanceWidth - 4), 20);
    m_summary->setGeometry(left, 28, width, contentView()->height() - 32);
}
