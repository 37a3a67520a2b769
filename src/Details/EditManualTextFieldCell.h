#pragma once

#include <QString>

#include "UI/TableViewCell.h"

class TextField;

// A form row of the user-defined webcam editor: a bold label on the left and a text field that fills
// the rest. The field carries the key of the working copy's property it writes.
class EditManualTextFieldCell : public TableViewCell {
    Q_OBJECT

public:
    static constexpr int kLabelWidth = 96;

    explicit EditManualTextFieldCell(const QString &reuseIdentifier, QWidget *parent = nullptr);

    QLabel *label() const { return textLabel(); }
    TextField *textField() const { return m_textField; }
    QString key() const { return m_key; }
    void setKey(const QString &key) { m_key = key; }

    void prepareForReuse() override;

protected:
    void layoutSubviews() override;

private:
    TextField *m_textField = nullptr;
    QString m_key;
};
