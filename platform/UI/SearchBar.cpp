/*
 * Joins a text field and a cancel button on a painted bar and passes the field's editing events on
 * to the bar's own delegate. The bar is both the field's delegate and its event filter: questions
 * about beginning and ending editing go through it to the outer delegate, and the answer goes back
 * to the field. Whether a text was ever given is kept beside the field in m_textSet, so text()
 * needs both. The parts are placed by hand, again after each change of size or of the cancel
 * button.
 */
#include "SearchBar.h"

#include <QAction>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

#include "Foundation/Bundle.h"

namespace {
constexpr int BarHeight = 44;
constexpr int FieldHeight = 31;
constexpr int Margin = 6;

// The magnifying glass at the start of the field, drawn at twice the size for sharp screens.
QIcon magnifierIcon()
{
    // 32 pixels at a ratio of 2 show as 16 points. The ratio is set only after painting, so the
    // drawing coordinates are plain pixels: the circle of 15 shows 7.5 points wide.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(120, 120, 120), 3.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(5, 5, 15, 15));
    painter.drawLine(QPointF(18.5, 18.5), QPointF(26, 26));
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}
} // namespace

SearchBar::SearchBar(QWidget *parent) : QWidget(parent)
{
    m_field = new TextField(this);
    m_field->setObjectName(QStringLiteral("SearchField"));
    m_field->setDelegate(this);
    m_field->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    m_field->setReturnKeyType(TextField::ReturnKeyType::Search);
    m_field->addAction(magnifierIcon(), QLineEdit::LeadingPosition);
    m_field->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; color: black; border: 1px solid rgba(0, 0, 0, 110);"
        " border-radius: 15px; padding: 0 6px 0 2px; font-size: 14px; }"));
    m_field->installEventFilter(this);
    connect(m_field, &TextField::editingChanged, this, &SearchBar::userChangedText);

    m_cancelButton = new QPushButton(Bundle::localizedString("Cancel"_tk), this);
    m_cancelButton->setObjectName(QStringLiteral("SearchCancelButton"));
    // Clicking the button must not by itself take the keyboard focus from the field.
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    m_cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; font-weight: bold; font-size: 12px; padding: 0 8px;"
        " border: 1px solid rgba(0, 0, 0, 120); border-radius: 5px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #8ea2bd, stop:1 #53709a); }"
        " QPushButton:pressed { background: #3f5a84; }"));
    m_cancelButton->hide();
    connect(m_cancelButton, &QPushButton::clicked, this, &SearchBar::cancelClicked);
    resize(sizeHint());
}

SearchBarDelegate *SearchBar::delegate() const
{
    return m_delegate.get();
}

void SearchBar::setDelegate(SearchBarDelegate *delegate)
{
    m_delegate = delegate;
}

QString SearchBar::text() const
{
    if (!m_textSet)
        return {};
    const QString text = m_field->text();
    // Null is kept for a text never given, so a field emptied by the user answers an empty string
    // that is not null.
    return text.isNull() ? QStringLiteral("") : text;
}

void SearchBar::setText(const QString &text)
{
    // An empty string counts as given, a null one does not. The flag changes before the field, so
    // text() read during the change already follows the new state.
    m_textSet = !text.isNull();
    m_field->setText(text);
}

QString SearchBar::placeholder() const
{
    return m_field->placeholderText();
}

void SearchBar::setPlaceholder(const QString &placeholder)
{
    m_field->setPlaceholderText(placeholder);
    // Read by what it asks for.
    m_field->setAccessibleName(placeholder);
}

// The second argument has no effect: the button appears or goes at once, and the field gives up or
// takes back its room.
void SearchBar::setShowsCancelButton(bool shows, bool)
{
    if (shows == m_showsCancelButton)
        return;
    m_showsCancelButton = shows;
    m_cancelButton->setVisible(shows);
    layoutParts();
}

void SearchBar::setBarStyle(int style)
{
    m_barStyle = style;
    update();
}

