#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "Net/HttpClient.h"
#include "UI/BarButtonItem.h"
#include "UI/TableView.h"
#include "UI/ViewController.h"

struct HttpResponse;
struct MailMessage;

// Runs a fixed list of requests against the directory, the place search and public cameras, and
// mails the results to support. The requests go one at a time, each after the one before has
// ended, so that the window stays alive while a request hangs; leaving the screen cancels the run.
class TestSuiteViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT

public:
    static inline const QString kDesktopUserAgent = QStringLiteral(
        "Mozilla/5.0 (Macintosh; U; Intel Mac OS X; en) AppleWebKit/417.9 (KHTML, like Gecko) Safari/417.8");
    static inline const QString kCellIdentifier = QStringLiteral("Cell");
    // The directory's picture the image server tests ask for.
    static inline const QString kTestImageId = QStringLiteral("1170680540");

    struct Test {
        QString name;
        QString address;
        bool image = false;
        bool desktopUserAgent = false;
    };

    explicit TestSuiteViewController(QObject *parent = nullptr);
    ~TestSuiteViewController() override;

    // The fourteen tests in the order they run, with the addresses the settings give now.
    static QList<Test> tests();
    // The base and the path joined with exactly one "/" between them.
    static QString joinedAddress(const QString &base, const QString &path);
    // The result text of one answer: empty for success; secrets removed.
    static QString resultText(const HttpResponse &response, bool image);

    // Starts the run; nothing when one is running or done.
    void runTest();
    // The "Send" action.
    void mail();
    MailMessage mailMessage() const;

    const QHash<QString, QString> &results() const { return m_results; }
    const QStringList &resultKeys() const { return m_resultKeys; }
    bool testDone() const { return m_testDone; }
    bool isRunning() const { return m_running; }
    TableView *tableView() const { return m_tableView; }
    BarButtonItem *sendItem() const { return m_sendItem; }

    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

Q_SIGNALS:
    // A test's result arrived; after the last one, runFinished.
    void resultArrived(const QString &name);
    void runFinished();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void startNext();
    void finish(const QString &name, const QString &result);
    void cancelRun();

    QHash<QString, QString> m_results;
    QStringList m_resultKeys;
    bool m_testDone = false;
    QList<Test> m_pending;
    bool m_running = false;
    quint64 m_runSerial = 0;
    HttpClient::Handle m_request;
    QPointer<TableView> m_tableView;
    QPointer<BarButtonItem> m_sendItem;
};
