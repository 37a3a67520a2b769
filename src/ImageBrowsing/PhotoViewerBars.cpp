/*
 * Builds the viewer's top bar, bottom toolbar and status band, and keeps them in step with the
 * webcam on the current page. Its methods work on PhotoViewController's fields through m_viewer,
 * so the two classes share one state. buildBars comes first: it fills m_items, the table in which
 * the later methods look buttons up by name. From then on updateInterface sets which buttons are
 * usable, while updateReloadButton picks the play, pause or reload button and updatePlayButton
 * puts it into its slot. showAutoRefreshing and hideAutoRefreshing bracket a reload by means of
 * m_reloadingShown. hideInterface and showInterface slide the bars out and in, and resizeBars
 * reads the m_interfaceShown flag they leave behind.
 */
#include "PhotoViewerBars.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLabel>

#include "App/LocationsAppDelegate.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Interface/SFToolbar.h"
#include "Interface/SPRoundProgressView.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButtonStyle.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationBar.h"
#include "UI/NavigationItem.h"
#include "UI/Toolbar.h"

namespace {

LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

// Full opacity is reached by removing the effect altogether, not by setting it to 1, so a solid
// widget is painted without the detour through an effect. A null widget is ignored.
void setAlpha(QWidget *widget, qreal alpha)
{
    if (!widget)
        return;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (alpha >= 1.0) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    // The cast also gives null when the widget carries some other kind of effect. The widget holds
    // one effect at a time, so installing this one replaces and deletes the other.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

} // namespace

// Creates the buttons for either the pad or the phone and hands them to the two bars. Names
// starting with "button" belong to the pad and those starting with "location" to the phone; only
// one set ends up in m_items, so a lookup from the other set gives null.
void PhotoViewerBars::buildBars()
{
    // Makes one toolbar button, drawn as its image or, where the image is null, as its title. The
    // callback captures the name by value because it runs long after this call, and performItem
    // then turns the name into an action.
    auto make = [this](const QString &name, const QImage &image, const QString &title) {
        auto *item =
            image.isNull()
                ? new BarButtonItem(
                      title, BarButtonItem::Style::Plain, &m_viewer, [this, name] { performItem(name); }, &m_viewer)
                : new BarButtonItem(
                      image, BarButtonItem::Style::Plain, &m_viewer, [this, name] { performItem(name); }, &m_viewer);
        // An item drawn as an image is read by the title it would have.
        if (!image.isNull())
            item->setAccessibilityLabel(title);
        // Without this entry updateInterface could not find the button to enable or disable it.
        m_viewer.m_items.insert(name, item);
        return item;
    };
    auto flexible = [this] { return new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, &m_viewer); };
    // The bookmark button bypasses make() and performItem because it carries two callbacks, one
    // adding a bookmark and one opening the assignment to collections. Both layouts use this same
    // object, each registering it under its own name.
    auto *bookmark = ZRBarButtonItem::barItemWithImage(
        Bundle::imageNamed(QStringLiteral("glyph_bookmark.png")), ZRButtonStylePlain, &m_viewer,
        [this] { m_viewer.actionAddBookmark(); }, [this] { m_viewer.actionShowAssignCollections(); });
    bookmark->setAccessibilityLabel(Bundle::localizedString("AccessibilityBookmark"_tk));
    bookmark->setParent(&m_viewer);

