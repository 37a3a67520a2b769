/*
 * Moves the focus between the text rows of the webcam editor and makes room for the keyboard in
 * its table. An instance holds just a reference to the editor, which makes a temporary one for a
 * call, so the flags, the buttons and the focused field stay in the editor. A tap on a button goes
 * through the editor to goToPrevious or goToNext, which gets the neighbouring key from
 * EditManualFields and hands its row to scrollToField. That disables both buttons, and enableFor
 * sets them again when the next field begins editing.
 */
#include "EditManualKeyboardBar.h"

#include "Details/EditManualFields.h"
#include "Details/EditManualTextFieldCell.h"
#include "Details/EditManualViewController.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "UI/Keyboard.h"
#include "UI/NavigationController.h"
#include "UI/Toolbar.h"

// The button callbacks capture the editor and not this object, which is a temporary and gone by
// the time a button is tapped. The bar itself shows as the input accessory view that the editor's
// textCell gives its fields.
void EditManualKeyboardBar::build(QWidget *table, int width)
{
    EditManualViewController &e = m_editor;
    e.m_keyboardToolbar = new Toolbar(table);
    e.m_keyboardToolbar->hide();
    e.m_keyboardToolbar->resize(width, 44);
    e.m_keyboardToolbar->setBarStyle(BarView::BarStyleBlack);
    e.m_keyboardToolbar->setTranslucent(true);
    e.m_keyboardToolbar->setBackgroundColor(Qt::darkGray);
    // Fixed English texts, as on the original keyboard bar.
    e.m_btnPrev = new BarButtonItem(QStringLiteral("Previous"), BarButtonItem::Style::Bordered, &e,
                                    [editor = &e] { editor->gotoPrevTextfield(); }, &e);
    e.m_btnNext = new BarButtonItem(QStringLiteral("Next"), BarButtonItem::Style::Bordered, &e,
                                    [editor = &e] { editor->gotoNextTextfield(); }, &e);
    e.m_keyboardToolbar->setItems({e.m_btnPrev, e.m_btnNext,
                                   new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, &e)});
}

void EditManualKeyboardBar::observeKeyboard()
{
    EditManualViewController *editor = &m_editor;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The editor calls this whenever its view has appeared, so the old observers go first; a
    // second one would handle the same notification twice.
    center.removeObserver(editor, Keyboard::WillShowNotification);
    center.removeObserver(editor, Keyboard::WillHideNotification);
    center.addObserver(editor, Keyboard::WillShowNotification, [editor](const Notification &notification) {
        EditManualKeyboardBar(*editor).keyboardWillShow(notification);
    });
    center.addObserver(editor, Keyboard::WillHideNotification,
                       [editor](const Notification &) { EditManualKeyboardBar(*editor).keyboardWillHide(); });
}

void EditManualKeyboardBar::goToPrevious()
{
    EditManualViewController &e = m_editor;
    QWidget *responder = e.m_currentFirstResponder;
    // The key is held by the cell, two levels above the field: the field sits in the content view,
    // and that in the cell.
    auto *cell =
        responder ? qobject_cast<EditManualTextFieldCell *>(responder->parentWidget()->parentWidget()) : nullptr;
    if (!cell)
        return;
    const QString target = EditManualFields::previousKey(cell->key(), e.isAxis());
    if (!target.isEmpty())
        scrollToField(EditManualFields::indexPathOfKey(target));
}

void EditManualKeyboardBar::goToNext()
{
    EditManualViewController &e = m_editor;
    QWidget *responder = e.m_currentFirstResponder;
    auto *cell =
        responder ? qobject_cast<EditManualTextFieldCell *>(responder->parentWidget()->parentWidget()) : nullptr;
    if (!cell || !e.m_manualLocation)
        return;
    const QString target = EditManualFields::nextKey(cell->key(), e.isAxis(), e.m_authenticationEnabled);
    if (!target.isEmpty())
        scrollToField(EditManualFields::indexPathOfKey(target));
}

void EditManualKeyboardBar::scrollToField(const IndexPath &indexPath)
{
    EditManualViewController &e = m_editor;
    if (e.m_btnPrev)
        e.m_btnPrev->setEnabled(false);
    if (e.m_btnNext)
        e.m_btnNext->setEnabled(false);
    // While this flag is set, the start of a scroll does not end editing, so the scroll made here
    // cannot take the focus from the field it leads to.
    e.m_blockScrollResignAction = true;
    e.m_blockChangeInset = true;
    // A quick second tap cancels the first tap's pending unblock, so the half second counts from
    // the last move.
    DelayedCall::cancelPreviousPerformRequests(&e, QStringLiteral("unblockScrollResignAction"));
    DelayedCall::perform(
        &e, 0.5, [editor = &e] { editor->unblockScrollResignAction(); }, QStringLiteral("unblockScrollResignAction"));
    if (!e.m_tableView)
        return;
    // Ending the edit first stores the old field's text, which may bring in the login rows, before
    // the target is looked up. The scroll is not animated, so that the row is in place when its
    // cell is asked for.
    Keyboard::shared().endEditing(e.view(), true);
    e.m_tableView->scrollToRowAtIndexPath(indexPath, TableView::ScrollPositionBottom, false);
    if (auto *cell = qobject_cast<EditManualTextFieldCell *>(e.m_tableView->cellForRowAtIndexPath(indexPath)))
        cell->textField()->becomeFirstResponder();
}

