#pragma once

#include <QPointer>

#include "UI/TableViewCell.h"

class QLabel;

// A row that shows one text, centred and wrapped over as many lines as the row's height holds.
class TwoRowsCenteredTableViewCell : public TableViewCell {
    Q_OBJECT

public:
    explicit TwoRowsCenteredTableViewCell(QWidget *parent = nullptr);

    static QString reuseIdentifier();

    QLabel *rowTextLabel() const { return m_rowTextLabel; }

    void prepareForReuse() override;

protected:
    void layoutSubviews() override;

private:
    QPointer<QLabel> m_rowTextLabel;
};
