/*
 * Checks the visible rows of a table for cached images once the image queue's pending work is
 * waited for.
 */
#pragma once

#include "CamLists/WebcamCell.h"
#include "CamLists/WebcamCellView.h"
#include "Networking/ImageQueueController.h"
#include "UI/TableView.h"

// Every visible webcam row of the table shows its thumbnail.
inline bool rowThumbnailsShown(TableView *table)
{
    ImageQueueController::sharedImageQueueController()->waitForPendingWork();
    const QList<TableViewCell *> cells = table->visibleCells();
    for (TableViewCell *cell : cells) {
        auto *row = qobject_cast<WebcamCell *>(cell);
        if (!row)
            continue;
        row->webcamCellView()->layoutIfNeeded();
        if (row->webcamCellView()->cachedImage().isNull())
            return false;
    }
    // No visible cells answers false, so a caller that polls waits for rows to appear.
    return !cells.isEmpty();
}
