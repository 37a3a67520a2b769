/*
 * Sends a series of test requests and shows each outcome as a table row. When the screen has
 * appeared, runTest() fills m_pending and calls startNext(), which sends one request; its answer
 * goes through resultText() and finish(), which calls startNext() again until the list is empty.
 * m_resultKeys holds the names in the order they were started, and m_results holds the outcomes by
 * name, where an empty string means success. m_runSerial marks the current run, so that answers
 * belonging to a cancelled one are dropped. Mail can be sent once m_testDone is set.
 */
#include "Settings/TestSuiteViewController.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPalette>

#include "App/LocationsAppDelegate.h"
#include "DataModel/Configuration.h"
#include "DataModel/StringHelpers.h"
#include "Foundation/Bundle.h"
#include "Networking/ImageDecoder.h"
#include "Net/HttpResponse.h"
#include "Services/Logger.h"
#include "Services/MailComposer.h"
#include "UI/AlertView.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationItem.h"
#include "UI/TableViewCell.h"

namespace {

const QColor kFailureColour(Qt::red);
// The subtitle style's own detail colour.
const QColor kDetailColour(128, 128, 128);

QString setting(const QString &key)
{
    return Configuration::programSetting(key).toString().trimmed();
}

// The setting is in seconds, the request wants milliseconds: 2.5 becomes 2500. A value that is
// missing, not a number, zero or negative gives 10000.
int requestTimeoutMs()
{
    const double seconds = Configuration::programSetting(Configuration::kTestSuiteRequestTimeout).toDouble();
    return seconds > 0 ? int(seconds * 1000) : 10000;
}

LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

} // namespace

TestSuiteViewController::TestSuiteViewController(QObject *parent)
    : ViewController(parent)
{}

TestSuiteViewController::~TestSuiteViewController()
{
    // Stops the request under way, whose callback uses this object.
    cancelRun();
}

// Strips slashes from both sides of the seam before putting one back: "base//" and "/x" give
// "base/x". Spaces are trimmed from the base only, and an empty base leaves "/x", an address
// without a host.
QString TestSuiteViewController::joinedAddress(const QString &base, const QString &path)
{
    QString head = base.trimmed();
    while (head.endsWith(QLatin1Char('/')))
        head.chop(1);
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    return head + QLatin1Char('/') + tail;
}

QList<TestSuiteViewController::Test> TestSuiteViewController::tests()
{
    // Encoded because it becomes part of a query: a raw "&" in it would start a new parameter.
    const QString developerID = StringHelpers::URLEncodedString(setting(Configuration::kDirectoryDeveloperID));
    const QString list = joinedAddress(
        setting(Configuration::kDirectoryServiceBaseURL),
        QStringLiteral("rest?method=wct.webcams.list_popular&format=json&devid=%1").arg(developerID));
    const QString key = StringHelpers::URLEncodedString(setting(Configuration::kTestGeocodingAPIKey));
    const QString place = joinedAddress(setting(Configuration::kTestGeocodingBaseURL),
                                        QStringLiteral("%1/geocoding/v2/find.js?return_location=true&query=Paris").arg(key));
    const QString images = setting(Configuration::kDirectoryImageBaseURL);
    const QString thumbnail = joinedAddress(images, QStringLiteral("thumbnail/%1.jpg").arg(kTestImageId));
    const QString fullscreen = joinedAddress(images, QStringLiteral("webcam/%1.jpg").arg(kTestImageId));

    QList<Test> tests;
    // Adds two tests with the same address, the second one with the desktop User-Agent. Called
    // with "Live Image" and 3 it adds "Live Image 3" and "Live Image 4", so a difference between
    // the two results points to how the server treats the client.
    const auto pair = [&tests](const QString &name, int first, const QString &address, bool image) {
        tests.append({QStringLiteral("%1 %2").arg(name).arg(first), address, image, false});
        tests.append({QStringLiteral("%1 %2").arg(name).arg(first + 1), address, image, true});
    };
    pair(QStringLiteral("Load list"), 1, list, false);
    pair(QStringLiteral("Search Place"), 1, place, false);
    pair(QStringLiteral("Cache Thumbnail"), 1, thumbnail, true);
    pair(QStringLiteral("Cache Fullscreen"), 1, fullscreen, true);
    // The first numbers go up in twos because each call uses two of them. Names have to stay
    // unique, since m_results is keyed by name and a repeated one would overwrite the earlier
    // result.
    pair(QStringLiteral("Live Image"), 1, setting(Configuration::kTestLiveImageURL1), true);
    pair(QStringLiteral("Live Image"), 3, setting(Configuration::kTestLiveImageURL2), true);
    pair(QStringLiteral("Live Image"), 5, setting(Configuration::kTestLiveImageURL3), true);
    return tests;
}

