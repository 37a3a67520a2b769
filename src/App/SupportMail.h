#pragma once

#include <QImage>

#include "Services/MailComposer.h"

class QObject;
class Window;

// The mail to support and the picture of the window that goes with it.
class SupportMail final {
public:
    SupportMail() = delete;

    // In plain text: the person's part first, then the program's version and kind of build, the
    // system version and the machine's model; a screenshot when one is given.
    static MailMessage message(const QImage &screenshot = QImage());
    // Hands the mail to the mail program, with a screenshot when asked; a failure is logged and
    // shown over the window. Nothing is shown once `context` went.
    static void send(QObject *context, bool addScreenshot);
    // The first window with a root screen; else the first one shown; else none.
    static Window *findVisibleWindow();
    // What the program's window shows, upright; null without a window.
    static QImage screenshot();
};
