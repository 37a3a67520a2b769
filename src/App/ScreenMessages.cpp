/*
 * Looks a method up by signature in the receiver's meta-object and invokes it only when found, so
 * senders need not know the screen's class. send() and ask() share the check in answers();
 * sendText() makes its own for the one-argument form.
 */
#include "App/ScreenMessages.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>

bool ScreenMessages::answers(const QObject *object, const char *method)
{
    if (!object)
        return false;
    const QByteArray signature = QMetaObject::normalizedSignature(QByteArray(method).append("()").constData());
    return object->metaObject()->indexOfMethod(signature.constData()) >= 0;
}

void ScreenMessages::sendText(QObject *object, const char *method, const QString &text)
{
    if (!object)
        return;
    const QByteArray signature = QByteArray(method).append("(QString)");
    if (object->metaObject()->indexOfMethod(signature.constData()) >= 0)
        QMetaObject::invokeMethod(object, method, Qt::DirectConnection, Q_ARG(QString, text));
}

void ScreenMessages::send(QObject *object, const char *method, Qt::ConnectionType type)
{
    if (answers(object, method))
        QMetaObject::invokeMethod(object, method, type);
}

bool ScreenMessages::ask(QObject *object, const char *method)
{
    bool result = false;
    // A declared method wins over a property of the same name. The direct call fills the result
    // before the return.
    if (answers(object, method))
        QMetaObject::invokeMethod(object, method, Qt::DirectConnection, Q_RETURN_ARG(bool, result));
    else if (object)
        result = object->property(method).toBool();
    return result;
}
