#pragma once

#include <QPair>
#include <QString>

#include "UI/IndexPath.h"

class EditManualTextFieldCell;
class WebcamElement;

// The text fields of the user-defined webcam editor, each named by the key of the working copy's
// property it writes: the row it sits in, how it looks, what it shows and stores, and the order
// Previous and Next walk.
class EditManualFields final {
public:
    static inline const QString kTitleKey = QStringLiteral("title");
    static inline const QString kUrlKey = QStringLiteral("url");
    static inline const QString kAxisKey = QStringLiteral("axis");
    static inline const QString kIntervalKey = QStringLiteral("updateInterval");
    static inline const QString kLiveKey = QStringLiteral("liveurl");
    static inline const QString kUserKey = QStringLiteral("user");
    static inline const QString kPasswordKey = QStringLiteral("password");
    static inline const QString kBareScheme = QStringLiteral("http://");

    static bool isAddressKey(const QString &key);
    // The key of the text row at the index path, for a plain or an Axis camera.
    static QString keyAt(const IndexPath &indexPath, bool axis);
    static IndexPath indexPathOfKey(const QString &key);
    // The fields Previous and Next go to from the key's; empty where they go nowhere.
    static QString previousKey(const QString &key, bool axis);
    static QString nextKey(const QString &key, bool axis, bool authentication);

    // Makes the row's cell the key's field showing the text: its label, placeholder and keyboard.
    static void dressCell(EditManualTextFieldCell &cell, const QString &key, const QString &text);
    // What the field of the key shows of the working copy while it is not edited.
    static QString shownText(const WebcamElement &webcam, const QString &key);
    // Stores the field's text in the working copy; true when an address brought a login, which the
    // record takes out of it.
    static bool store(WebcamElement &webcam, const QString &key, const QString &text);

    // The Axis camera's still and live addresses from a base address as typed.
    static QPair<QString, QString> axisAddresses(const QString &base);
    // An address field's text cleaned of a doubled scheme, and of a lone "http://" once editing ended.
    static QString cleanedAddress(const QString &text, bool editingEnded);
};
