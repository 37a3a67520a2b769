#pragma once

#include <QImage>

#include "UI/TableViewCell.h"

// An action row of the details screen: its glyph turns to the pressed glyph while the row is
// highlighted or selected, as the title turns white on the blue row.
class DetailActionCell : public TableViewCell {
    Q_OBJECT

public:
    explicit DetailActionCell(const QString &reuseIdentifier, QWidget *parent = nullptr);

    void setGlyphs(const QImage &glyph, const QImage &pressedGlyph);
    void setHighlighted(bool highlighted, bool animated = false) override;
    void setSelected(bool selected, bool animated = false) override;
    // The glyph now shown.
    QImage shownGlyph() const { return m_shown; }

private:
    void showGlyph();

    QImage m_glyph;
    QImage m_pressedGlyph;
    QImage m_shown;
};
