#pragma once

#include "UI/TableViewCell.h"

class QLabel;

// A row of the articles screen: the article's title, its distance and its summary; selected, the
// page curl shows at the right edge.
class WebcamWikipediaTableViewCell : public TableViewCell {
    Q_OBJECT

public:
    static inline const QString kReuseIdentifier = QStringLiteral("WebcamWikipediaTableViewCell");

    explicit WebcamWikipediaTableViewCell(const QString &reuseIdentifier = kReuseIdentifier, QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    QLabel *distance() const { return m_distance; }
    QLabel *summary() const { return m_summary; }

protected:
    void layoutSubviews() override;
    // Where the texts start: the image cell keeps room for its image.
    virtual int textLeft() const { return 10; }

private:
    QLabel *m_title = nullptr;
    QLabel *m_distance = nullptr;
    QLabel *m_summary = nullptr;
};
