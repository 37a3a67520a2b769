/*
 * Links the text rows of the form for a user-defined webcam with the keys that name its fields and
 * with the webcam's properties. A position is turned into a key, the key selects label, keyboard
 * and shown text, and store() writes the entered text back under the same key. Row order is
 * repeated in the position and the previous/next methods, so a moved or added field has to be
 * changed in all of them together.
 */
#include "EditManualFields.h"

#include <optional>

#include <QRegularExpression>

#include "DataModel/WebcamElement.h"
#include "Details/EditManualTextFieldCell.h"
#include "Details/EditManualViewController.h"
#include "Foundation/Bundle.h"
#include "UI/TextField.h"

namespace {

// Typed addresses are compared ignoring case and diacritics.
QString folded(const QString &value)
{
    // Decomposing first splits an accented letter into base and mark, so removing the marks turns
    // É into e after case folding. The result can differ in length from the input, so its
    // positions do not fit the original.
    static const QRegularExpression marks(QStringLiteral("\\p{Mn}"));
    QString plain = value.normalized(QString::NormalizationForm_D);
    plain.remove(marks);
    return plain.toCaseFolded();
}

bool startsWithLoosely(const QString &text, const QString &prefix)
{
    return folded(text).startsWith(folded(prefix));
}

struct FieldLook {
    TextKey label;
    std::optional<TextKey> placeholder;
};

FieldLook lookOfKey(const QString &key)
{
    if (key == EditManualFields::kTitleKey)
        return {"EditManualWebcamTitle"_tk, "EditManualWebcamTitlePlaceholder"_tk};
    if (key == EditManualFields::kUrlKey)
        return {"EditManualWebcamStaticURL"_tk, "EditManualWebcamStaticURLPlaceholder"_tk};
    if (key == EditManualFields::kAxisKey)
        return {"EditManualWebcamAxisURL"_tk, "EditManualWebcamAxisURLPlaceholder"_tk};
    if (key == EditManualFields::kIntervalKey)
        return {"EditManualWebcamUpdateInterval"_tk, std::nullopt};
    if (key == EditManualFields::kLiveKey)
        return {"EditManualWebcamVideoURL"_tk, "EditManualWebcamVideoURLPlaceholder"_tk};
    if (key == EditManualFields::kUserKey)
        return {"EditManualWebcamUsername"_tk, "EditManualWebcamUsernamePlaceholder"_tk};
    return {"EditManualWebcamPassword"_tk, "EditManualWebcamPasswordPlaceholder"_tk};
}

} // namespace

bool EditManualFields::isAddressKey(const QString &key)
{
    return key == kUrlKey || key == kLiveKey || key == kAxisKey;
}

QString EditManualFields::keyAt(const IndexPath &indexPath, bool axis)
{
    if (indexPath.section() == EditManualViewController::SectionTitle)
        return kTitleKey;
    if (indexPath.section() == EditManualViewController::SectionAddress)
        return indexPath.row() == 0 ? (axis ? kAxisKey : kUrlKey) : indexPath.row() == 1 ? kIntervalKey : kLiveKey;
    // Row 1 is the user name; every other row gives the password, so the caller must keep row 0
    // away, which indexPathOfKey() assigns to no field.
    return indexPath.row() == 1 ? kUserKey : kPasswordKey;
}

IndexPath EditManualFields::indexPathOfKey(const QString &key)
{
    using Controller = EditManualViewController;
    if (key == kTitleKey)
        return IndexPath(0, Controller::SectionTitle);
    // IndexPath takes the row first. Both address kinds share row 0, so the way back needs no axis
    // flag.
    if (key == kUrlKey || key == kAxisKey)
        return IndexPath(0, Controller::SectionAddress);
    if (key == kIntervalKey)
        return IndexPath(1, Controller::SectionAddress);
    if (key == kLiveKey)
        return IndexPath(2, Controller::SectionAddress);
    if (key == kUserKey)
        return IndexPath(1, Controller::SectionAuthentication);
    if (key == kPasswordKey)
        return IndexPath(2, Controller::SectionAuthentication);
    return {};
}

QString EditManualFields::previousKey(const QString &key, bool axis)
{
    if (key == kUrlKey || key == kAxisKey)
        return kTitleKey;
    if (key == kIntervalKey)
        return axis ? kAxisKey : kUrlKey;
    if (key == kLiveKey)
        return kIntervalKey;
    if (key == kUserKey)
        return axis ? kIntervalKey : kLiveKey;
    if (key == kPasswordKey)
        return kUserKey;
    return {};
}

