#pragma once

#include <QString>

#include "UI/TableViewCell.h"

class QLabel;

// A table cell with one bold title, 40 points in from the content's left edge.
class CustomCell : public TableViewCell {
    Q_OBJECT

public:
    explicit CustomCell(CellStyle style = StyleDefault, const QString &reuseIdentifier = QString(),
                        QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    QString title() const { return m_title; }
    // Shown at the next layout.
    void setTitle(const QString &title);
    // The title label's lines: 2 makes the title box 50 high, anything else 30.
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);

    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;

protected:
    void layoutSubviews() override;

private:
    void updateTitleColour();

    QLabel *m_titleLabel = nullptr;
    QString m_title;
    int m_numberOfLines = 1;
};