// The checks run from the body to the status to the picture, and the first that fails gives the
// text. A 404 without a body reads "empty 404, error: none", while a 404 with an error page reads
// just "404".
QString TestSuiteViewController::resultText(const HttpResponse &response, bool image)
{
    if (response.body.isEmpty()) {
        // An error text may name the address, which carries the developer id or the service key.
        const QString error = response.errorText.isEmpty() ? QStringLiteral("none") : Logger::redact(response.errorText);
        return QStringLiteral("empty %1, error: %2").arg(response.statusCode).arg(error);
    }
    // Statuses from 200 to 399 pass, so a redirect that arrives here with a body is not a failure.
    if (response.statusCode < 200 || response.statusCode >= 400)
        return QString::number(response.statusCode);
    // Only pictures are looked into. For the list and the place search a non-empty body with a
    // good status is enough, whatever it says.
    if (image) {
        const QImage decoded = ImageDecoder::decode(response.body);
        if (decoded.isNull() || decoded.width() == 0 || decoded.height() == 0)
            return QStringLiteral("invalid");
    }
    return {};
}

// ---- Screen

void TestSuiteViewController::loadView()
{
    m_tableView = TableView::screenTable(TableView::StylePlain, QSize(320, 416), this, this);
    m_tableView->setAllowsSelection(false);
    setView(m_tableView);
}

void TestSuiteViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    setTitle(QStringLiteral("Test Suite"));
    // Cleared so that the first appearance of a newly loaded view starts a run.
    m_testDone = false;
    m_results.clear();
    m_resultKeys.clear();
}

void TestSuiteViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Shown ahead of the run that viewDidAppear starts. It is taken down by startNext() when the
    // list is empty, or by viewWillDisappear when the run is cut short.
    if (!m_testDone) {
        if (LocationsAppDelegate *delegate = appDelegate())
            delegate->showHUD(QStringLiteral("Testing ..."), true, /*passesTouches*/ true);
    }
}

void TestSuiteViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Made at the first appearance and kept for later ones; only its enabled state is brought up
    // to date.
    if (!m_sendItem) {
        m_sendItem = new BarButtonItem(QStringLiteral("Send"), BarButtonItem::Style::Plain, this, [this] { mail(); }, this);
    }
    m_sendItem->setEnabled(m_testDone);
    navigationItem()->setRightBarButtonItem(m_sendItem);
    if (!m_testDone)
        runTest();
}

void TestSuiteViewController::viewWillDisappear(bool animated)
{
    // A finished run has already removed its HUD and is left alone. A cancelled one leaves
    // m_testDone false, so the next appearance starts again from the first test.
    if (m_running) {
        cancelRun();
        if (LocationsAppDelegate *delegate = appDelegate())
            delegate->removeHUD();
    }
    ViewController::viewWillDisappear(animated);
}

// ---- Running

void TestSuiteViewController::runTest()
{
    if (m_running || m_testDone)
        return;
    m_running = true;
    // A new number for each run: an answer that still carries an older one is ignored by the
    // callback in startNext().
    ++m_runSerial;
    m_results.clear();
    m_resultKeys.clear();
    if (m_tableView)
        m_tableView->reloadData();
    // The addresses are fixed here for the whole run, while the timeout is read again for each
    // request.
    m_pending = tests();
    startNext();
}