QString EditManualFields::nextKey(const QString &key, bool axis, bool authentication)
{
    if (key == kTitleKey)
        return axis ? kAxisKey : kUrlKey;
    if (key == kUrlKey || key == kAxisKey)
        return kIntervalKey;
    // With axis set the live address is skipped; without a login section either, the empty key
    // ends the chain. Otherwise the order is address, interval, live address, user, password.
    if (key == kIntervalKey)
        return axis ? (authentication ? kUserKey : QString()) : kLiveKey;
    if (key == kLiveKey)
        return authentication ? kUserKey : QString();
    if (key == kUserKey)
        return kPasswordKey;
    return {};
}

void EditManualFields::dressCell(EditManualTextFieldCell &cell, const QString &key, const QString &text)
{
    const FieldLook look = lookOfKey(key);
    TextField *field = cell.textField();
    cell.label()->setText(Bundle::localizedString(look.label));
    // Set to empty for the interval, so a cell dressed earlier for another key does not keep that
    // key's hint.
    field->setPlaceholderText(look.placeholder ? Bundle::localizedString(*look.placeholder) : QString());
    field->setText(text);
    // A long address shows its beginning while it is not edited.
    field->setCursorPosition(0);
    cell.setKey(key);
    field->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    field->setAutocapitalization(false);
    // Only the title is ordinary prose; correction would alter addresses and login names.
    field->setAutocorrection(key == kTitleKey);
    field->setKeyboardType(key == kIntervalKey ? TextField::KeyboardType::NumberPad : TextField::KeyboardType::Default);
    field->setSecureTextEntry(key == kPasswordKey);
}

QString EditManualFields::shownText(const WebcamElement &webcam, const QString &key)
{
    if (key == kTitleKey)
        return webcam.title();
    if (key == kUrlKey)
        return webcam.url();
    if (key == kAxisKey)
        return webcam.getAxisBaseURL();
    // A missing interval shows as 0. This localized text is not the form store() expects, which is
    // plain digits.
    if (key == kIntervalKey)
        return Bundle::localizedString("WebcamUpdateSecondsShort"_tkn, webcam.updateInterval().value_or(0));
    if (key == kLiveKey)
        return webcam.liveurl();
    if (key == kUserKey)
        return webcam.user();
    return webcam.password();
}

bool EditManualFields::store(WebcamElement &webcam, const QString &key, const QString &text)
{
    bool broughtLogin = false;
    if (key == kIntervalKey) {
        // Text that is not a whole number becomes 0.
        webcam.setUpdateInterval(QVariant(text.toLongLong()));
    } else if (key == kAxisKey) {
        const QPair<QString, QString> addresses = axisAddresses(text);
        broughtLogin = webcam.setUrl(addresses.first);
        // The setter stands left of || so that it runs even when the first one returned true;
        // swapped, short-circuiting would skip the live address.
        broughtLogin = webcam.setLiveurl(addresses.second) || broughtLogin;
    } else if (key == kTitleKey) {
        webcam.setTitle(text);
    } else if (key == kUrlKey) {
        broughtLogin = webcam.setUrl(text);
    } else if (key == kLiveKey) {
        broughtLogin = webcam.setLiveurl(text);
    } else if (key == kUserKey) {
        webcam.setUser(text);
    } else if (key == kPasswordKey) {
        webcam.setPassword(text);
    }
    return broughtLogin;
}

QString EditManualFields::cleanedAddress(const QString &text, bool editingEnded)
{
    QString cleaned = text;
    if (startsWithLoosely(cleaned, QStringLiteral("http://http://")))
        cleaned = cleaned.mid(7);
    if (startsWithLoosely(cleaned, QStringLiteral("http://https://")))
        cleaned = cleaned.mid(7);
    // While typing the bare scheme must stay, or the prefix would vanish under the user's cursor.
    if (editingEnded && cleaned == kBareScheme)
        cleaned.clear();
    return cleaned;
}

QPair<QString, QString> EditManualFields::axisAddresses(const QString &base)
{
    // cam/axis-cgi/jpg/image.cgi is cut at index 3 to cam, and cam/ loses its slash, so either
    // gives the same pair of addresses.
    QString root = base;
    const QString marker = QStringLiteral("/axis-cgi");
    const qsizetype cut = root.indexOf(marker, 0, Qt::CaseInsensitive);
    if (cut >= 0 && folded(root).contains(marker))
        root = root.left(cut);
    if (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return {root + QStringLiteral("/axis-cgi/jpg/image.cgi"), root + QStringLiteral("/axis-cgi/mjpg/video.cgi")};
}