void SearchBar::setBackgroundHidden(bool hidden)
{
    m_backgroundHidden = hidden;
    update();
}

void SearchBar::setUserInteractionEnabled(bool enabled)
{
    m_interactionEnabled = enabled;
    // The widgets are not disabled, which would grey them; they only let the mouse through.
    for (QWidget *widget : {static_cast<QWidget *>(this), static_cast<QWidget *>(m_field),
                            static_cast<QWidget *>(m_cancelButton)})
        widget->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    m_field->setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
}

void SearchBar::sizeToFit()
{
    resize(width() > 0 ? width() : sizeHint().width(), BarHeight);
    // Needed besides resize, which sends no event when the size stays the same and delays it while
    // the widget is hidden.
    layoutParts();
}

void SearchBar::userChangedText(const QString &text)
{
    // The flag is set before the delegate hears of the change, and the text comes from text(), so
    // even a first edit never reports null.
    Q_UNUSED(text)
    m_textSet = true;
    if (SearchBarDelegate *d = delegate())
        d->textDidChange(this, this->text());
}

void SearchBar::cancelClicked()
{
    if (SearchBarDelegate *d = delegate())
        d->searchBarCancelButtonClicked(this);
}

bool SearchBar::textFieldShouldBeginEditing(TextField *)
{
    // An inactive bar refuses without asking the delegate, which covers focus given by code that
    // the focus policy does not stop.
    if (!m_interactionEnabled)
        return false;
    SearchBarDelegate *d = delegate();
    return !d || d->searchBarShouldBeginEditing(this);
}

void SearchBar::textFieldDidBeginEditing(TextField *)
{
    if (SearchBarDelegate *d = delegate())
        d->searchBarTextDidBeginEditing(this);
}

bool SearchBar::textFieldShouldEndEditing(TextField *)
{
    SearchBarDelegate *d = delegate();
    return !d || d->searchBarShouldEndEditing(this);
}

void SearchBar::textFieldDidEndEditing(TextField *)
{
    if (SearchBarDelegate *d = delegate())
        d->searchBarTextDidEndEditing(this);
}

bool SearchBar::textFieldShouldReturn(TextField *)
{
    if (SearchBarDelegate *d = delegate())
        d->searchBarSearchButtonClicked(this);
    return false;
}

bool SearchBar::eventFilter(QObject *watched, QEvent *event)
{
    // Escape is taken from the field only while the button shows and the field is being edited;
    // otherwise it goes on as usual.
    if (watched == m_field && event->type() == QEvent::KeyPress && m_showsCancelButton
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_field->isFirstResponder()) {
        cancelClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SearchBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

// At 320 by 44 without the button, the field starts at 6, 6 and is 308 wide. A button of the least
// width, 60, sits at 254 and leaves the field 242, ending 6 before it. A bar too narrow for both
// gives the field width 0, not a negative one.
void SearchBar::layoutParts()
{
    const int fieldTop = (height() - FieldHeight) / 2;
    int right = width() - Margin;
    if (m_showsCancelButton) {
        const int buttonWidth = qMax(60, m_cancelButton->sizeHint().width());
        m_cancelButton->setGeometry(right - buttonWidth, (height() - 30) / 2, buttonWidth, 30);
        right -= buttonWidth + Margin;
    }
    m_field->setGeometry(Margin, fieldTop, qMax(0, right - Margin), FieldHeight);
}

void SearchBar::paintEvent(QPaintEvent *)
{
    if (m_backgroundHidden)
        return;
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    // Any style value other than BarStyleBlack gets the light gradient.
    if (m_barStyle == BarStyleBlack) {
        gradient.setColorAt(0, QColor(80, 80, 80));
        gradient.setColorAt(1, QColor(20, 20, 20));
    } else {
        gradient.setColorAt(0, QColor(201, 210, 220));
        gradient.setColorAt(1, QColor(140, 156, 176));
    }
    painter.fillRect(rect(), gradient);
    painter.setPen(QColor(0, 0, 0, 90));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}