    QList<BarButtonItem *> items;
    if (m_viewer.isPad()) {
        m_viewer.m_items.insert(QStringLiteral("buttonBookmark"), bookmark);
        // The order matters: m_reloadButton stands at index 3 here and at index 4 in the phone's
        // list. updatePlayButton replaces whatever is at slotIndex(), so adding or removing an
        // item to the left of it means slotIndex() has to follow.
        items << make(QStringLiteral("buttonVideo"), Bundle::imageNamed(QStringLiteral("cam_video.png")), Bundle::localizedString("AccessibilityLive"_tk))
              << bookmark << flexible() << m_viewer.m_reloadButton << flexible()
              << make(QStringLiteral("buttonTimelapse"), Bundle::imageNamed(QStringLiteral("cam_timelapse.png")), Bundle::localizedString("AccessibilityTimelapse"_tk))
              << make(QStringLiteral("buttonDaylight"), {}, Bundle::localizedString("ItemDaylight"_tk))
              << make(QStringLiteral("buttonWeather"), {}, Bundle::localizedString("ItemWeather"_tk))
              << make(QStringLiteral("buttonMap"), {}, Bundle::localizedString("ItemMap"_tk))
              << make(QStringLiteral("buttonWikipedia"), {}, Bundle::localizedString("ItemArticles"_tk))
              << make(QStringLiteral("buttonWeb"), {}, Bundle::localizedString("ItemWeb"_tk))
              << make(QStringLiteral("buttonShare"), {}, Bundle::localizedString("ItemShare"_tk));
        // This button and the next are only registered here, not added to the bottom items.
        // updatePlayButton places them at the right of the navigation bar when the webcam calls
        // for them.
        auto *collections = new BarButtonItem(
            Bundle::localizedString("TitleCollections"_tk), BarButtonItem::Style::Bordered, &m_viewer,
            [this] { m_viewer.onCollections(); }, &m_viewer);
        m_viewer.m_items.insert(QStringLiteral("buttonCollections"), collections);
        auto *manual = new BarButtonItem(
            Bundle::localizedString("ItemEdit"_tk), BarButtonItem::Style::Bordered, &m_viewer,
            [this] { m_viewer.editManualCam(); }, &m_viewer);
        m_viewer.m_items.insert(QStringLiteral("buttonManual"), manual);
    } else {
        // The phone turns the picture over to the webcam's details from the top bar.
        auto *info = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("info.png")),
                                                       ZRButtonStylePlain, &m_viewer, [this] { m_viewer.onInfo(); });
        info->setAccessibilityLabel(Bundle::localizedString("AccessibilityDetails"_tk));
        info->setParent(&m_viewer);
        // Registered so that updatePlayButton can set it as the right item of the navigation bar
        // on each change of state.
        m_viewer.m_items.insert(QStringLiteral("locationInfo"), info);
        m_viewer.m_items.insert(QStringLiteral("locationBookmark"), bookmark);
        // Marks rather than words: nine items share a phone's 320 points.
        auto *previous = new BarButtonItem(
            Bundle::imageNamed(QStringLiteral("glyph_previous.png")), BarButtonItem::Style::Plain, &m_viewer,
            [this] { m_viewer.onPrevious(); }, &m_viewer);
        auto *next = new BarButtonItem(
            Bundle::imageNamed(QStringLiteral("glyph_next.png")), BarButtonItem::Style::Plain, &m_viewer,
            [this] { m_viewer.onNext(); }, &m_viewer);
        previous->setAccessibilityLabel(Bundle::localizedString("AccessibilityPrevious"_tk));
        next->setAccessibilityLabel(Bundle::localizedString("AccessibilityNext"_tk));
        // Registered by hand since these two do not come from make(); updateInterface needs the
        // names to disable them on the first and last page.
        m_viewer.m_items.insert(QStringLiteral("locationPrevious"), previous);
        m_viewer.m_items.insert(QStringLiteral("locationNext"), next);
        items << bookmark
              << make(QStringLiteral("locationSaveImage"), Bundle::imageNamed(QStringLiteral("glyph_save.png")), Bundle::localizedString("AccessibilitySaveImage"_tk))
              << previous << flexible() << m_viewer.m_reloadButton << flexible() << next
              << make(QStringLiteral("locationVideo"), Bundle::imageNamed(QStringLiteral("cam_video.png")), Bundle::localizedString("AccessibilityLive"_tk))
              << make(QStringLiteral("locationAction"), Bundle::imageNamed(QStringLiteral("glyph_action.png")), Bundle::localizedString("ItemShare"_tk));
    }
    m_viewer.m_bottomBar->setItems(items);

    m_viewer.m_backButton = ZRBarButtonItem::backBarItemWithTitle(
        m_viewer.m_backTitle.isEmpty() ? Bundle::localizedString("Back"_tk) : m_viewer.m_backTitle,
        ZRButtonStyleBackBlack, &m_viewer, [this] { m_viewer.onDone(); });
    m_viewer.m_backButton->setParent(&m_viewer);
    m_viewer.navigationItem()->setLeftBarButtonItem(m_viewer.m_backButton);
    m_viewer.m_topBar->setItems({m_viewer.navigationItem()});
}

