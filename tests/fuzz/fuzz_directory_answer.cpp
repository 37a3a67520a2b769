// A directory list answer as the list data source takes it: parsed, turned into records (ids,
// duplicates, list count), distances measured, every record asked what the screens ask. The fast
// reader and Qt's must read every body alike: any difference stops the run.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QLocale>

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamTravelAnswer.h"
#include "FuzzEnvironment.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "RecordProbe.h"

namespace {

// What a record filled from one object holds, bit for bit where it is a number. A record without a
// directory id has a new random one, so the id is taken from the object.
QString recordText(const WebcamTravelAnswer::WebcamObject &object)
{
    const auto record = WebcamElement::initNewWebcamTravel();
    object.fillRecord(*record, QLocale(QStringLiteral("en_GB")));
    const auto number = [](std::optional<double> value) {
        return value ? QString::number(*value, 'g', 17) + (std::signbit(*value) ? "-" : "+") : QStringLiteral("none");
    };
    const auto integer = [](std::optional<qint64> value) { return value ? QString::number(*value) : QStringLiteral("none"); };
    return QStringList{object.webcamId().value_or(QStringLiteral("(no id)")), record->title(),
                       record->url(), record->liveurl(), record->refererurl(), record->geoRSSPoint(), record->city(),
                       record->timelapseURL(), record->ratingcount(), number(record->lastUpdate()),
                       number(record->lastUpdateCheck()), integer(record->views()), integer(record->rating()),
                       integer(record->active()), integer(record->updateInterval())}
        .join(QChar(0x1f));
}

void compareReaders(const QByteArray &body)
{
    const std::optional<WebcamTravelAnswer::Page> fast = WebcamTravelAnswer::parse(body);
    const std::optional<WebcamTravelAnswer::Page> reference = WebcamTravelAnswer::parseDocument(body);
    bool same = fast.has_value() == reference.has_value();
    if (same && fast) {
        same = fast->count == reference->count && fast->entries == reference->entries
               && fast->webcams.size() == reference->webcams.size();
        for (std::size_t i = 0; same && i < fast->webcams.size(); ++i)
            same = recordText(fast->webcams[i]) == recordText(reference->webcams[i]);
    }
    if (!same) {
        qFatal("the two readers read a directory answer differently");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    FuzzEnvironment::setUp((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzEnvironment::bytes(data, size);
    compareReaders(body);
    WebcamsTravelDataSource source;
    source.processWebcamTravelResultData(body);
    source.getListCount();
    const std::optional<QString> point = QStringLiteral("46.0207 7.7491");
    for (const auto &record : source.webcamsDictionary()) {
        WebcamsTravelDataSource::getDistance(*record, point);
        RecordProbe::probe(*record);
    }
    // A second page of the same answer goes through the duplicate check.
    source.processWebcamTravelResultData(body);
    return 0;
}
