#pragma once

#include <memory>

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>

#include "Details/EditManualViewControllerDelegate.h"
#include "Location/Placemark.h"
#include "Details/MapInternalNearbyViewControllerDelegate.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRViewController.h"
#include "UI/BarButtonItem.h"
#include "UI/DelegatePointer.h"
#include "UI/TableView.h"
#include "UI/TextField.h"
#include "UI/Toolbar.h"

class EditManualTextFieldCell;
class Switch;
class WebcamAddressCheck;
class WebcamElement;

// The editor of a user-defined webcam: its title, a still address with update interval and an
// optional live address, or instead an Axis camera's base address; optional credentials; a position
// picked on a map. The fields edit a working copy; Done checks the addresses and only then takes the
// copy into the stored webcam, which stays the same object for every list and viewer holding it.
// A directory webcam shows its title row only.
class EditManualViewController : public ZRViewController,
                                 public TableViewDataSource,
                                 public TableViewDelegate,
                                 public TextFieldDelegate,
                                 public MapInternalNearbyViewControllerDelegate {
    Q_OBJECT

public:
    // A position as the position row shows it: latitude, comma, longitude, three decimals.
    static QString positionText(double latitude, double longitude);
    enum Section { SectionTitle = 0, SectionAddress = 1, SectionAuthentication = 2, SectionPosition = 3 };
    static constexpr const char *kTextCellIdentifier = "EditPrefListCell";
    static constexpr const char *kSwitchCellIdentifier = "SwitchEditPrefListCell";
    static constexpr const char *kPositionCellIdentifier = "PositionEditPrefListCell";
    static constexpr qint64 kDefaultUpdateInterval = 360;

    explicit EditManualViewController(QObject *parent = nullptr);
    ~EditManualViewController() override;

    // Prepares the editing of a stored webcam.
    void initLocation(const std::shared_ptr<WebcamElement> &webcam);

    EditManualViewControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(EditManualViewControllerDelegate *delegate) { m_delegate = delegate; }

    // Done and Cancel.
    void saveAction();
    void dismissAction();
    // Ends a save: stores the webcam, or shows the failure alert and stays.
    virtual void finishValidation(bool success);

    // The position picker's choice: "longitude latitude". It becomes the webcam's position at once;
    // the shared reverse geocoder, when there is one and it is idle, then names its place.
    void setNearbyPosition(const QString &position) override;
    // The place of a reverse geocoding's answer: the last country and the last locality named,
    // "Country, Town" when both are.
    static QString placeText(const QList<Placemark> &placemarks);

    // Handlers of the form's controls.
    void activateAuthentication(bool on);
    void handleSegmentControlChange();
    void textFieldDidChange(TextField *field);
    // The field's text cleaned and stored under its key; editing false once editing ended.
    void textDidChangeInTextField(TextField *field, bool editing);
    void gotoPrevTextfield();
    void gotoNextTextfield();
    void scrollToTextField(const IndexPath &indexPath);
    void unblockScrollResignAction();
    void enableDoneButton();

    std::shared_ptr<WebcamElement> locationElement() const { return m_locationElement; }
    std::shared_ptr<WebcamElement> finalLocationElement() const { return m_finalLocationElement; }
    int webcamType() const { return m_webcamType; }
    bool authenticationEnabled() const { return m_authenticationEnabled; }
    bool acceptWarnings() const { return m_acceptWarnings; }
    bool isActive() const { return m_isActive; }
    bool manualLocation() const { return m_manualLocation; }
    bool blockScrollResignAction() const { return m_blockScrollResignAction; }

    TableView *tableView() const { return m_tableView; }
    SFSegmentedControl *segmentedControl() const { return m_segmentedControl; }
    Toolbar *keyboardToolbar() const { return m_keyboardToolbar; }
    BarButtonItem *btnPrev() const { return m_btnPrev; }
    BarButtonItem *btnNext() const { return m_btnNext; }
    BarButtonItem *doneButton() const { return m_doneButton; }
    WebcamAddressCheck *addressCheck() const { return m_addressCheck; }
    TextField *currentFirstResponder() const { return m_currentFirstResponder; }
    // The form row at the index path, scrolled into view; null for the switch and position rows.
    EditManualTextFieldCell *textCellAt(const IndexPath &indexPath) const;
    Switch *authenticationSwitch() const;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    // TableViewDataSource and TableViewDelegate
    int numberOfSectionsInTableView(TableView *table) override;
    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    QString titleForHeaderInSection(TableView *table, int section) override;
    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return false; }
    TableViewCell::EditingStyle editingStyleForRowAtIndexPath(TableView *, const IndexPath &) override
    {
        return TableViewCell::EditingStyleNone;
    }
    qreal heightForHeaderInSection(TableView *table, int section) override;
    qreal heightForFooterInSection(TableView *table, int section) override;
    // Under the title row: why Done is disabled, while it is.
    QWidget *viewForFooterInSection(TableView *table, int section) override;
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    void scrollViewWillBeginDragging(ScrollView *scrollView) override;

    // TextFieldDelegate
    void textFieldDidBeginEditing(TextField *field) override;
    void textFieldDidEndEditing(TextField *field) override;
    bool textFieldShouldReturn(TextField *field) override;

