/*
 * Lays out the compose row and runs its add button. A press opens a sheet through addElement, the
 * chosen button is turned into text by textForButton, and addText puts that text into the message
 * view. Changes of the text come back through textViewDidChange, which tells the delegate and
 * refreshes the counter. addElement and textForButton share one button order and have to be
 * changed together.
 */
#include "ComposeTableViewCell.h"

#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Interface/ZRButton.h"
#include "Interface/ZRButtonStyle.h"
#include "Settings/ComposeTableViewCellDelegate.h"
#include "UI/ActionSheet.h"
#include "UI/Device.h"

namespace {

constexpr int kMargin = 10;
constexpr int kThumbnailWidth = 100;
constexpr int kThumbnailHeight = 75;
constexpr int kButtonHeight = 31;

} // namespace

ComposeTableViewCell::ComposeTableViewCell(QWidget *parent)
    : TableViewCell(StyleDefault, QString::fromLatin1(kReuseIdentifier), parent)
{
    // The row's widgets are children of the content view, which deletes them; the QPointer members
    // only watch them.
    m_thumbnail = new QLabel(contentView());
    m_thumbnail->setScaledContents(true);
    m_thumbnail->setStyleSheet(QStringLiteral("QLabel { background: #222; }"));
    m_addButton = new ZRButton(contentView());
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->updateCustomButtonData(ZRButtonStyleRegular, this, [this] { addElement(); });
    m_messageView = new TextView(contentView());
    m_messageView->setDelegate(this);
    QFont font = m_messageView->font();
    font.setPixelSize(15);
    m_messageView->setFont(font);
    m_charscount = new QLabel(contentView());
    m_charscount->setTextFormat(Qt::PlainText);
    m_charscount->setAlignment(Qt::AlignCenter);
}

ComposeTableViewCell::~ComposeTableViewCell()
{
    delete m_addSheet.data();
}

void ComposeTableViewCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const QRect bounds = contentView()->rect();
    // The thumbnail gives way in a low row so that the add button still fits below it. At a height
    // of 178 there are 123 left and it keeps its 75; at 104 there are 104 - 20 - 31 - 4 = 49.
    const int thumbnailHeight = std::min(kThumbnailHeight, bounds.height() - 2 * kMargin - kButtonHeight - 4);
    m_thumbnail->setGeometry(kMargin, kMargin, kThumbnailWidth, std::max(0, thumbnailHeight));
    m_addButton->setGeometry(kMargin, m_thumbnail->geometry().bottom() + 5, 44, kButtonHeight);
    // The counter fills the rest of the thumbnail's width beside the button: 44 for the button and
    // 4 for the gap leave 52.
    m_charscount->setGeometry(kMargin + 48, m_addButton->y(), kThumbnailWidth - 48, kButtonHeight);
    const int left = 2 * kMargin + kThumbnailWidth;
    m_messageView->setGeometry(left, kMargin, std::max(0, bounds.width() - left - kMargin),
                               std::max(0, bounds.height() - 2 * kMargin));
}

void ComposeTableViewCell::setupCell(int limit)
{
    m_messageView->setText(m_templateText);
    m_messageView->becomeFirstResponder();
    if (limit <= 0) {
        m_charscount->hide();
        return;
    }
    m_charscount->show();
    // The counter starts 26 below the limit, so a limit of 140 gives 114.
    m_maxChars = limit - 26;
    updateMaxChars();
}

void ComposeTableViewCell::updateMaxChars()
{
    // The number is not held at 0: 120 characters against 114 show -6. size() counts UTF-16 units,
    // so a character outside the basic plane, as many emoji are, counts as two.
    m_charscount->setText(QString::number(m_maxChars - m_messageView->text().size()));
}

void ComposeTableViewCell::textViewDidChange(TextView *)
{
    if (ComposeTableViewCellDelegate *delegate = m_delegate.get())
        delegate->textChanged();
    updateMaxChars();
}

void ComposeTableViewCell::addText(const QString &text)
{
    m_messageView->insertText(text);
}

// Maps the sheet's index to a position among the inserting buttons. For a directory webcam they
// are title, web page and program link; a manual one has no web page, so its program link moves up
// to position 1 and position 2 is empty. With the first such button at index 1, index 2 is
// position 1. Each text ends in a space to part it from what follows.
QString ComposeTableViewCell::textForButton(int index, int firstOtherButtonIndex) const
{
    if (!m_webcam || firstOtherButtonIndex < 0 || index < firstOtherButtonIndex)
        return {};
    const bool directory = !m_webcam->isManualWebcam();
    switch (index - firstOtherButtonIndex) {
    case 0:
        // The two-argument arg() fills both places in one pass, so a "%2" inside a title is not
        // replaced by the city.
        return m_webcam->city().isEmpty() ? QStringLiteral("%1 ").arg(m_webcam->title())
                                          : QStringLiteral("%1 %2 ").arg(m_webcam->title(), m_webcam->city());
    case 1:
        return (directory ? m_webcam->getLocationWebURLForBrowser(false) : m_webcam->getProgramLink())
             + QLatin1Char(' ');
    case 2:
        return directory ? m_webcam->getProgramLink() + QLatin1Char(' ') : QString();
    default:
        return {};
    }
}

void ComposeTableViewCell::addElement()
{
    m_messageView->resignFirstResponder();
    delete m_addSheet.data();
    QStringList buttons{Bundle::localizedString("TwitterAddTitle"_tk)};
    if (m_webcam && !m_webcam->isManualWebcam())
        buttons << Bundle::localizedString("TwitterAddLinkWebcamsTravel"_tk);
    buttons << Bundle::localizedString("TwitterAddLinkDederu"_tk);
    auto *sheet = new ActionSheet(Bundle::localizedString("TwitterAddType"_tk),
                                  Bundle::localizedString("ButtonMapsNearbyCancel"_tk), QString(), buttons, this);
    m_addSheet = sheet;
    connect(sheet, &ButtonPanel::willDismissWithButtonIndex, this, [this] {
        // The cell may have left the screen while the sheet was open, and then the cursor is not
        // asked for.
        if (m_messageView && m_messageView->isVisible())
            m_messageView->becomeFirstResponder();
    });
    connect(sheet, &ButtonPanel::didDismissWithButtonIndex, this, [this, sheet](int index) {
        // The sheet is still emitting, so it goes later, which also keeps its button indexes
        // readable below.
        sheet->deleteLater();
        if (index == sheet->cancelButtonIndex())
            return;
        const QString text = textForButton(index, sheet->firstOtherButtonIndex());
        if (!text.isEmpty())
            addText(text);
    });
    QWidget *superview = parentWidget() ? parentWidget() : this;
    if (Device::currentDevice().isPad()) {
        // The button's geometry is relative to the content view and has to be mapped to the view
        // the sheet is shown in.
        const QRect button = m_addButton->geometry().translated(m_addButton->parentWidget()->mapTo(superview, QPoint()));
        sheet->showFromRect(button.translated(30, 28), superview, true);
    } else {
        sheet->showInView(superview);
    }
}