// Gives null for a name that the current layout did not register, so a caller that uses the button
// directly has to test the result first.
BarButtonItem *PhotoViewerBars::item(const QString &name) const
{
    return m_viewer.m_items.value(name);
}

// The button now standing in the play/pause/reload slot, or null while there is no bottom bar or
// it has too few items to reach the slot.
BarButtonItem *PhotoViewerBars::slotItem() const
{
    const QList<BarButtonItem *> items =
        m_viewer.m_bottomBar ? m_viewer.m_bottomBar->items() : QList<BarButtonItem *>();
    return m_viewer.slotIndex() < items.size() ? items.at(m_viewer.slotIndex()) : nullptr;
}

// Lays out the texts and marks in the status band and sets the band's height. The bottom edge
// stays where it is and the band grows upwards, so repeated calls do not make it drift. It has to
// run again whenever a text or the width changes.
void PhotoViewerBars::placeBand()
{
    // Room for the live mark at the left, whether it shows or not, so the text never jumps, and for
    // the reload marks at the right. The interval takes what its text needs, at most half; the age
    // (with why a reload failed) the rest, on further lines where one is not enough.
    constexpr int kTextLeft = 26;
    constexpr int kMarksRoom = 40;
    constexpr int kGap = 8;
    QWidget *band = m_viewer.m_background;
    QLabel *age = m_viewer.m_lastUpdate;
    QLabel *type = m_viewer.m_liveManualType;
    const int width = band->width();
    // At a width of 320 this leaves 320 - 26 - 40 = 254 for both texts. The clamp keeps a very
    // narrow band from producing negative widths below.
    const int room = std::max(0, width - kTextLeft - kMarksRoom);
    // The two extra pixels keep a text that fits exactly from being cut or wrapped by rounding. An
    // empty label needs no room, and then the gap is dropped as well.
    const auto needed = [](const QLabel *label) {
        return label->text().isEmpty() ? 0 : label->fontMetrics().horizontalAdvance(label->text()) + 2;
    };
    // With 254 available, an interval text needing 80 gets 80 and leaves 254 - 80 - 8 = 166 for
    // the age. One needing 200 is held to 127, leaving 119.
    const int typeWidth = std::min(needed(type), room / 2);
    const int ageWidth = std::max(0, room - typeWidth - (typeWidth > 0 ? kGap : 0));
    age->setWordWrap(needed(age) > ageWidth);
    // Measures the wrapped text at the width just computed; the 1000 is merely a height generous
    // enough not to limit it.
    const int wrapped = age->wordWrap()
                            ? age->fontMetrics().boundingRect(QRect(0, 0, ageWidth, 1000), Qt::TextWordWrap, age->text()).height()
                            : 0;
    // The margin around a single line is kept when there are more: three lines of 14 make the band
    // 28 higher than kBandHeight. Unwrapped text counts as 0 and falls back to kBandHeight.
    const int height = std::max(kBandHeight, wrapped + kBandHeight - age->fontMetrics().height());
    // Taken before the geometry changes, as it is the fixed edge from which the new top is
    // computed.
    const int bottom = band->y() + band->height();
    band->setGeometry(0, bottom - height, width, height);
    m_viewer.m_liveManualIcon->setGeometry(6, 4, 16, 16);
    age->setGeometry(kTextLeft, 0, ageWidth, height);
    type->setGeometry(width - kMarksRoom - typeWidth, 0, typeWidth, kBandHeight);
    // The marks are centred on the band's first line, not on its full height, so they stay level
    // with the interval when the age wraps. Their position includes the band's own y, unlike that
    // of the labels, which count from the band's top.
    const QRect marks(width - kActivitySize - 6, band->y() + kBandHeight / 2 - kActivitySize / 2, kActivitySize,
                      kActivitySize);
    m_viewer.m_liveManualProgressView->setGeometry(marks);
    m_viewer.m_reloadingActivity->setGeometry(marks);
}

