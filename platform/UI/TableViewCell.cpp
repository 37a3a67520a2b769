/*
 * Draws and lays out one table row and turns mouse input on it into touch hooks and calls to its
 * table. The setters store state; those that change what is shown run layoutSubviews,
 * updateLabelColours or update, so geometry, label colours and painting are each derived from the
 * same flags. layoutSubviews takes room from the left and right edges for controls and gives the
 * rest to the content view, then places the labels inside it. Taps and drags on the small controls
 * go straight to the table through callbacks, while a press on the row itself runs through press,
 * move and release and ends as a tap or a cancel.
 */
#include "TableViewCell.h"

#include <cmath>
#include <functional>

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "Foundation/Bundle.h"
#include "TableView.h"
#include "ElidingLabel.h"
#include "private/CellAccessible.h"

namespace {

constexpr int AccessoryWidth = 20;
constexpr int DetailButtonSize = 29;
constexpr int CornerRadius = 10;
constexpr int SwipeDistance = 24;
const QColor SelectionTop(5, 140, 245);
const QColor SelectionBottom(1, 93, 230);
const QColor GrayTop(187, 187, 187);
const QColor GrayBottom(150, 150, 150);
const QColor GroupBorder(171, 171, 171);
const QColor DetailBlue(56, 84, 135);
const QColor AccessoryGray(128, 128, 128);

// The small controls a cell draws itself: the editing circle, the reorder handle and the
// accessory. A click or drag reaches the cell through callbacks.
class CellControl : public QWidget {
public:
    enum Kind { DeleteCircle, InsertCircle, CheckCircle, Reorder, Disclosure, Checkmark, DetailButton };

    CellControl(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        // The reorder handle keeps its drags for itself instead of scrolling the table.
        if (kind == Reorder)
            setProperty(ScrollView::HandlesOwnDragsProperty, true);
    }

    Kind kind() const { return m_kind; }
    void setKind(Kind kind)
    {
        m_kind = kind;
        update();
    }
    void setChecked(bool checked)
    {
        // Only CheckCircle draws the mark, but the value is kept for the other kinds too, so it
        // can be set in either order with setKind.
        m_checked = checked;
        update();
    }
    void setWhite(bool white)
    {
        // Used by the Disclosure and Checkmark drawings, which would be hard to see in their
        // normal colours on a lit row.
        m_white = white;
        update();
    }

