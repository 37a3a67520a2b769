/*
 * Holds the scroll area and the empty text for a paged list and works out how many pages the list
 * fills. initControllers() only stores the list and sets the title; the count is taken in
 * updateContentSize(), which runs on each appearance and can be called again when the list
 * changes.
 */
#include "LandscapeNavigation.h"

#include <QLabel>

#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "LocationsAppDelegate.h"
#include "UI/Autoresizing.h"
#include "UI/ScrollView.h"

LandscapeNavigation::LandscapeNavigation(QObject *parent) : BaseViewController(parent) {}

LandscapeNavigation::~LandscapeNavigation() = default;

void LandscapeNavigation::loadView()
{
    auto *root = new QWidget;
    root->resize(480, 320);
    m_scrollView = new ScrollView(root);
    m_scrollView->setGeometry(root->rect());
    m_scrollView->setPagingEnabled(true);
    Autoresizing::setAutoresizingMask(m_scrollView, Autoresizing::FlexibleSize);
    m_emptyLabel = new QLabel(Bundle::localizedString("EmptyList"_tk), root);
    m_emptyLabel->setGeometry(root->rect());
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    Autoresizing::setAutoresizingMask(m_emptyLabel, Autoresizing::FlexibleSize);
    setView(root);
}

void LandscapeNavigation::initControllers(WebcamsDataSource *dataSource, int storageIndex)
{
    m_dataSource = dataSource;
    m_storageIndex = storageIndex;
    setTitle(LocationsAppDelegate::viewerBackTitle(storageIndex));
}

// The list is held weakly: once deleted it counts as empty.
int LandscapeNavigation::webcamCount() const
{
    return m_dataSource ? m_dataSource->count() : 0;
}

void LandscapeNavigation::updateContentSize()
{
    // Asks for the view first, because the label and the scroll view used below are created in
    // loadView().
    view();
    const int count = webcamCount();
    m_waitingForContent = count == 0;
    m_emptyLabel->setVisible(count == 0);
    // Rounds up, so a partly filled page counts: 13 webcams give 18 / 6 = 3 pages, 12 give 2 and
    // none gives 0.
    m_pageCount = (count + kThumbnailsPerPage - 1) / kThumbnailsPerPage;
    m_scrollView->setContentSize(QSizeF(qreal(m_pageCount) * m_scrollView->width(), m_scrollView->height()));
}

void LandscapeNavigation::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    m_waitingForContent = webcamCount() == 0;
    updateContentSize();
}
