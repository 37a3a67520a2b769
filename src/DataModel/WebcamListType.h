#pragma once

// The code of a webcam list: the data source's list code, the model's list code and the viewer's.
enum WebcamListType : int {
    WebcamListTypeBookmarks = 0,
    WebcamListTypeNearPlace = 1,
    WebcamListTypeNearby = 2,
    WebcamListTypeNearCoordinates = 3,
    WebcamListTypeNew = 4,
    WebcamListTypeRecent = 5,
    WebcamListTypePopular = 6,
    WebcamListTypePlaceResults = 7,
    WebcamListTypeRandom = 8,
    WebcamListTypeRandomDirect = 9,
    WebcamListTypeRandomVideo = 10,
    WebcamListTypeMapArea = 11,
    WebcamListTypeSearch = 12,
    WebcamListTypeCountry = 14,
};