protected:
    void loadView() override;
    // The add screen differs in the Done rule, the failure alert and what success stores.
    virtual bool isAddScreen() const { return false; }
    void prepare(const QString &title, const std::shared_ptr<WebcamElement> &working,
                 const std::shared_ptr<WebcamElement> &stored);
    void setActive(bool active) { m_isActive = active; }
    // The record Done kept: a place the geocoder names only after Done goes to it.
    void setStoredRecord(const std::shared_ptr<WebcamElement> &record) { *m_storedRecord = record; }
    void clearAcceptWarnings() { m_acceptWarnings = false; }
    void enableAuthentication() { m_authenticationEnabled = true; }
    void showFailureAlert(const QString &message);
    void closeEditor();

private:
    // Works on the keyboard bar, its buttons and the table for the editor.
    friend class EditManualKeyboardBar;

    void validationFinished(bool success, const QString &failureText);
    TableViewCell *textCell(TableView *table, const IndexPath &indexPath);
    TableViewCell *switchCell(TableView *table);
    TableViewCell *positionCell(TableView *table);
    // The position row's second line: the place and the position, empty without a position.
    QString positionDetail() const;
    void reloadPositionRow();
    QString doneHint() const;
    // What the field of the key shows of the working copy while it is not edited.
    QString shownText(const QString &key) const;
    // Log in on, with the user name and password fields showing what the record holds.
    void showLoginFields();
    bool isAxis() const { return m_webcamType == 1; }

    std::shared_ptr<WebcamElement> m_locationElement;
    std::shared_ptr<WebcamElement> m_finalLocationElement;
    // Shared with the geocoder's answer, which may come after the editor has gone.
    std::shared_ptr<std::shared_ptr<WebcamElement>> m_storedRecord = std::make_shared<std::shared_ptr<WebcamElement>>();
    QPointer<TableView> m_tableView;
    QPointer<SFSegmentedControl> m_segmentedControl;
    QPointer<Toolbar> m_keyboardToolbar;
    QPointer<BarButtonItem> m_btnPrev;
    QPointer<BarButtonItem> m_btnNext;
    QPointer<BarButtonItem> m_doneButton;
    QPointer<QLabel> m_doneHint;
    QPointer<BarButtonItem> m_cancelButton;
    QPointer<TextField> m_currentFirstResponder;
    WebcamAddressCheck *m_addressCheck = nullptr;
    DelegatePointer<EditManualViewControllerDelegate> m_delegate;
    int m_webcamType = 0;
    bool m_authenticationEnabled = false;
    bool m_acceptWarnings = false;
    bool m_isActive = false;
    bool m_manualLocation = false;
    bool m_blockScrollResignAction = false;
    bool m_blockChangeInset = false;
    QString m_failureText;
};