// Runs the viewer's action for a button made by make(). A name without an entry in the table does
// nothing, so a new button made that way needs its line here too.
void PhotoViewerBars::performItem(const QString &name)
{
    static const QHash<QString, void (PhotoViewController::*)()> actions{
        {QStringLiteral("locationSaveImage"), &PhotoViewController::actionSaveImage},
        {QStringLiteral("locationAction"), &PhotoViewController::onAction},
        {QStringLiteral("buttonShare"), &PhotoViewController::onAction},
        {QStringLiteral("locationVideo"), &PhotoViewController::onVideo},
        {QStringLiteral("buttonVideo"), &PhotoViewController::onVideo},
        {QStringLiteral("buttonTimelapse"), &PhotoViewController::onTimelapse},
        {QStringLiteral("buttonDaylight"), &PhotoViewController::onDaylight},
        {QStringLiteral("buttonWeather"), &PhotoViewController::onWeather},
        {QStringLiteral("buttonMap"), &PhotoViewController::onMap},
        {QStringLiteral("buttonWikipedia"), &PhotoViewController::onWikipedia},
        {QStringLiteral("buttonWeb"), &PhotoViewController::onWeb},
    };
    // A missing name yields a null member pointer, which this test catches before the call.
    if (const auto action = actions.value(name))
        ((&m_viewer)->*action)();
}

// Brings buttons, title and live mark in line with the current page and its webcam. It starts from
// a known state, with the paging buttons enabled and the live mark hidden, and then makes the
// exceptions, so nothing is carried over from the page before.
void PhotoViewerBars::updateInterface()
{
    if (!m_viewer.m_bottomBar)
        return;
    for (const QString &name :
         {QStringLiteral("locationSaveImage"), QStringLiteral("locationPrevious"), QStringLiteral("locationNext")}) {
        if (BarButtonItem *button = item(name))
            button->setEnabled(true);
    }
    // A fade still running could change the mark's visibility after it has been set here, so it is
    // ended first.
    Animator::cancelFade(m_viewer.m_liveManualIcon);
    Animator::cancelFade(m_viewer.m_liveManualType);
    m_viewer.m_liveManualIcon->hide();
    m_viewer.m_liveManualType->hide();
    // With a single picture, page 0 is both first and last, and both paging buttons end up
    // disabled. The same holds for an empty list, where the last index is -1.
    if (m_viewer.m_currentPage <= 0)
        if (BarButtonItem *previous = item(QStringLiteral("locationPrevious")))
            previous->setEnabled(false);
    if (m_viewer.m_currentPage >= m_viewer.imageCount() - 1)
        if (BarButtonItem *next = item(QStringLiteral("locationNext")))
            next->setEnabled(false);
    // Takes the names of both layouts at once; those the current device does not have are skipped,
    // which spares the callers a test for the pad.
    auto enable = [this](std::initializer_list<const char *> names, bool enabled) {
        for (const char *name : names) {
            if (BarButtonItem *button = item(QString::fromLatin1(name)))
                button->setEnabled(enabled);
        }
    };
    std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
    // Without a webcam there is nothing to act on. The title and the band's layout are left as
    // they were.
    if (!record) {
        enable({"locationAction", "locationBookmark", "locationSaveImage", "locationVideo", "buttonBookmark",
                "buttonVideo", "buttonShare", "buttonDaylight", "buttonMap", "buttonWeb", "buttonTimelapse",
                "buttonWeather", "buttonWikipedia"},
               false);
        return;
    }
    // A webcam with no recorded value counts as 1, that is, as available; 0 and 2 both make it
    // unavailable.
    const qint64 active = record->active().value_or(1);
    const bool available = active != 0 && active != 2;
    if (!m_viewer.isPad() && record->hasDirectAccess() && available) {
        m_viewer.m_liveManualIcon->show();
        m_viewer.m_liveManualType->show();
    }
    enable({"locationVideo", "buttonVideo"}, record->hasVideoAccess() && available);
    if (m_viewer.m_dataSource && m_viewer.m_dataSource->dataStorage() != 0)
        enable({"locationBookmark", "buttonBookmark"}, !record->isBookmarked());
    // Only a webcam that is not manual gets the removed notice in place of its title; a manual one
    // keeps its own title even at 2.
    const QString title =
        active == 2 && !record->isManualWebcam() ? Bundle::localizedString("WebcamRemoved"_tk) : record->shownTitle();
    m_viewer.setTitle(title);
    if (m_viewer.m_headerTopTitle)
        m_viewer.m_headerTopTitle->setText(title);
    if (m_viewer.m_headerSubTitle)
        m_viewer.m_headerSubTitle->clear();
    enable({"locationAction", "buttonShare"}, active != 2);
    const bool directory = active != 2 && !record->isManualWebcam();
    enable({"buttonDaylight", "buttonWeb"}, directory);
    enable({"buttonMap", "buttonWeather", "buttonWikipedia"}, record->hasUsablePosition());
    enable({"buttonTimelapse"}, record->hasTimelapse());
    placeBand();
}

