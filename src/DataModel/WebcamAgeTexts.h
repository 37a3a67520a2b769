#pragma once

#include <QString>

// The localized texts for how old a webcam's picture is and how often it updates, long ("2 minutes
// ago") and short ("2 min"), by the whole seconds they stand for.
class WebcamAgeTexts final {
public:
    WebcamAgeTexts() = delete;

    static QString age(qint64 seconds);
    static QString shortAge(qint64 seconds);
    static QString updateInterval(qint64 seconds, bool shortForm);
};
