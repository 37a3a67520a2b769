#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class GridView;

// One item of a GridView, made by the grid's data source and reused by the grid under its reuse
// identifier. Subviews go into contentView(), which fills the cell, or straight into the cell.
//
// While a cell is highlighted (touched) or selected, and its selection style is not None, it draws
// the style's selection box behind its subviews and sets the property "highlighted" to true on
// every subview that declares one, putting the old values back afterwards.
class GridViewCell : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool highlighted READ isHighlighted WRITE setHighlighted)

public:
    // The platform's values, as the data sources store them.
    enum class SelectionStyle { None = 0, Blue = 1, Gray = 2, BlueGray = 3 };

    GridViewCell(const QRect &frame, const QString &reuseIdentifier, QWidget *parent = nullptr);
    ~GridViewCell() override;

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    QWidget *contentView() const { return m_contentView; }

    SelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(SelectionStyle style);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted, bool animated = false);

    // Called by the grid before the cell is handed out again; resets selection and highlight.
    virtual void prepareForReuse();

protected:
    // A press highlights the cell; a release inside it selects, anywhere else only ends the
    // highlight. Subclasses that take the mouse themselves call these.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    GridView *gridView() const;
    bool isLit() const;
    void updateLit();

    QString m_reuseIdentifier;
    QWidget *m_contentView = nullptr;
    SelectionStyle m_selectionStyle = SelectionStyle::Blue;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_lit = false;
    // The "highlighted" values of the subviews from before they were lit.
    QList<std::pair<QPointer<QWidget>, bool>> m_subviewHighlights;
};
