#pragma once

#include <memory>

#include <QLabel>
#include <QPointer>

#include "UI/TableViewCell.h"
#include "UI/TextField.h"

class CustomCollectionsElement;

// A row of the collection manager: the collection's title in a text field that is enabled only
// while the title is typed, and its member count at the right.
class CollectionTableViewCell : public TableViewCell {
    Q_OBJECT

public:
    static constexpr const char *kReuseIdentifier = "CollectionAssignCell";
    // The longest title a user may type, in UTF-16 units.
    static constexpr int kMaxTitleLength = 20;

    explicit CollectionTableViewCell(QWidget *parent = nullptr);

    TextField *textField() const { return m_textField; }
    QLabel *label() const { return m_label; }
    // The collection the cell was last filled for; a field that ends editing belongs to it even when
    // the screen has moved on to another row or the rows moved. None for the row of a new collection.
    std::shared_ptr<CustomCollectionsElement> collection() const { return m_collection.lock(); }
    void setCollection(const std::shared_ptr<CustomCollectionsElement> &collection) { m_collection = collection; }

    void prepareForReuse() override;

protected:
    void layoutSubviews() override;

private:
    QPointer<TextField> m_textField;
    QPointer<QLabel> m_label;
    std::weak_ptr<CustomCollectionsElement> m_collection;
};
