#pragma once

#include <memory>

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QStringList>

#include "DataModel/CloudBlockHold.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRViewController.h"
#include "UI/TableView.h"
#include "UI/TextField.h"

class CollectionTableViewCell;
class CustomCollectionsElement;
struct Notification;

// The one screen for the user's custom collections: it creates, renames, deletes and reorders them
// and, when its opener names one webcam or several, assigns them to the collections. The model keeps
// cloud merging off while the list is edited; what changed is saved when editing ends or the screen
// goes away.
class CollectionsAssignViewController : public ZRViewController,
                                        public TableViewDataSource,
                                        public TableViewDelegate,
                                        public TextFieldDelegate {
    Q_OBJECT

public:
    enum class Mode { Manage, AssignOne, AssignSeveral };
    static constexpr qreal kFooterHeight = 60;

    explicit CollectionsAssignViewController(QObject *parent = nullptr);
    ~CollectionsAssignViewController() override;

    QString webcamTravelID() const { return m_webcamTravelID; }
    void setWebcamTravelID(const QString &id) { m_webcamTravelID = id; }
    QStringList webcamTravelIDs() const { return m_webcamTravelIDs; }
    void setWebcamTravelIDs(const QStringList &ids) { m_webcamTravelIDs = ids; }
    // The screen is the root of a modally presented stack: a phone shows Done.
    bool modalMode() const { return m_modalMode; }
    void setModalMode(bool modal) { m_modalMode = modal; }
    Mode mode() const;

    TableView *tableView() const { return m_tableView; }
    // Null while a title is typed (no footer then).
    QWidget *footerView() const { return m_footerView; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *editButton() const { return m_editButton; }
    ZRBarButtonItem *doneItem() const { return m_doneItem; }
    bool addMode() const { return m_addMode; }
    bool editMode() const { return m_editMode; }
    // The row of the collection being renamed, -1 for none.
    int editingRowIndex() const;
    bool blockScrollResignAction() const { return m_blockScrollResignAction; }
    // The rows of the collections switched on for the several webcams, where they stand now.
    QSet<int> activatedCollections() const;
    CollectionTableViewCell *cellAtRow(int row) const;

    void actionDone();
    void addAction();
    void editAction();
    void doneAction();
    // Starts rename mode on the row, or moves it there.
    void editIndex(int row);
    void reloadTableViewForFooterUpdate();
    void unblockScrollResignAction() { m_blockScrollResignAction = false; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // TableViewDataSource and TableViewDelegate
    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    bool canEditRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    bool canMoveRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    void commitEditingStyle(TableView *table, TableViewCell::EditingStyle style, const IndexPath &indexPath) override;
    void moveRowAtIndexPath(TableView *table, const IndexPath &from, const IndexPath &to) override;
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    QWidget *viewForFooterInSection(TableView *table, int section) override;
    qreal heightForFooterInSection(TableView *table, int section) override;
    qreal heightForHeaderInSection(TableView *, int) override { return 10; }

    // TextFieldDelegate
    void textFieldDidEndEditing(TextField *field) override;
    bool textFieldShouldReturn(TextField *field) override;

protected:
    void loadView() override;

private:
    using Collection = std::shared_ptr<CustomCollectionsElement>;

    int collectionCount() const;
    Collection collectionAtRow(int row) const;
    // -1 for a collection no longer in the list.
    int rowOf(const Collection &collection) const;
    bool isChecked(int row) const;
    void assignRow(int row);
    // Stores a typed title for the collection; an empty text keeps the title it had.
    void storeTitle(const Collection &collection, const QString &text);
    void finishAdding(const QString &text);
    void finishRenaming(TextField *field);
    // Enables the row's field and makes it the first responder, now or once the row has its cell.
    void startTyping(int row);
    void focusWhenShown(TextField *field, CollectionTableViewCell *cell,
                        const std::weak_ptr<CustomCollectionsElement> &shown, double delay, int attempts);
    void hideFooter();
    void keyboardWillShow(const Notification &notification);
    void keyboardWillHide(const Notification &notification);
    void scrollToTypedRow();
    void animateBottomInset(qreal inset, double seconds, const std::function<void()> &completion);
    bool isTopScreen() const;
    void saveIfChanged();

    QString m_webcamTravelID;
    QStringList m_webcamTravelIDs;
    bool m_modalMode = false;

    QPointer<TableView> m_tableView;
    QPointer<QWidget> m_footerView;
    QPointer<QPushButton> m_addButton;
    QPointer<QPushButton> m_editButton;
    QPointer<ZRBarButtonItem> m_doneItem;
    // Kept by collection, so that a delete or a move leaves them on the collections they name.
    QList<Collection> m_activatedCollections;
    bool m_addMode = false;
    bool m_editMode = false;
    Collection m_editingCollection;
    bool m_blockScrollResignAction = false;
    // A rename reached the model that no save has written yet.
    bool m_titlesChanged = false;
    // Held while the list is edited: the screen's own memory of that, apart from the model's flag,
    // which an editor underneath may hold as well.
    CloudBlockHold m_cloudBlock;
};
