#pragma once

#include <Qt>

class QObject;
class QString;

// Messages by name to screens built elsewhere: a screen answers when it declares the method
// Q_INVOKABLE (or as a slot); a message to one that is absent or does not declare it is dropped.
class ScreenMessages final {
public:
    ScreenMessages() = delete;

    // The screen declares the method without arguments.
    static bool answers(const QObject *object, const char *method);
    // A message with one text, to a screen that declares it as taking a QString.
    static void sendText(QObject *object, const char *method, const QString &text);
    static void send(QObject *object, const char *method, Qt::ConnectionType type);
    // A yes-or-no answer from a method or, failing that, a property of that name; no answer is no.
    static bool ask(QObject *object, const char *method);
};
