/*
 * Makes the HUD layer on the first showHUD, reuses it afterwards and forwards the other calls to
 * it.
 */
#include "StatusHUD.h"

#include "SPTwitterStatusActivityIndicatorWindow.h"

StatusHUD::StatusHUD(QObject *parent) : QObject(parent) {}

StatusHUD::~StatusHUD()
{
    // The layer is made without a parent, so it is deleted here; the QPointer is null if a window
    // already deleted it.
    delete m_hudView;
}

void StatusHUD::showHUD(const QString &text, bool loading, bool passesTouches)
{
    if (m_hudView)
        m_hudView->setStatusText(text);
    else
        m_hudView = new SPTwitterStatusActivityIndicatorWindow(text);
    m_hudView->setDescriptionText(loading ? QString() : text);
    m_hudView->setPassesTouches(passesTouches);
    m_hudView->showWithActivityIndicatorHidden(!loading);
}

void StatusHUD::mayHideHUD()
{
    if (m_hudView)
        m_hudView->mayHideHUD(true);
}

void StatusHUD::removeHUD()
{
    if (m_hudView)
        m_hudView->hide();
}
