/*
 * Keeps the installed delegate in one atomic pointer, answers with a lazily made fallback while
 * none is installed, and records when a bookmark was added; network activity counts pass straight
 * on to NetworkIndicator.
 */
#include "ApplicationDelegate.h"

#include <cmath>

#include "Foundation/Clock.h"
#include "Services/NetworkIndicator.h"

namespace {

std::atomic<ApplicationDelegate *> s_installed{nullptr};

} // namespace

ApplicationDelegate::ApplicationDelegate(QObject *parent)
    : QObject(parent)
{
}

ApplicationDelegate::~ApplicationDelegate()
{
    // Clears the pointer only if it still points at this object, so destroying a replaced delegate
    // leaves its successor installed.
    ApplicationDelegate *self = this;
    s_installed.compare_exchange_strong(self, nullptr);
}

ApplicationDelegate *ApplicationDelegate::shared()
{
    if (ApplicationDelegate *installed = s_installed.load())
        return installed;
    // Never destroyed: the model may ask for it while statics are torn down.
    static ApplicationDelegate *const fallback = new ApplicationDelegate;
    return fallback;
}

void ApplicationDelegate::setShared(ApplicationDelegate *delegate)
{
    s_installed = delegate;
}

int ApplicationDelegate::getLastBookmarkChangeTimestamp() const
{
    // Drops the fraction: 100.9 becomes 100.
    return int(std::trunc(m_lastBookmarkChangeTimestamp.load()));
}

void ApplicationDelegate::setBookmarkAdded()
{
    m_bookmarkAdded = true;
    m_lastBookmarkChangeTimestamp = Clock::secondsSince1970();
}

void ApplicationDelegate::increaseNumberOfRequestsRunning()
{
    NetworkIndicator::shared().increaseNetworkUse();
}

void ApplicationDelegate::decreaseNumberOfRequestsRunning()
{
    NetworkIndicator::shared().decreaseNetworkUse();
}
