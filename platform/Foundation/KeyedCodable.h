#pragma once

#include <memory>

#include <QMetaType>
#include <QString>

class KeyedArchiver;

// An object that writes itself into a keyed archive under its class name. Reading is done by a
// factory registered with KeyedUnarchiver::setClass, which decodes each key by itself.
class KeyedCodable {
public:
    virtual ~KeyedCodable() = default;
    // "$classname" in the archive; the class chain written is this name, then "NSObject".
    virtual QString archiveClassName() const = 0;
    virtual void encodeWithCoder(KeyedArchiver &coder) const = 0;
};

using KeyedObject = std::shared_ptr<KeyedCodable>;
Q_DECLARE_METATYPE(KeyedObject)