// Chooses the button for the slot from the webcam's state. Pause wins over everything else and is
// remembered in m_pauseVisible, which showInterface reads to keep the pause button when the bars
// return.
void PhotoViewerBars::updateReloadButton(bool pause)
{
    if (!m_viewer.m_bottomBar)
        return;
    if (pause) {
        m_viewer.m_pauseVisible = true;
        updatePlayButton(PhotoViewController::PlayButtonPause, true);
        return;
    }
    m_viewer.m_pauseVisible = false;
    std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
    if (!record)
        return;
    const qint64 active = record->active().value_or(1);
    // This test comes before the one for direct access, so a webcam with active 0 gets a disabled
    // reload button even if it could otherwise play.
    if ((record->isManualWebcam() && active == 2) || active == 0) {
        updatePlayButton(PhotoViewController::PlayButtonReload, false);
    } else if (record->hasDirectAccess()) {
        updatePlayButton(PhotoViewController::PlayButtonPlay, true);
    } else {
        m_viewer.m_liveManualIcon->hide();
        updatePlayButton(PhotoViewController::PlayButtonReload, true);
    }
}

// Puts the button for the state into the toolbar slot and rebuilds the right side of the
// navigation bar. Any state other than pause or play means reload. The state is stored because
// showAutoRefreshing decides by it whether to show the spinner.
void PhotoViewerBars::updatePlayButton(int state, bool enabled)
{
    BarButtonItem *chosen = state == PhotoViewController::PlayButtonPause  ? m_viewer.m_pauseButton
                            : state == PhotoViewController::PlayButtonPlay ? m_viewer.m_refreshButton
                                                                           : m_viewer.m_reloadButton;
    m_viewer.m_playButtonState = state;
    // Cleared first because not every path below sets a new item; on the pad the right side may
    // well stay empty.
    m_viewer.navigationItem()->setRightBarButtonItem(nullptr);
    std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
    if (!m_viewer.isPad())
        m_viewer.navigationItem()->setRightBarButtonItem(item(QStringLiteral("locationInfo")));
    if (m_viewer.isPad() && m_viewer.m_dataSource && m_viewer.m_dataSource->dataStorage() == 0 && record) {
        BarButtonItem *collections = item(QStringLiteral("buttonCollections"));
        if (record->isManualWebcam()) {
            // The navigation item has a single place on the right, so two buttons are wrapped in a
            // small toolbar that serves as one custom item.
            auto *toolbar = new SFToolbar;
            toolbar->setGeometry(0, 0, 100, 44);
            toolbar->setBarStyle(BarView::BarStyleBlack);
            toolbar->setTranslucent(true);
            toolbar->setTransparentBackground(true);
            toolbar->setItems({collections, item(QStringLiteral("buttonManual"))});
            // The width can only be measured once the items are set: children of 60 and 40 wide
            // give 25 + 60 + 40 = 125.
            int width = 25;
            for (QWidget *child : toolbar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                width += child->width();
            toolbar->resize(width, 44);
            auto *holder = new BarButtonItem(toolbar, &m_viewer);
            m_viewer.navigationItem()->setRightBarButtonItem(holder);
        } else {
            m_viewer.navigationItem()->setRightBarButtonItem(collections);
        }
    }
    chosen->setEnabled(enabled);
    QList<BarButtonItem *> items = m_viewer.m_bottomBar->items();
    // The toolbar is given its items anew only when the slot really changes, since this runs on
    // many updates. The bounds test covers a toolbar with too few items.
    if (m_viewer.slotIndex() < items.size() && items.at(m_viewer.slotIndex()) != chosen) {
        items[m_viewer.slotIndex()] = chosen;
        m_viewer.m_bottomBar->setItems(items);
    }
}

// Marks the start of a reload. On the phone the live mark fades out first and the spinner follows;
// on the pad, which has no such mark, the closing step runs at once.
void PhotoViewerBars::showAutoRefreshing()
{
    if (!m_viewer.m_liveManualProgressView)
        return;
    m_viewer.m_liveManualProgressView->hide();
    // The countdown starts again in full, so the next progress value is computed from the whole
    // interval.
    m_viewer.m_leftTime = m_viewer.m_completeTime;
    m_viewer.m_reloadingShown = true;
    const bool phone = !m_viewer.isPad();
    // Captured by value because on the phone it runs after this method has returned. While
    // playing, it brings the live mark back and starts no spinner; otherwise the spinner takes the
    // mark's place.
    auto finish = [this, phone] {
        // The picture may have arrived while the mark faded out: then the reload is over.
        if (!m_viewer.m_reloadingShown)
            return;
        if (m_viewer.m_playButtonState == PhotoViewController::PlayButtonPlay) {
            if (phone) {
                m_viewer.m_liveManualIcon->show();
                m_viewer.m_liveManualType->show();
                setAlpha(m_viewer.m_liveManualIcon, 1);
                setAlpha(m_viewer.m_liveManualType, 1);
            }
            return;
        }
        if (phone) {
            m_viewer.m_liveManualIcon->hide();
            m_viewer.m_liveManualType->hide();
        }
        m_viewer.m_reloadingActivity->startAnimating();
    };
    if (phone) {
        m_viewer.m_liveManualIcon->show();
        m_viewer.m_liveManualType->show();
        Animator::fade(m_viewer.m_liveManualType, false, PhotoViewController::kAnimationSeconds);
        // Only the icon's fade carries the callback, so the closing step is not run a second time
        // for the text.
        Animator::fade(m_viewer.m_liveManualIcon, false, PhotoViewController::kAnimationSeconds, finish);
    } else {
        finish();
    }
}

// Ends what showAutoRefreshing began: stops the spinner and shows the live mark, the countdown pie
// or neither. With a running timer and manual refresh, an interval of 10 gets the pie, while one
// of 3 is under the limit of 5 and gets nothing.
void PhotoViewerBars::hideAutoRefreshing()
{
    if (!m_viewer.m_liveManualProgressView)
        return;
    // Cleared before anything else, so a closing step still to come from showAutoRefreshing
    // returns without starting the spinner again.
    m_viewer.m_reloadingShown = false;
    // A reload that ended within the fade of the mark: the fade must not hide it after all.
    Animator::cancelFade(m_viewer.m_liveManualType);
    Animator::cancelFade(m_viewer.m_liveManualIcon);
    bool showMark = true;
    bool showPie = false;
    if (m_viewer.m_timerRunning && m_viewer.m_manualAutoRefresh) {
        showMark = false;
        showPie = m_viewer.m_completeTime >= 5.0;
    }
    m_viewer.m_liveManualIcon->hide();
    std::shared_ptr<WebcamElement> record = m_viewer.currentWebcam();
    // No webcam counts as 0, thus as unavailable, whereas a webcam without a value counts as 1.
    const qint64 active = record ? record->active().value_or(1) : 0;
    if (showMark) {
        if (!m_viewer.isPad() && record && record->hasDirectAccess() && active != 2 && active != 0) {
            m_viewer.m_liveManualType->show();
            m_viewer.m_liveManualIcon->show();
            setAlpha(m_viewer.m_liveManualType, 1);
            setAlpha(m_viewer.m_liveManualIcon, 1);
        }
        m_viewer.m_liveManualProgressView->hide();
    } else if (showPie) {
        m_viewer.m_liveManualProgressView->show();
    }
    m_viewer.m_reloadingActivity->stopAnimating();
    updateLiveManualProgressView(false);
}

// Sets the pie to the share of the interval still left: 6 of 10 gives 0.6. Under 1 left, or on a
// reset, it shows empty. The test of m_completeTime also prevents a division by zero.
void PhotoViewerBars::updateLiveManualProgressView(bool reset)
{
    if (!m_viewer.m_timerRunning || !m_viewer.m_liveManualProgressView)
        return;
    if (!reset && m_viewer.m_leftTime >= 1 && m_viewer.m_completeTime > 0)
        m_viewer.m_liveManualProgressView->setProgress(float(m_viewer.m_leftTime / m_viewer.m_completeTime));
    else
        m_viewer.m_liveManualProgressView->setProgress(0);
}

// Slides the bars off the edges while fading them. The bottom parts move relative to where they
// are, so a second call without showInterface in between would push them further;
// hideShowInterface prevents that by testing m_interfaceShown.
void PhotoViewerBars::hideInterface()
{
    if (appDelegate())
        appDelegate()->removeHUD();
    const int barHeight = m_viewer.m_bottomBar->height();
    Animator::animate(m_viewer.m_topBar, "pos", QPoint(0, -m_viewer.m_topBar->height()),
                      PhotoViewController::kAnimationSeconds);
    Animator::animate(m_viewer.m_bottomBar, "pos", m_viewer.m_bottomBar->pos() + QPoint(0, barHeight),
                      PhotoViewController::kAnimationSeconds);
    Animator::animate(m_viewer.m_background, "pos",
                      m_viewer.m_background->pos() + QPoint(0, m_viewer.m_background->height()),
                      PhotoViewController::kAnimationSeconds);
    // The spinner and the pie are not moved along by the band and need their own animation.
    Animator::animate(m_viewer.m_reloadingActivity, "pos", m_viewer.m_reloadingActivity->pos() + QPoint(0, barHeight),
                      PhotoViewController::kAnimationSeconds);
    Animator::animate(m_viewer.m_liveManualProgressView, "pos",
                      m_viewer.m_liveManualProgressView->pos() + QPoint(0, barHeight),
                      PhotoViewController::kAnimationSeconds);
    for (QWidget *bar : {static_cast<QWidget *>(m_viewer.m_topBar), static_cast<QWidget *>(m_viewer.m_bottomBar),
                         m_viewer.m_background})
        Animator::fade(bar, false, PhotoViewController::kAnimationSeconds);
    m_viewer.m_interfaceShown = false;
}

// Reverses hideInterface. The lower parts are first put at known starting points, because the root
// may have changed its height while they were hidden.
void PhotoViewerBars::showInterface()
{
    if (appDelegate())
        appDelegate()->removeHUD();
    const int height = m_viewer.m_root->height();
    const int barHeight = m_viewer.m_bottomBar->height();
    m_viewer.m_bottomBar->move(m_viewer.m_bottomBar->x(), height);
    m_viewer.m_background->move(m_viewer.m_background->x(), height - m_viewer.m_background->height());
    // Runs before the targets are computed, as placeBand may change the band's height in it. With
    // a root of 480, a bar of 44 and a band of 24, the band starts at 456 and ends at 412.
    updateInterface();
    // Raised just for the updateScreen call, to carry a visible pause button through it, and
    // lowered straight after so that later updates do not see it.
    m_viewer.m_forcePauseButton = m_viewer.m_pauseVisible;
    m_viewer.updateScreen(m_viewer.m_currentPage);
    m_viewer.m_forcePauseButton = false;
    Animator::animate(m_viewer.m_topBar, "pos", QPoint(0, 0), PhotoViewController::kAnimationSeconds);
    Animator::animate(m_viewer.m_bottomBar, "pos", QPoint(m_viewer.m_bottomBar->x(), height - barHeight),
                      PhotoViewController::kAnimationSeconds);
    Animator::animate(m_viewer.m_background, "pos",
                      QPoint(m_viewer.m_background->x(), height - barHeight - m_viewer.m_background->height()),
                      PhotoViewController::kAnimationSeconds);
    // Moves by the bar's height, the same distance as the band, so the marks stay level with its
    // first line.
    Animator::animate(m_viewer.m_reloadingActivity, "pos", m_viewer.m_reloadingActivity->pos() - QPoint(0, barHeight),
                      PhotoViewController::kAnimationSeconds);
    Animator::animate(m_viewer.m_liveManualProgressView, "pos",
                      m_viewer.m_liveManualProgressView->pos() - QPoint(0, barHeight),
                      PhotoViewController::kAnimationSeconds);
    for (QWidget *bar : {static_cast<QWidget *>(m_viewer.m_topBar), static_cast<QWidget *>(m_viewer.m_bottomBar),
                         m_viewer.m_background})
        Animator::fade(bar, true, PhotoViewController::kAnimationSeconds);
    m_viewer.m_interfaceShown = true;
}

void PhotoViewerBars::hideShowInterface()
{
    if (m_viewer.m_interfaceShown)
        hideInterface();
    else
        showInterface();
}

// Places everything for the root's present size without animation, keeping hidden bars outside the
// visible area. It does nothing until both the bottom bar and the root exist.
void PhotoViewerBars::resizeBars()
{
    if (!m_viewer.m_bottomBar || !m_viewer.m_root)
        return;
    const int height = m_viewer.m_root->height();
    const int width = m_viewer.m_root->width();
    const int shift = m_viewer.m_interfaceShown ? 0 : m_viewer.m_bottomBar->height();
    m_viewer.m_bottomBar->setGeometry(0, height - PhotoViewController::kToolbarHeight + shift, width,
                                      PhotoViewController::kToolbarHeight);
    // The band goes back to a single line directly above the toolbar. This fixes its bottom edge,
    // from which placeBand then grows it if the age text needs more lines at the new width.
    m_viewer.m_background->setGeometry(0, m_viewer.m_bottomBar->y() - kBandHeight, width, kBandHeight);
    const QRect spinner(width - kActivitySize - 6,
                        m_viewer.m_background->y() + 2 - kActivitySize / 2 + kBandHeight / 2 - 2, kActivitySize,
                        kActivitySize);
    m_viewer.m_liveManualProgressView->setGeometry(spinner);
    m_viewer.m_reloadingActivity->setGeometry(spinner);
    m_viewer.m_topBar->setGeometry(0, m_viewer.m_interfaceShown ? 0 : -PhotoViewController::kToolbarHeight, width,
                                   PhotoViewController::kToolbarHeight);
    // Has to come last, since it reads the band's new width and position; it also sets the marks'
    // final place.
    placeBand();
}