void EditManualKeyboardBar::enableFor(const QString &key)
{
    using Fields = EditManualFields;
    EditManualViewController &e = m_editor;
    const bool authentication = e.m_authenticationEnabled;
    if (e.m_btnPrev)
        e.m_btnPrev->setEnabled(key != Fields::kTitleKey);
    if (e.m_btnNext) {
        // Next has nowhere to go from the password, nor, while the login rows are hidden, from the
        // last address field: the interval for an Axis camera, the live address for a plain one.
        const bool last = key == Fields::kPasswordKey || (key == Fields::kIntervalKey && e.isAxis() && !authentication)
                          || (key == Fields::kLiveKey && !e.isAxis() && !authentication);
        e.m_btnNext->setEnabled(!last);
    }
}

void EditManualKeyboardBar::updateNextForAuthentication()
{
    EditManualViewController &e = m_editor;
    QWidget *responder = e.m_currentFirstResponder;
    auto *cell = responder ? qobject_cast<EditManualTextFieldCell *>(
                                 responder->parentWidget() ? responder->parentWidget()->parentWidget() : nullptr)
                           : nullptr;
    if (!cell || !e.m_btnNext)
        return;
    // From these fields the next one would be the user name, so the login switch alone decides
    // whether Next works. Other fields keep the state that enableFor gave them.
    if (cell->key() == EditManualFields::kLiveKey || (cell->key() == EditManualFields::kIntervalKey && e.isAxis()))
        e.m_btnNext->setEnabled(e.m_authenticationEnabled);
}

void EditManualKeyboardBar::keyboardWillShow(const Notification &notification)
{
    EditManualViewController &e = m_editor;
    NavigationController *navigation = e.navigationController();
    if (!e.m_tableView || (navigation && navigation->topViewController() != &e))
        return;
    const QRect keyboard = notification.object.toMap().value(Keyboard::FrameEndUserInfoKey).toRect();
    QWidget *window = e.m_tableView->window();
    const QRect table(e.m_tableView->mapTo(window, QPoint(0, 0)), e.m_tableView->size());
    // Room already free under the table is taken off the keyboard's height. With a window 480 high
    // and a table from 64 with height 367, bottom() is 430 and 49 remain, so a keyboard of 260
    // needs an inset of 211.
    const int below = window->height() - table.bottom() - 1;
    e.m_blockScrollResignAction = true;
    e.m_tableView->setContentInset(QMarginsF(0, 0, 0, qMax(0, keyboard.height() - below)));
    DelayedCall::perform(
        &e, 0.5, [editor = &e] { editor->unblockScrollResignAction(); }, QStringLiteral("unblockScrollResignAction"));
    if (e.m_currentFirstResponder) {
        auto *cell = qobject_cast<TableViewCell *>(e.m_currentFirstResponder->parentWidget()->parentWidget());
        const IndexPath indexPath = cell ? e.m_tableView->indexPathForCell(cell) : IndexPath();
        // The row below shows too, so that a tap on it (the next field) does not land on the bar.
        const IndexPath below = rowBelow(indexPath);
        // In the last row there is no row below, and the field's own row is scrolled to instead.
        if (indexPath.isValid())
            e.m_tableView->scrollToRowAtIndexPath(below.isValid() ? below : indexPath, TableView::ScrollPositionBottom,
                                                  true);
    }
}

IndexPath EditManualKeyboardBar::rowBelow(const IndexPath &indexPath) const
{
    const TableView *table = m_editor.m_tableView;
    if (!table || !indexPath.isValid())
        return {};
    if (indexPath.row() + 1 < table->numberOfRowsInSection(indexPath.section()))
        return IndexPath(indexPath.row() + 1, indexPath.section());
    // The last row of a section leads to the first of the next: from row 2 of section 1 in a
    // three-row section to row 0 of section 2.
    if (indexPath.section() + 1 < table->numberOfSections())
        return IndexPath(0, indexPath.section() + 1);
    return {};
}

void EditManualKeyboardBar::keyboardWillHide()
{
    EditManualViewController &e = m_editor;
    NavigationController *navigation = e.navigationController();
    if (!e.m_tableView || (navigation && navigation->topViewController() != &e))
        return;
    e.m_blockScrollResignAction = true;
    // A hide that belongs to a move between fields keeps the inset, as the keyboard comes back at
    // once; the flag is used up by that one hide.
    if (!e.m_blockChangeInset)
        e.m_tableView->setContentInset(QMarginsF());
    e.m_blockChangeInset = false;
    DelayedCall::perform(
        &e, 0.5, [editor = &e] { editor->unblockScrollResignAction(); }, QStringLiteral("unblockScrollResignAction"));
}