    // A control uses one of the two: when dragged is set, a release goes to it and clicked is not
    // called.
    std::function<void()> clicked;
    std::function<void(const QPointF &globalPos, bool finished)> dragged;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        // Each kind is drawn at a fixed size around the centre, so the control can be stretched to
        // the full row height for a larger touch area without its picture growing.
        const QPointF c = r.center();
        switch (m_kind) {
        case DeleteCircle:
        case InsertCircle: {
            const QColor fill = m_kind == DeleteCircle ? QColor(222, 40, 32) : QColor(45, 170, 40);
            painter.setPen(QPen(Qt::white, 2));
            painter.setBrush(fill);
            painter.drawEllipse(c, 10, 10);
            painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
            // The insert circle is the delete circle's horizontal bar with a vertical one added,
            // in another fill colour.
            if (m_kind == InsertCircle)
                painter.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
            break;
        }
        case CheckCircle:
            painter.setPen(QPen(m_checked ? QColor(222, 40, 32) : QColor(180, 180, 180), 1.5));
            painter.setBrush(m_checked ? QColor(222, 40, 32) : Qt::transparent);
            painter.drawEllipse(c, 11, 11);
            if (m_checked) {
                painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter.drawPolyline(QPolygonF{QPointF(c.x() - 5, c.y()), QPointF(c.x() - 1, c.y() + 4),
                                               QPointF(c.x() + 5, c.y() - 4)});
            }
            break;
        case Reorder:
            painter.setPen(QPen(QColor(150, 150, 150), 2));
            for (int i = -1; i <= 1; ++i)
                painter.drawLine(QPointF(c.x() - 9, c.y() + i * 5), QPointF(c.x() + 9, c.y() + i * 5));
            break;
        case Disclosure:
            painter.setPen(QPen(m_white ? Qt::white : AccessoryGray, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.drawPolyline(QPolygonF{QPointF(c.x() - 3, c.y() - 5), QPointF(c.x() + 2, c.y()),
                                           QPointF(c.x() - 3, c.y() + 5)});
            break;
        case Checkmark:
            painter.setPen(QPen(m_white ? Qt::white : DetailBlue, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(QPolygonF{QPointF(c.x() - 7, c.y()), QPointF(c.x() - 2, c.y() + 5),
                                           QPointF(c.x() + 7, c.y() - 6)});
            break;
        case DetailButton: {
            QLinearGradient fill(0, c.y() - 11, 0, c.y() + 11);
            fill.setColorAt(0, QColor(75, 145, 240));
            fill.setColorAt(1, QColor(30, 90, 210));
            painter.setPen(QPen(Qt::white, 2));
            painter.setBrush(fill);
            painter.drawEllipse(c, 11, 11);
            painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(QPolygonF{QPointF(c.x() - 2, c.y() - 5), QPointF(c.x() + 3, c.y()),
                                           QPointF(c.x() - 2, c.y() + 5)});
            break;
        }
        }
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Without a callback the press is ignored, and Qt passes it on to the parent, so the cell
        // handles it as a press on the row. With one it is accepted, and the cell never starts a
        // touch of its own.
        if (!clicked && !dragged) {
            event->ignore();
            return;
        }
        m_down = true;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Global coordinates let the receiver map the point into any widget, whatever happens to
        // the handle's own position during the drag.
        if (m_down && dragged)
            dragged(event->globalPosition(), false);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!m_down)
            return;
        // Cleared before the callback runs, so the press is already over for whatever the callback
        // sets off.
        m_down = false;
        // A drag reports its end wherever the pointer is, even if it never moved, so the receiver
        // can always finish. A click counts only when released inside the control.
        if (dragged)
            dragged(event->globalPosition(), true);
        else if (clicked && rect().contains(event->position().toPoint()))
            clicked();
    }

private:
    Kind m_kind;
    bool m_checked = false;
    bool m_white = false;
    bool m_down = false;
};

// The members are declared as plain QWidget because CellControl exists only in this file. The cast
// is unchecked: pass only m_accessoryArea, m_editingControl or m_reorderControl, which the
// constructor creates as CellControl.
CellControl *control(QWidget *widget)
{
    return static_cast<CellControl *>(widget);
}

// Outline of a grouped cell, with rounded corners only on the sides that end the group. arcTo
// takes the box of the whole circle, here 20 by 20 for a radius of 10, and angles in degrees
// counted anticlockwise from three o'clock; the sweep of -90 therefore runs clockwise, as the rest
// of the path does.
QPainterPath groupPath(const QRectF &r, TableViewCell::GroupPosition position)
{
    QPainterPath path;
    const qreal radius = CornerRadius;
    switch (position) {
    case TableViewCell::GroupMiddle:
        path.addRect(r);
        break;
    case TableViewCell::GroupTop:
        path.moveTo(r.left(), r.bottom());
        path.lineTo(r.left(), r.top() + radius);
        // From 180 by -90: from the circle's left point up to its top point, where the top edge
        // begins.
        path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
        path.lineTo(r.right() - radius, r.top());
        path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
        path.lineTo(r.right(), r.bottom());
        path.closeSubpath();
        break;
    case TableViewCell::GroupBottom:
        path.moveTo(r.left(), r.top());
        path.lineTo(r.right(), r.top());
        path.lineTo(r.right(), r.bottom() - radius);
        // From 0 by -90: from the right point down to the bottom point. The next arc goes on from
        // 270 to the left point, and closing the path draws the left side.
        path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
        path.lineTo(r.left() + radius, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
        path.closeSubpath();
        break;
    case TableViewCell::GroupSingle:
        path.addRoundedRect(r, radius, radius);
        break;
    }
    return path;
}

} // namespace

TableViewCell::TableViewCell(CellStyle style, const QString &reuseIdentifier, QWidget *parent)
    : QWidget(parent), m_reuseIdentifier(reuseIdentifier), m_style(style)
{
    CellAccessible::install();
    // A grouped cell leaves its margins and the space outside its rounded corners unpainted, so it
    // must not claim to fill its whole rectangle; what lies behind shows there.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Created first, so it is stacked below the controls made later; they stay visible and
    // clickable where they overlap it.
    m_contentView = new QWidget(this);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    m_imageView = new QLabel(m_contentView);
    m_imageView->hide();
    m_textLabel = new ElidingLabel(m_contentView);
    QFont textFont = font();
    textFont.setBold(true);
    textFont.setPixelSize(style == StyleSubtitle ? 18 : style == StyleValue2 ? 12 : 17);
    m_textLabel->setFont(textFont);
    // The default style keeps m_detailTextLabel null. The style has no setter, so layoutSubviews
    // can use the label unchecked in the other three styles, while code shared by all styles must
    // test it.
    if (style != StyleDefault) {
        m_detailTextLabel = new ElidingLabel(m_contentView);
        QFont detailFont = font();
        detailFont.setPixelSize(style == StyleSubtitle ? 14 : 15);
        detailFont.setBold(style == StyleValue2);
        m_detailTextLabel->setFont(detailFont);
        m_detailTextLabel->setAlignment(style == StyleValue1 ? Qt::AlignRight | Qt::AlignVCenter
                                                             : Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (style == StyleValue2)
        m_textLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_accessoryArea = new CellControl(CellControl::Disclosure, this);
    m_accessoryArea->hide();
    control(m_accessoryArea)->clicked = [this] {
        // m_tableView is a QPointer and turns null when the table is destroyed, so every call to
        // the table is guarded this way.
        if (m_tableView)
            m_tableView->accessoryTapped(this);
    };
    m_editingControl = new CellControl(CellControl::DeleteCircle, this);
    m_editingControl->hide();
    control(m_editingControl)->clicked = [this] {
        if (m_tableView)
            m_tableView->editingControlTapped(this);
    };
    m_reorderControl = new CellControl(CellControl::Reorder, this);
    m_reorderControl->hide();
    control(m_reorderControl)->dragged = [this](const QPointF &globalPos, bool finished) {
        // The table gets the height in its content view's coordinates, which include the scroll
        // offset, rather than a position within this cell.
        if (m_tableView)
            m_tableView->reorderDragged(this, m_tableView->contentView()->mapFromGlobal(globalPos).y(), finished);
    };
    m_deleteButton = new QPushButton(Bundle::localizedString("Delete"_tk), this);
    m_deleteButton->setObjectName(QStringLiteral("deleteConfirmationButton"));
    m_deleteButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; font-weight: bold; border: 1px solid rgb(120, 20, 20); border-radius: 5px;"
        " background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgb(232, 110, 110), stop: 0.5 rgb(205, 30, 30),"
        " stop: 1 rgb(180, 10, 10)); }"));
    m_deleteButton->hide();
    connect(m_deleteButton, &QPushButton::clicked, this, [this] {
        if (m_tableView)
            m_tableView->deleteConfirmed(this);
    });
    // Has to come after the labels and the accessory control exist, since it colours all of them.
    updateLabelColours();
}

TableViewCell::~TableViewCell() = default;

TableView *TableViewCell::tableView() const
{
    return m_tableView;
}

void TableViewCell::setTableView(TableView *table)
{
    m_tableView = table;
}

void TableViewCell::setAccessoryType(AccessoryType type)
{
    m_accessoryType = type;
    layoutSubviews();
}

void TableViewCell::setAccessoryView(QWidget *view)
{
    if (view == m_accessoryView)
        return;
    // The old view is deleted only while it is still this cell's child; one that has been given
    // another parent is left alone. Deletion waits for the event loop, so a view may be replaced
    // from within its own handler. Callers must not keep using the old view.
    if (m_accessoryView && m_accessoryView->parent() == this)
        m_accessoryView->deleteLater();
    m_accessoryView = view;
    if (view) {
        view->setParent(this);
        view->show();
    }
    layoutSubviews();
}

void TableViewCell::setEditingAccessoryType(AccessoryType type)
{
    m_editingAccessoryType = type;
    layoutSubviews();
}

void TableViewCell::setSelectionStyle(SelectionStyle style)
{
    m_selectionStyle = style;
    updateLabelColours();
    update();
}

void TableViewCell::setSelectedBackgroundView(QWidget *view)
{
    if (view == m_selectedBackgroundView)
        return;
    if (m_selectedBackgroundView && m_selectedBackgroundView->parent() == this)
        m_selectedBackgroundView->deleteLater();
    m_selectedBackgroundView = view;
    if (view) {
        view->setParent(this);
        // Put below its siblings, so the content view and the controls stay in front of it.
        view->lower();
    }
    layoutSubviews();
}

void TableViewCell::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void TableViewCell::setSelected(bool selected, bool animated)
{
    Q_UNUSED(animated);
    if (selected == m_selected)
        return;
    m_selected = selected;
    // isVisible is also false while the cell or one of its parents is hidden. In that case the
    // layout below passes the selection on to the check circle.
    if (m_editingControl->isVisible() && control(m_editingControl)->kind() == CellControl::CheckCircle)
        control(m_editingControl)->setChecked(selected);
    updateLabelColours();
    // Needed because the layout decides whether the selected background view is shown.
    layoutSubviews();
    update();
}

void TableViewCell::setHighlighted(bool highlighted, bool animated)
{
    Q_UNUSED(animated);
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    updateLabelColours();
    layoutSubviews();
    update();
}

void TableViewCell::setEditing(bool editing, bool animated)
{
    Q_UNUSED(animated);
    if (editing == m_editing)
        return;
    m_editing = editing;
    // The confirmation belongs to editing mode's end too: leaving it takes the button away, while
    // entering it leaves a button shown by a swipe as it is.
    if (!editing)
        setShowingDeleteConfirmation(false);
    layoutSubviews();
    update();
}

// Resets only the passing state, writing the flags directly so that overrides of setSelected and
// setHighlighted do not run. Texts, image, accessories and editing settings stay as the last row
// left them, so whoever fills the cell has to set each one that differs between rows.
void TableViewCell::prepareForReuse()
{
    m_highlighted = false;
    m_selected = false;
    // Makes the release of a press that began before the reuse go unnoticed, so it cannot count as
    // a tap on the new row.
    m_pressed = false;
    setShowingDeleteConfirmation(false);
    updateLabelColours();
}

void TableViewCell::setGroupPosition(GroupPosition position, int margin)
{
    if (position == m_groupPosition && margin == m_groupMargin)
        return;
    m_groupPosition = position;
    // The margin is also what marks a cell as grouped: above 0 it is drawn with groupPath, and at
    // 0 the position has no effect.
    m_groupMargin = margin;
    layoutSubviews();
    update();
}

void TableViewCell::setEditingControls(EditingStyle style, bool reorder, bool indent, bool multipleSelection)
{
    m_editingStyle = style;
    m_showsReorderControl = reorder;
    m_indentWhileEditing = indent;
    m_multipleSelection = multipleSelection;
    // The values show only while m_editing is set; before that they are just stored for the next
    // setEditing.
    layoutSubviews();
}

void TableViewCell::setShowingDeleteConfirmation(bool showing)
{
    if (showing == m_showingDeleteConfirmation)
        return;
    m_showingDeleteConfirmation = showing;
    layoutSubviews();
    update();
}

QRect TableViewCell::backgroundRect() const
{
    return rect().adjusted(m_groupMargin, 0, -m_groupMargin, 0);
}

void TableViewCell::updateLabelColours()
{
    // Unlike the test in paintEvent, this one ignores a selected background view: the labels turn
    // white over such a view too. While several rows are being picked in editing mode the check
    // circle shows the selection, and the text keeps its normal colours.
    const bool lit = (m_selected || m_highlighted) && m_selectionStyle != SelectionStyleNone
                     && !(m_editing && m_multipleSelection);
    QPalette textPalette = m_textLabel->palette();
    textPalette.setColor(QPalette::WindowText, lit ? Qt::white : Qt::black);
    m_textLabel->setPalette(textPalette);
    if (m_detailTextLabel) {
        QPalette detailPalette = m_detailTextLabel->palette();
        const QColor detail = m_style == StyleSubtitle ? QColor(128, 128, 128)
                              : m_style == StyleValue2 ? Qt::black
                                                       : DetailBlue;
        detailPalette.setColor(QPalette::WindowText, lit ? Qt::white : detail);
        m_detailTextLabel->setPalette(detailPalette);
    }
    control(m_accessoryArea)->setWhite(lit);
}

// Works inwards from both edges: left and right are the free span, and each control shown takes
// its part before the content view gets what remains. For a plain row 320 wide with a disclosure
// mark, the mark sits at 292 to 312 and the content view spans 0 to 290. It must stay repeatable,
// as nearly every setter and each resize runs it.
void TableViewCell::layoutSubviews()
{
    const QRect area = backgroundRect();
    int left = area.left();
    // QRect::right() is the last pixel inside, so 1 is added to get the edge just past it; widths
    // can then be subtracted directly.
    int right = area.right() + 1;

    // Left: the editing control, and the room it takes.
    const bool multipleCheck = m_editing && m_multipleSelection;
    // Picking several rows shows the check circle even for a row whose own editing style is none.
    const bool leftControl = m_editing && (multipleCheck || m_editingStyle != EditingStyleNone);
    if (leftControl) {
        auto *editing = control(m_editingControl);
        editing->setKind(multipleCheck ? CellControl::CheckCircle
                         : m_editingStyle == EditingStyleInsert ? CellControl::InsertCircle
                                                                : CellControl::DeleteCircle);
        editing->setChecked(m_selected);
        m_editingControl->setGeometry(left, 0, EditingIndent, height());
        m_editingControl->show();
    } else {
        m_editingControl->hide();
    }
    // The indent flag decides this alone: an indenting row moves by 32 even without a control on
    // its left, and a row that does not indent keeps its place with the control lying over its
    // content.
    if (m_editing && (leftControl || m_indentWhileEditing) && m_indentWhileEditing)
        left += EditingIndent;

    // Right: the delete button, the reorder handle or the accessory.
    m_deleteButton->setVisible(m_showingDeleteConfirmation);
    if (m_showingDeleteConfirmation) {
        // With right at 320 the button covers 248 to 312 and the content ends at 240, which leaves
        // 8 on either side of it.
        m_deleteButton->setGeometry(right - DeleteButtonWidth - 8, (height() - 30) / 2, DeleteButtonWidth, 30);
        m_deleteButton->raise();
        right -= DeleteButtonWidth + 16;
    }
    // The confirmation button takes the place of the handle, and the handle in turn that of the
    // accessory, so at most one of them stands at the right.
    const bool reorder = m_editing && m_showsReorderControl && !m_showingDeleteConfirmation;
    m_reorderControl->setVisible(reorder);
    if (reorder) {
        m_reorderControl->setGeometry(right - ReorderControlWidth, 0, ReorderControlWidth, height());
        m_reorderControl->raise();
        right -= ReorderControlWidth;
    }
    // Editing has its own accessory type, and a custom view is hidden for as long as editing
    // lasts. Outside editing the custom view wins over the type.
    const AccessoryType type = m_editing ? m_editingAccessoryType : m_accessoryType;
    const bool customAccessory = m_accessoryView && !m_editing && !m_showingDeleteConfirmation;
    if (m_accessoryView)
        m_accessoryView->setVisible(customAccessory);
    if (customAccessory) {
        // A view that already has a size keeps it; the size hint is used only when its width or
        // height is 0 or less.
        const QSize size = m_accessoryView->size().isEmpty() ? m_accessoryView->sizeHint() : m_accessoryView->size();
        m_accessoryView->setGeometry(right - size.width() - 10, (height() - size.height()) / 2, size.width(), size.height());
        right -= size.width() + 20;
        m_accessoryArea->hide();
    } else if (type != AccessoryNone && !reorder && !m_showingDeleteConfirmation) {
        auto *accessory = control(m_accessoryArea);
        accessory->setKind(type == AccessoryCheckmark ? CellControl::Checkmark
                           : type == AccessoryDetailDisclosureButton ? CellControl::DetailButton
                                                                     : CellControl::Disclosure);
        // The detail button gets 35 instead of 20, which leaves room around its circle and makes
        // it easier to hit.
        const int width = type == AccessoryDetailDisclosureButton ? DetailButtonSize + 6 : AccessoryWidth;
        m_accessoryArea->setGeometry(right - width - 8, 0, width, height());
        m_accessoryArea->show();
        m_accessoryArea->raise();
        right -= width + 10;
    } else {
        m_accessoryArea->hide();
    }

    // On a row too narrow for its controls right can fall below left; the width then stops at 0
    // instead of going negative.
    m_contentView->setGeometry(left, 0, std::max(0, right - left), height());
    if (m_selectedBackgroundView) {
        m_selectedBackgroundView->setGeometry(area);
        m_selectedBackgroundView->setVisible((m_selected || m_highlighted) && m_selectionStyle != SelectionStyleNone
                                             && !multipleCheck);
    }

    // The labels in the content view, after the platform's four layouts.
    const int h = m_contentView->height();
    const int w = m_contentView->width();
    int textLeft = 10;
    if (!m_imageView->pixmap().isNull()) {
        // Logical size, not raw pixels: a pixmap 58 wide with a device pixel ratio of 2 takes 29
        // here, so in a grouped table the text starts at 10 + 29 + 10 = 49.
        const QSize image = m_imageView->pixmap().deviceIndependentSize().toSize();
        // In a grouped table a mark keeps clear of the group's rounded edge; in a plain one a
        // picture may fill the row's left end.
        const int imageLeft = m_groupMargin > 0 ? 10 : 0;
        m_imageView->setGeometry(imageLeft, (h - image.height()) / 2, image.width(), image.height());
        m_imageView->show();
        textLeft = imageLeft + image.width() + 10;
    } else {
        m_imageView->hide();
    }
    const int textWidth = std::max(0, w - textLeft - 10);
    switch (m_style) {
    case StyleDefault:
        m_textLabel->setGeometry(textLeft, 0, textWidth, h);
        break;
    case StyleValue1: {
        // The value takes the room the title leaves it, at least half the row; a title without a
        // value (a line of credits) the whole row.
        const int titleWidth = m_textLabel->text().isEmpty() ? 0 : m_textLabel->sizeHint().width() + 5;
        // With a content width of 290 and no image, textWidth is 270. A title hint of 100 gives
        // titleWidth 105 and detailRoom max(135, 165) = 165. A value wanting 200 is cut to 165 and
        // placed at 115, and the title gets 270 - 165 - 5 = 100, from 10 to 110. A title wanting
        // more than half would leave the value 135 and be shortened itself.
        const int detailRoom = std::max(textWidth / 2, textWidth - titleWidth);
        const int detailWidth =
            m_detailTextLabel->text().isEmpty() ? 0 : std::min(detailRoom, m_detailTextLabel->sizeHint().width());
        m_textLabel->setGeometry(textLeft, 0, std::max(0, textWidth - detailWidth - (detailWidth > 0 ? 5 : 0)), h);
        m_detailTextLabel->setGeometry(w - 10 - detailWidth, 0, detailWidth, h);
        break;
    }
    case StyleValue2:
        // A fixed column of 67 for the right-aligned title and a gap of 6, so titles and values
        // line up from row to row when the rows have the same image width.
        m_textLabel->setGeometry(textLeft, 0, 67, h);
        m_detailTextLabel->setGeometry(textLeft + 73, 0, std::max(0, textWidth - 73), h);
        break;
    case StyleSubtitle:
        // The two lines are placed around the middle of the row: at a height of 44 the title box
        // runs from 0 to 24 and the detail box from 23 to 43.
        m_textLabel->setGeometry(textLeft, h / 2 - 22, textWidth, 24);
        m_detailTextLabel->setGeometry(textLeft, h / 2 + 1, textWidth, 20);
        break;
    }
}

void TableViewCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF area = backgroundRect();
    const bool grouped = m_groupMargin > 0;
    const bool multipleCheck = m_editing && m_multipleSelection;
    // With a selected background view the cell paints only its normal fill, as the view in front
    // of it shows the selection.
    const bool lit = (m_selected || m_highlighted) && m_selectionStyle != SelectionStyleNone && !multipleCheck
                     && !m_selectedBackgroundView;
    QBrush fill = m_backgroundColor;
    if (lit) {
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, m_selectionStyle == SelectionStyleGray ? GrayTop : SelectionTop);
        gradient.setColorAt(1, m_selectionStyle == SelectionStyleGray ? GrayBottom : SelectionBottom);
        fill = gradient;
    } else if (multipleCheck && m_selected) {
        fill = QColor(232, 240, 252);
    }
    if (!grouped) {
        painter.fillRect(rect(), fill);
        // A default QColor is invalid, so no line is drawn until a separator colour has been set.
        // The line takes the lowest pixel row inside the cell.
        if (m_separatorColor.isValid()) {
            painter.setPen(m_separatorColor);
            painter.drawLine(0, height() - 1, width(), height() - 1);
        }
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the 1-wide border on pixel centres, so straight edges come out sharp.
    // For a top or middle cell the lower edge is moved out instead: at a height of 44 it lies at
    // 44.5, outside the widget and clipped, so the top border of a cell directly below serves as
    // the one line between them. Bottom and single cells keep theirs at 43.5.
    const QPainterPath path = groupPath(area.adjusted(0.5, 0.5, -0.5, m_groupPosition == GroupBottom || m_groupPosition == GroupSingle ? -0.5 : 0.5), m_groupPosition);
    painter.fillPath(path, fill);
    painter.setPen(QPen(GroupBorder, 1));
    painter.drawPath(path);
}

void TableViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void TableViewCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_swiped = false;
    m_moved = false;
    m_pressPosition = event->position();
    // The subclass hook runs before the table hears of the press; the release keeps the same
    // order.
    touchesBegan(event->position());
    if (m_tableView)
        m_tableView->cellPressed(this);
    event->accept();
}

void TableViewCell::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF moved = event->position() - m_pressPosition;
    // Stays set for the rest of the press, so once the distance has been passed later moves are
    // reported even if the pointer comes back to its start.
    if (!m_moved && moved.manhattanLength() >= QApplication::startDragDistance())
        m_moved = true;
    if (m_moved)
        touchesMoved(event->position());
    // A swipe must go more than 24 sideways and over twice as far across as down or up: (30, 10)
    // counts, (30, 16) does not, as 30 is less than 32. Either direction will do, and it is
    // reported once for each press.
    if (!m_swiped && std::abs(moved.x()) > SwipeDistance && std::abs(moved.x()) > 2 * std::abs(moved.y())) {
        m_swiped = true;
        if (m_tableView)
            m_tableView->cellSwiped(this);
    }
}

void TableViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    // Movement alone does not spoil a tap; only a swipe or a release outside the cell does. The
    // table is told in both cases, so it can end what it began in cellPressed.
    const bool tapped = !m_swiped && rect().contains(event->position().toPoint());
    if (tapped)
        touchesEnded(event->position());
    else
        touchesCancelled();
    if (m_tableView)
        m_tableView->cellPressEnded(this, tapped);
}

// The touch hooks are empty here, so a subclass overrides just those it needs and has no base
// behaviour to call.
void TableViewCell::touchesBegan(const QPointF &) {}

void TableViewCell::touchesMoved(const QPointF &) {}

void TableViewCell::touchesEnded(const QPointF &) {}

void TableViewCell::touchesCancelled() {}
