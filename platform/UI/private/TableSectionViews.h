#pragma once

class QWidget;
class TableView;

// A table's section header and footer views (the delegate's, or a label with the section's title),
// made for the sections in view and laid out with them, and the table's own header and footer views.
class TableSectionViews final {
public:
    explicit TableSectionViews(TableView &table)
        : m_table(table)
    {}

    QWidget *sectionView(int section, bool header);
    void layoutSectionViews(int first, int last);
    void dropSectionViews();
    void placeTableViews();

private:
    TableView &m_table;
};
