#pragma once

#include <QLineEdit>
#include <QPointer>

#include "UI/AlertView.h"

// An alert with two text fields above its buttons, for a latitude and a longitude: the keyboard of
// numbers and punctuation, the placeholders given, both in clear text.
class MapInternalCoordinatesAlert final : public AlertView {
    Q_OBJECT

public:
    MapInternalCoordinatesAlert(const QString &title, const QString &cancelButtonTitle,
                                const QStringList &otherButtonTitles, QObject *parent = nullptr);

    void setPlaceholders(const QString &first, const QString &second);
    // While shown; null otherwise.
    QLineEdit *firstField() const { return m_first; }
    QLineEdit *secondField() const { return m_second; }

protected:
    QWidget *buildBox(QWidget *overlay) override;

private:
    QString m_firstPlaceholder;
    QString m_secondPlaceholder;
    QPointer<QLineEdit> m_first;
    QPointer<QLineEdit> m_second;
};
