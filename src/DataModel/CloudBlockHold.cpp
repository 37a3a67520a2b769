/*
 * Saves the shared model's cloud block flag at the first hold, raises it, and writes the saved
 * value back at release.
 */
#include "CloudBlockHold.h"

#include "LocationsList.h"

void CloudBlockHold::hold()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    if (!m_held) {
        m_found = model->isBlockingiCloud();
        m_held = true;
    }
    model->setBlockiCloud(true);
}

void CloudBlockHold::release()
{
    if (!m_held)
        return;
    m_held = false;
    LocationsList::sharedLocationsList()->setBlockiCloud(m_found);
}
