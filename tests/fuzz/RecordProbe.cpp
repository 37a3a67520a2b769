/*
 * Calls a record's computed getters in turn and drops the results, so a bad value shows only as a
 * crash, a hang or a sanitizer's report.
 */
#include "RecordProbe.h"

#include "DataModel/WebcamElement.h"

void RecordProbe::probe(WebcamElement &record)
{
    record.isActive();
    record.isInactive();
    record.isRemoved();
    record.isManualWebcam();
    record.currentAge();
    record.getAgeString();
    record.getShortAgeString();
    record.getUpdateIntervalString();
    record.getShortUpdateIntervalString();
    // Types 0, 1 and 2 make six image addresses and three cache names.
    for (int type = 0; type <= 2; ++type) {
        record.getImageURL(type, false);
        record.getImageURL(type, true);
        record.getCacheFilename(type);
    }
    record.getDaylightURL();
    record.getLocationWebURLForBrowser(true);
    record.getLocationWebURLForBrowser(false);
    record.getAxisBaseURL();
    record.getSharingText();
    record.getSharingTitleForEmail();
    record.getSharingTextForEmail();
}
