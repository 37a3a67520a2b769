/*
 * Gives screens derived from this base the shared title and back button as plain members. Each
 * method passes the screen itself to the matching CustomTitle function, which does the work;
 * nothing is stored here.
 */
#include "BaseViewController.h"

#include "CustomTitle.h"

BaseViewController::BaseViewController(QObject *parent) : ViewController(parent) {}

void BaseViewController::setupNavigationItemTitleView()
{
    CustomTitle::setupNavigationItemTitleView(*this);
}

void BaseViewController::setupNavigationItemEmptyTitleView()
{
    CustomTitle::setupNavigationItemEmptyTitleView(*this);
}

void BaseViewController::setNavigationBarTitle(const QString &title)
{
    CustomTitle::setNavigationBarTitle(*this, title);
}

void BaseViewController::setNavigationBarBackButton(bool previousTitle)
{
    CustomTitle::setNavigationBarBackButton(*this, previousTitle);
}

void BaseViewController::popBack()
{
    CustomTitle::popBack(*this);
}
