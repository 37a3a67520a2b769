#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class TableView;

// One row of a table: a content view with a text label, a detail label and an image in the
// platform's four layouts, an accessory on the right, and while the table edits a delete or insert
// control on the left and a reorder handle on the right. A table reuses cells by their identifier:
// a cell leaving the screen waits, hidden, for the data source to take it again.
class TableViewCell : public QWidget {
    Q_OBJECT

public:
    enum CellStyle { StyleDefault = 0, StyleValue1 = 1, StyleValue2 = 2, StyleSubtitle = 3 };
    enum AccessoryType { AccessoryNone = 0, AccessoryDisclosureIndicator = 1, AccessoryDetailDisclosureButton = 2,
                         AccessoryCheckmark = 3 };
    enum SelectionStyle { SelectionStyleNone = 0, SelectionStyleBlue = 1, SelectionStyleGray = 2 };
    enum EditingStyle { EditingStyleNone = 0, EditingStyleDelete = 1, EditingStyleInsert = 2 };
    // Where the cell stands in its group of a grouped table.
    enum GroupPosition { GroupTop = 0, GroupMiddle = 1, GroupBottom = 2, GroupSingle = 3 };

    static constexpr int EditingIndent = 32;
    static constexpr int ReorderControlWidth = 38;
    static constexpr int DeleteButtonWidth = 64;

    explicit TableViewCell(CellStyle style = StyleDefault, const QString &reuseIdentifier = QString(),
                           QWidget *parent = nullptr);
    ~TableViewCell() override;

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    CellStyle cellStyle() const { return m_style; }

    // Holds what the cell shows; it leaves room for the accessory and the editing controls.
    QWidget *contentView() const { return m_contentView; }
    QLabel *textLabel() const { return m_textLabel; }
    // Null in the default style.
    QLabel *detailTextLabel() const { return m_detailTextLabel; }
    QLabel *imageView() const { return m_imageView; }

    AccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(AccessoryType type);
    // Replaces the accessory type's drawing; the cell takes it as a child.
    QWidget *accessoryView() const { return m_accessoryView; }
    void setAccessoryView(QWidget *view);
    AccessoryType editingAccessoryType() const { return m_editingAccessoryType; }
    void setEditingAccessoryType(AccessoryType type);

    SelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(SelectionStyle style);
    // Shown behind the content while selected or highlighted, in place of the style's colour.
    QWidget *selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(QWidget *view);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated = false);
    EditingStyle editingStyle() const { return m_editingStyle; }
    bool showsReorderControl() const { return m_showsReorderControl; }
    bool showingDeleteConfirmation() const { return m_showingDeleteConfirmation; }

    // The table sets these when it places the cell.
    TableView *tableView() const;
    GroupPosition groupPosition() const { return m_groupPosition; }

    // Called by a table before it hands the cell out again.
    virtual void prepareForReuse();

    // The widgets of the editing controls, for tests and for pointing at them.
    QWidget *editingControl() const { return m_editingControl; }
    QPushButton *deleteConfirmationButton() const { return m_deleteButton; }
    QWidget *reorderControl() const { return m_reorderControl; }

protected:
    // Places the content view, the labels, the accessory and the controls; runs on every resize
    // and state change. Subclasses place their own views after calling it.
    virtual void layoutSubviews();
    // A finger or the mouse on the cell, in the cell's coordinates. A touch that the scroll view
    // takes for a drag, or that ends outside the cell, is cancelled. A touch moves only once it has
    // gone the platform's drag distance: a hand's tremble during a tap is no move.
    virtual void touchesBegan(const QPointF &position);
    virtual void touchesMoved(const QPointF &position);
    virtual void touchesEnded(const QPointF &position);
    virtual void touchesCancelled();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class TableView;
    friend class TableRowUpdates;
    void setTableView(TableView *table);
    void setGroupPosition(GroupPosition position, int margin);
    void setEditingControls(EditingStyle style, bool reorder, bool indent, bool multipleSelection);
    void setShowingDeleteConfirmation(bool showing);
    QRect backgroundRect() const;
    void updateLabelColours();

    QString m_reuseIdentifier;
    CellStyle m_style = StyleDefault;
    QWidget *m_contentView = nullptr;
    QLabel *m_textLabel = nullptr;
    QLabel *m_detailTextLabel = nullptr;
    QLabel *m_imageView = nullptr;
    QPointer<QWidget> m_accessoryView;
    QWidget *m_accessoryArea = nullptr;
    QPointer<QWidget> m_selectedBackgroundView;
    QWidget *m_editingControl = nullptr;
    QWidget *m_reorderControl = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPointer<TableView> m_tableView;
    QColor m_backgroundColor = Qt::white;
    QColor m_separatorColor;
    AccessoryType m_accessoryType = AccessoryNone;
    AccessoryType m_editingAccessoryType = AccessoryNone;
    SelectionStyle m_selectionStyle = SelectionStyleBlue;
    GroupPosition m_groupPosition = GroupSingle;
    int m_groupMargin = 0;
    bool m_grouped = false;
    EditingStyle m_editingStyle = EditingStyleNone;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_editing = false;
    bool m_showsReorderControl = false;
    bool m_indentWhileEditing = true;
    bool m_multipleSelection = false;
    bool m_showingDeleteConfirmation = false;
    bool m_pressed = false;
    bool m_swiped = false;
    bool m_moved = false;
    QPointF m_pressPosition;
};
