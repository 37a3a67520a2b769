/*
 * Creates, places and retires the header and footer widgets of a table's sections, and places the
 * table's own header and footer. sectionView fills the table's maps from the delegate or from a
 * title; layoutSectionViews retires views outside the given range, places the rest and deletes the
 * retired ones at its end. Until then they wait in m_staleSectionViews, so that a view the
 * delegate hands out again can be taken back.
 */
#include "TableSectionViews.h"

#include <algorithm>

#include <QLabel>

#include "UI/TableView.h"

namespace {

const QColor kGroupTitleColour(76, 86, 108);

} // namespace

QWidget *TableSectionViews::sectionView(int section, bool header)
{
    auto &views = header ? m_table.m_headerViews : m_table.m_footerViews;
    if (QWidget *existing = views.value(section))
        return existing;
    // The delegate's view comes first and a label made from the title second. With neither,
    // nothing is stored, so the delegate is asked again at the next call.
    TableViewDelegate *listener = m_table.tableDelegate();
    QWidget *view = listener ? (header ? listener->viewForHeaderInSection(&m_table, section)
                                       : listener->viewForFooterInSection(&m_table, section))
                             : nullptr;
    const QString title = header ? m_table.m_sections[section].headerTitle : m_table.m_sections[section].footerTitle;
    if (!view && !title.isEmpty()) {
        auto *label = new QLabel(title);
        // Titles are shown literally, even when they contain markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(!header);
        QFont font = label->font();
        font.setBold(header);
        font.setPixelSize(header ? 17 : 15);
        label->setFont(font);
        const int margin = int(m_table.groupMargin());
        if (m_table.m_style == TableView::StyleGrouped) {
            // Margins rather than a style sheet's padding, which the footer's own top margin would undo.
            label->setStyleSheet(QStringLiteral("color: %1;").arg(kGroupTitleColour.name()));
            label->setAlignment(header ? Qt::AlignLeft | Qt::AlignBottom : Qt::AlignHCenter | Qt::AlignTop);
            label->setContentsMargins(margin + 9, header ? 0 : 6, margin + 9, 0);
        } else {
            label->setStyleSheet(QStringLiteral(
                "color: white; padding-left: 12px; background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
                " stop: 0 rgb(144, 159, 170), stop: 1 rgb(184, 193, 200));"));
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
        view = label;
    }
    if (!view)
        return nullptr;
    if (view->parentWidget() != m_table.contentView())
        view->setParent(m_table.contentView());
    // setParent hides a widget, and a view handed out again may have been hidden when it was
    // retired.
    view->show();
    views.insert(section, view);
    m_table.m_staleSectionViews.removeAll(view);
    return view;
}

void TableSectionViews::layoutSectionViews(int first, int last)
{
    const qreal visibleTop = m_table.contentOffset().y() + m_table.contentInset().top();
    for (auto *views : {&m_table.m_headerViews, &m_table.m_footerViews}) {
        for (auto it = views->begin(); it != views->end();) {
            // Retiring runs before the loop that asks for views, so a view that passes from a
            // section out of range to one within it is listed as stale first and then taken off
            // the list by sectionView.
            if (!it.value() || it.key() < first || it.key() > last || it.key() >= m_table.numberOfSections()) {
                if (it.value())
                    it.value()->hide();
                m_table.m_staleSectionViews.append(it.value());
                it = views->erase(it);
            } else {
                ++it;
            }
        }
    }
    // A negative first skips the loop; last must be below the section count, since m_sections is
    // indexed unchecked.
    for (int s = first; s >= 0 && s <= last; ++s) {
        const TableView::Section &section = m_table.m_sections[s];
        if (section.headerHeight > 0) {
            if (QWidget *view = sectionView(s, true)) {
                // For a plain section from 100 to 400 with a header of 20, a visible top of 250
                // puts the header at 250; a visible top of 390 leaves it at 380, held by the
                // section's end.
                qreal y = section.top;
                // Plain tables keep the header of the section in view at the top.
                if (m_table.m_style == TableView::StylePlain)
                    y = std::min(std::max(y, visibleTop), section.top + section.height() - section.headerHeight);
                view->setGeometry(0, qRound(y), m_table.width(), qRound(section.headerHeight));
                view->raise();
            }
        }
        if (section.footerHeight > 0) {
            if (QWidget *view = sectionView(s, false)) {
                const QRectF footer = m_table.rectForFooterInSection(s);
                view->setGeometry(footer.toRect());
            }
        }
    }
    for (const QPointer<QWidget> &view : std::as_const(m_table.m_staleSectionViews)) {
        // Only views still under the content view and in neither map are deleted; one that has
        // been given another parent is left alone.
        if (view && view->parent() == m_table.contentView() && !m_table.m_headerViews.values().contains(view) &&
            !m_table.m_footerViews.values().contains(view))
            view->deleteLater();
    }
    m_table.m_staleSectionViews.clear();
}

void TableSectionViews::dropSectionViews()
{
    // The views are only hidden and listed here; deletion waits for the next layoutSectionViews,
    // after the delegate has had its chance to return them.
    for (auto *views : {&m_table.m_headerViews, &m_table.m_footerViews}) {
        for (const QPointer<QWidget> &view : std::as_const(*views)) {
            if (view) {
                view->hide();
                m_table.m_staleSectionViews.append(view);
            }
        }
        views->clear();
    }
}

void TableSectionViews::placeTableViews()
{
    if (m_table.m_tableHeaderView)
        m_table.m_tableHeaderView->setGeometry(0, 0, m_table.width(), m_table.m_tableHeaderView->height());
    if (m_table.m_tableFooterView) {
        // The footer follows the last section, or stands where the sections would start when there
        // are none.
        const qreal top = m_table.m_sections.empty()
                              ? m_table.m_sectionsTop
                              : m_table.m_sections.back().top + m_table.m_sections.back().height();
        m_table.m_tableFooterView->setGeometry(0, qRound(top), m_table.width(), m_table.m_tableFooterView->height());
    }
}
