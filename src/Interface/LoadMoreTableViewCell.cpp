/*
 * Builds a list row from three centred texts and one spinner, all hidden at first, and switches
 * between its looks. A look sets the selection style, shows one text, hides the other two and then
 * calls showSpinner. That order matters, because showSpinner ends in layoutSubviews, which
 * measures the text visible at that moment to place the spinner.
 */
#include "LoadMoreTableViewCell.h"

#include <QLabel>

#include "Foundation/Bundle.h"
#include "Foundation/TextKey.h"
#include "UI/ActivityIndicatorView.h"

namespace {

constexpr int kSpinnerGap = 8;

QLabel *makeLabel(TextKey key, bool bold, QWidget *parent)
{
    auto *label = new QLabel(Bundle::localizedString(key), parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(bold);
    font.setPixelSize(bold ? 16 : 14);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, bold ? QColor(65, 89, 119) : QColor(115, 115, 115));
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    // Hidden explicitly, so showing the row does not bring the label up with it.
    label->hide();
    return label;
}

} // namespace

LoadMoreTableViewCell::LoadMoreTableViewCell(QWidget *parent)
    : TableViewCell(StyleDefault, QString::fromLatin1(LoadMoreTile::kReuseIdentifier), parent)
{
    m_loadingText = makeLabel("LoadingInitial"_tk, false, contentView());
    m_loadingMoreText = makeLabel("LoadingMore"_tk, false, contentView());
    m_loadMoreButtonText = makeLabel("LoadingMore"_tk, true, contentView());
    m_loadingIndicator = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, contentView());
    // Visibility is set by showSpinner, apart from the animation state.
    m_loadingIndicator->setHidesWhenStopped(false);
    m_loadingIndicator->stopAnimating();
    m_loadingIndicator->hide();
    setAccessoryType(AccessoryNone);
}

LoadMoreTableViewCell::~LoadMoreTableViewCell() = default;

void LoadMoreTableViewCell::showLoadMore()
{
    setSelectionStyle(SelectionStyleBlue);
    m_loadMoreButtonText->show();
    m_loadingText->hide();
    m_loadingMoreText->hide();
    showSpinner(false);
}

void LoadMoreTableViewCell::showLoadingMore()
{
    setSelectionStyle(SelectionStyleNone);
    m_loadingMoreText->show();
    m_loadingText->hide();
    m_loadMoreButtonText->hide();
    showSpinner(true);
}

void LoadMoreTableViewCell::showLoading()
{
    setSelectionStyle(SelectionStyleNone);
    m_loadingText->show();
    m_loadingMoreText->hide();
    m_loadMoreButtonText->hide();
    showSpinner(true);
}

void LoadMoreTableViewCell::showSpinner(bool shown)
{
    m_loadingIndicator->setVisible(shown);
    if (shown)
        m_loadingIndicator->startAnimating();
    else
        m_loadingIndicator->stopAnimating();
    layoutSubviews();
}

// The texts centred in the row; the spinner just left of the text it goes with.
void LoadMoreTableViewCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    // The spinner is created after the labels, so once it exists the three label pointers used
    // below are set too.
    if (!m_loadingIndicator)
        return;
    const QRect area = contentView()->rect();
    for (QLabel *label : {m_loadingText, m_loadingMoreText, m_loadMoreButtonText})
        label->setGeometry(area);
    // isVisibleTo also answers correctly while the row itself is not on screen yet. In the
    // load-more look this falls back to m_loadingMoreText, but the spinner is hidden then.
    const QLabel *shown = m_loadingText->isVisibleTo(this) ? m_loadingText : m_loadingMoreText;
    const int textWidth = shown->fontMetrics().horizontalAdvance(shown->text());
    const int side = m_loadingIndicator->sideLength();
    // In a row 320 wide the centre is 159; a text 100 wide and a spinner of 20 give 159 - 50 - 8 -
    // 20 = 81. A long text would make this negative, hence the limit at 0 below.
    const int left = area.center().x() - textWidth / 2 - kSpinnerGap - side;
    m_loadingIndicator->setGeometry(std::max(0, left), area.center().y() - side / 2, side, side);
}
