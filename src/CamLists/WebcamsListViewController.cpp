/*
 * Builds the views that stand in for a list and switches between them, while subclasses supply the
 * list through listContainer and the data through currentDataSource or listDataSources. loadView
 * makes the views and viewDidLoad subscribes to the notices. An answer goes to loadSuccess, where
 * a subclass passes it to acceptListAnswer to find the waiting source, fill it and end the refresh
 * it belongs to. A refresh is a flag plus the address it waits for: beginRefresh, then the
 * request, then refreshRequestSent, in that order.
 */
#include "WebcamsListViewController.h"

#include <algorithm>

#include <QLabel>

#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Interface/EGOGradientView.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Application.h"
#include "UI/Autoresizing.h"

namespace {

// Adding and removing the observer must use the same name, so both take it from this constant.
const QString kWillEnterForeground = QString::fromLatin1(Application::WillEnterForegroundNotification);

QLabel *makeLabel(QWidget *parent, const QRect &frame, const QFont &font, const QColor &colour)
{
    auto *label = new QLabel(parent);
    // Plain text keeps QLabel from detecting markup, so characters such as < in a text are shown
    // as they are.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(frame);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QFont systemFont(int pointSize, bool bold)
{
    QFont font;
    // The size is applied in pixels despite the parameter's name: 15 gives a font 15 pixels high
    // whatever the screen's resolution, which suits the fixed label frames.
    font.setPixelSize(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace

WebcamsListViewController::WebcamsListViewController(QObject *parent) : ZRViewController(parent) {}

WebcamsListViewController::~WebcamsListViewController()
{
    // The observers capture this, so they have to be gone before the object is.
    stopObservingListNotices();
}

QList<WebcamsDataSource *> WebcamsListViewController::listDataSources() const
{
    if (WebcamsDataSource *dataSource = currentDataSource())
        return {dataSource};
    // An empty list, not a list holding null, so callers can loop without a check.
    return {};
}

WebcamsTravelDataSource *WebcamsListViewController::dataSourceWaitingFor(const QString &url) const
{
    for (WebcamsDataSource *dataSource : listDataSources()) {
        // Sources of other kinds are passed over, as just the directory source has an address to
        // compare. If two wait for the same address, the first in listDataSources order is
        // returned.
        auto *directory = qobject_cast<WebcamsTravelDataSource *>(dataSource);
        if (directory && directory->compareCurrentURL(url))
            return directory;
    }
    return nullptr;
}

// The two text labels are children of the blank view and hide with it. The spinner and searching
// label sit on the root, so they can be shown while the blank view is hidden.
void WebcamsListViewController::loadView()
{
    auto *root = new QWidget;
    root->resize(320, 416);
    // A plain child widget does not paint its palette background unless this is set.
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::white);
    root->setPalette(palette);

    m_blankView = new EGOGradientView(root->rect(), root);
    Autoresizing::setAutoresizingMask(m_blankView, Autoresizing::FlexibleSize);
    m_emptyTitle = makeLabel(m_blankView, QRect(20, 110, 280, 30), systemFont(20, true), QColor(77, 77, 77));
    m_emptyText = makeLabel(m_blankView, QRect(30, 148, 260, 120), systemFont(15, false), QColor(115, 115, 115));
    Autoresizing::setAutoresizingMask(m_emptyTitle, Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
    Autoresizing::setAutoresizingMask(m_emptyText, Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
    m_blankView->hide();

    m_searchingActivity = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, root);
    const int side = m_searchingActivity->sideLength();
    // Centred by hand: a spinner 20 wide on the 320 root starts at 150. The two flexible side
    // margins set below keep it centred when the width changes.
    m_searchingActivity->setGeometry((root->width() - side) / 2, 160, side, side);
    m_searchingLabel = makeLabel(root, QRect(20, 190, 280, 24), systemFont(15, false), QColor(115, 115, 115));
    Autoresizing::setAutoresizingMask(m_searchingActivity,
                                      Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
    Autoresizing::setAutoresizingMask(m_searchingLabel, Autoresizing::FlexibleWidth);
    m_searchingLabel->hide();
    setView(root);
}

void WebcamsListViewController::viewDidLoad()
{
    // Removing first means a view that is loaded again does not get every notice twice.
    stopObservingListNotices();
    observeListNotices();
    ZRViewController::viewDidLoad();
    m_blankView->setColors({QColor::fromRgbF(0.96, 0.96, 0.97), QColor::fromRgbF(0.89, 0.90, 0.92)});
}

void WebcamsListViewController::observeListNotices()
{
    auto &center = NotificationCenter::defaultCenter();
    center.addObserver(this, kWillEnterForeground, [this](const Notification &) { refreshAfterWakeUp(); });
    // Answers are passed on unfiltered; an override has to use acceptListAnswer to learn whether
    // one belongs to its screen.
    center.addObserver(this, WebcamTravelQueueController::kWebcamListAvailable,
                       [this](const Notification &notice) { loadSuccess(notice); });
    center.addObserver(this, WebcamTravelQueueController::kWebcamListFailed, [this](const Notification &notice) {
        const QString url = notice.object.toString();
        // Unlike answers, failures are filtered here, so an override of loadFailed can count on
        // one of its own sources waiting for the address.
        if (dataSourceWaitingFor(url))
            loadFailed(url);
    });
}

void WebcamsListViewController::stopObservingListNotices()
{
    auto &center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kWillEnterForeground);
    center.removeObserver(this, WebcamTravelQueueController::kWebcamListAvailable);
    center.removeObserver(this, WebcamTravelQueueController::kWebcamListFailed);
}

void WebcamsListViewController::viewDidDisappear(bool animated)
{
    // Drops the delayed calls still pending for this object, so none of them fires once the screen
    // is gone from view.
    DelayedCall::cancelPreviousPerformRequests(this);
    ZRViewController::viewDidDisappear(animated);
}

void WebcamsListViewController::loadSuccess(const Notification &) {}

void WebcamsListViewController::loadFailed(const QString &) {}

void WebcamsListViewController::refreshAfterWakeUp() {}

void WebcamsListViewController::showSearching(bool shown)
{
    m_searchingLabel->setVisible(shown);
    if (shown) {
        m_searchingActivity->show();
        // The animation is started and stopped together with the visibility, so a hidden spinner
        // does not keep running.
        m_searchingActivity->startAnimating();
    } else {
        m_searchingActivity->stopAnimating();
        m_searchingActivity->hide();
    }
}

void WebcamsListViewController::showLoadingState()
{
    // Called for its effect: the view pointers used below are null until loadView has run. The
    // other state methods begin the same way for this reason.
    view();
    hideListViews();
    showSearching(true);
}

void WebcamsListViewController::showLoadedState()
{
    view();
    showSearching(false);
    m_blankView->hide();
    if (QWidget *container = listContainer())
        container->show();
}

void WebcamsListViewController::showEmptyState()
{
    view();
    showSearching(false);
    if (QWidget *container = listContainer())
        container->hide();
    m_blankView->show();
    // Raised so that no sibling added to the root later covers it.
    m_blankView->raise();
}

void WebcamsListViewController::showOfflineState()
{
    view();
    // These texts replace the screen's own, so a screen must set its empty texts again before it
    // next shows the empty state.
    setEmptyTexts("TitleOffline"_tk, "TextOffline"_tk);
    if (QWidget *container = listContainer())
        container->hide();
    m_blankView->show();
    m_blankView->raise();
}

void WebcamsListViewController::setEmptyTexts(TextKey title, TextKey text)
{
    view();
    m_emptyTitle->setText(Bundle::localizedString(title));
    m_emptyText->setText(Bundle::localizedString(text));
}

void WebcamsListViewController::setListFailedTexts(const QString &url)
{
    using Failure = WebcamTravelQueueController::Failure;
    switch (WebcamTravelQueueController::sharedWebcamTravelQueueController().lastFailure(url)) {
    case Failure::Unreachable: setEmptyTexts("TitleListFailed"_tk, "TextListUnreachable"_tk); return;
    case Failure::NoAnswer: setEmptyTexts("TitleListFailed"_tk, "TextListNoAnswer"_tk); return;
    // An unusable answer and an address without a recorded failure share the general text below.
    case Failure::BadAnswer:
    case Failure::None: break;
    }
    setEmptyTexts("TitleListFailed"_tk, "TextListFailed"_tk);
}

void WebcamsListViewController::showFilteredEmptyText(const QString &text, int top)
{
    QWidget *container = listContainer();
    if (!container)
        return;
    // Made on first use, because the container comes from the subclass and may not exist when
    // loadView runs.
    if (!m_filteredEmptyText) {
        m_filteredEmptyText = makeLabel(container, QRect(), systemFont(15, false), QColor(115, 115, 115));
        // Touches pass through the label, so the list beneath it can still be scrolled and tapped.
        m_filteredEmptyText->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_filteredEmptyText->setText(text);
    // Leaves 30 on both sides: a container 320 wide gives a label of 260. Below 60 the width stops
    // at 0 instead of turning negative.
    m_filteredEmptyText->setGeometry(30, top, std::max(0, container->width() - 60), 80);
    m_filteredEmptyText->setVisible(!text.isEmpty());
    m_filteredEmptyText->raise();
}

void WebcamsListViewController::hideListViews()
{
    view();
    if (QWidget *container = listContainer())
        container->hide();
    m_blankView->hide();
}

void WebcamsListViewController::refreshRequestSent(const QString &url)
{
    if (!m_refreshAction)
        return;
    // No address means no request went out; without this the refresh would wait for an answer that
    // cannot come.
    if (url.isEmpty())
        endRefresh();
    else
        m_refreshURL = url;
}

bool WebcamsListViewController::refreshRequestEnded(const QString &url)
{
    // Between beginRefresh and refreshRequestSent the stored address is empty, and nothing may end
    // the refresh by matching it.
    if (!m_refreshAction || m_refreshURL.isEmpty() || url != m_refreshURL)
        return false;
    endRefresh();
    return true;
}

WebcamsTravelDataSource *WebcamsListViewController::acceptListAnswer(const Notification &notice, bool *endedRefresh)
{
    // Set before the checks, so the caller's value is defined on the early returns too.
    if (endedRefresh)
        *endedRefresh = false;
    // A notice of another shape, or one lacking either key, is dropped without touching any
    // source.
    if (notice.object.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap answer = notice.object.toMap();
    if (!answer.contains(QStringLiteral("url")) || !answer.contains(QStringLiteral("data")))
        return nullptr;
    const QString url = answer.value(QStringLiteral("url")).toString();
    WebcamsTravelDataSource *owner = dataSourceWaitingFor(url);
    if (!owner)
        return nullptr;
    // The source is filled before the refresh ends, and it is filled even if the user has moved to
    // another segment; the caller compares the returned source with its current one to decide
    // about redrawing.
    owner->processResultData(url, answer.value(QStringLiteral("data")).toByteArray());
    const bool ended = refreshRequestEnded(url);
    if (endedRefresh)
        *endedRefresh = ended;
    return owner;
}
