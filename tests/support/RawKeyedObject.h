#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedCodable.h"

// An object written under a class name with exactly the keys given, as older or foreign archives
// hold them: missing keys, values of the wrong type.
class RawKeyedObject final : public KeyedCodable {
public:
    using Keys = QList<QPair<QString, QVariant>>;

    RawKeyedObject(const QString &className, Keys keys) : m_className(className), m_keys(std::move(keys)) {}

    QString archiveClassName() const override { return m_className; }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        for (const auto &[key, value] : m_keys)
            coder.encodeObject(value, key);
    }

private:
    QString m_className;
    Keys m_keys;
};