void TestSuiteViewController::startNext()
{
    if (m_pending.isEmpty()) {
        // The state is settled before runFinished goes out, so a listener already sees testDone()
        // true and isRunning() false.
        m_running = false;
        m_testDone = true;
        if (LocationsAppDelegate *delegate = appDelegate())
            delegate->removeHUD();
        if (m_tableView)
            m_tableView->reloadData();
        if (m_sendItem)
            m_sendItem->setEnabled(true);
        Q_EMIT runFinished();
        return;
    }
    const Test test = m_pending.takeFirst();
    // The name is added before the request is sent, so its row is visible with an empty detail
    // while the answer is awaited.
    m_resultKeys.append(test.name);
    if (m_tableView)
        m_tableView->reloadData();

    // Strict parsing turns a malformed address into an invalid URL instead of quietly repairing
    // it.
    HttpRequest request{QUrl(test.address, QUrl::StrictMode)};
    request.timeoutMs = requestTimeoutMs();
    if (test.desktopUserAgent)
        request.setHeader("User-Agent", kDesktopUserAgent.toLatin1());
    // Copied into the callback, because the local test is gone by the time a later answer arrives.
    const QString name = test.name;
    const bool image = test.image;
    const quint64 run = m_runSerial;
    // The handle is kept so that cancelRun() can stop this request.
    m_request = HttpClient::shared().get(
        request,
        [this, name, image, run](const HttpResponse &response) {
            // A cancelled run still hears its last request end: nothing of it is kept.
            if (run != m_runSerial || !m_running)
                return;
            finish(name, resultText(response, image));
        },
        this);
}

void TestSuiteViewController::finish(const QString &name, const QString &result)
{
    // Stored before the signal, so a listener finds the result in results(). The row itself
    // changes with the reload in startNext().
    m_results.insert(name, result);
    Q_EMIT resultArrived(name);
    startNext();
}

// The serial and the flag change before the request is cancelled: should its callback run during
// cancel(), it already finds the run outdated and stores nothing. Rows collected so far stay until
// the next runTest() clears them.
void TestSuiteViewController::cancelRun()
{
    ++m_runSerial;
    m_running = false;
    m_pending.clear();
    m_request.cancel();
}

// ---- Table

int TestSuiteViewController::numberOfRowsInSection(TableView *, int)
{
    return int(m_resultKeys.size());
}

TableViewCell *TestSuiteViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::StyleSubtitle, kCellIdentifier);
    const QString name = m_resultKeys.value(indexPath.row());
    cell->textLabel()->setText(name);
    QLabel *detail = cell->detailTextLabel();
    QPalette palette = detail->palette();
    // Set back to grey each time, as a reused cell may still have the red of a failed test.
    palette.setColor(QPalette::WindowText, kDetailColour);
    // Three states are told apart: no entry means the test is still running, an empty entry means
    // success, and any other text is the failure.
    if (!m_results.contains(name)) {
        detail->setText(QString());
    } else if (m_results.value(name).isEmpty()) {
        detail->setText(QStringLiteral("OK"));
    } else {
        detail->setText(m_results.value(name));
        palette.setColor(QPalette::WindowText, kFailureColour);
    }
    detail->setPalette(palette);
    return cell;
}

// ---- Mail

MailMessage TestSuiteViewController::mailMessage() const
{
    // Meant for a finished run: a name without a result gives an empty string from value(), which
    // reads the same as success. mail() checks m_testDone for that reason.
    QString text = QStringLiteral("Please add your environment in here:\n Are you on WiFi or 3G?\n Which Mobile Carrier?\n\n");
    for (const QString &name : m_resultKeys) {
        const QString result = m_results.value(name);
        // Both values go into a single arg() call, so a "%1" or "%2" inside a result text is not
        // replaced in turn.
        text += result.isEmpty() ? QStringLiteral("%1: OK\n").arg(name) : QStringLiteral("%1: %2\n").arg(name, result);
    }
    MailMessage message;
    const QString recipient = setting(Configuration::kSupportMailAddress);
    // Without a configured address the message still goes to the composer, with no recipient
    // filled in.
    if (!recipient.isEmpty())
        message.recipients = {recipient};
    message.subject = QStringLiteral("Test Suite");
    message.body = text;
    return message;
}

void TestSuiteViewController::mail()
{
    if (!m_testDone)
        return;
    // Only a failure is told to the user; any other outcome ends silently.
    MailComposer::send(mailMessage(), this, [this](const MailComposer::Outcome &outcome) {
        if (outcome.result != MailComposer::Result::Failed)
            return;
        auto *alert = new AlertView(Bundle::localizedString("PromoteMailFailed"_tk), outcome.problem,
                                    Bundle::localizedString("Ok"_tk), {}, this);
        // The alert frees itself once dismissed instead of staying with this controller until the
        // end.
        connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
        alert->show();
    });
}
