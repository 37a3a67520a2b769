// A directory list answer as the list data source takes it: parsed, turned into records (ids,
// duplicates, list count), distances measured, every record asked what the screens ask.
#include <cstddef>
#include <cstdint>

#include "DataModel/WebcamElement.h"
#include "FuzzEnvironment.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "RecordProbe.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    FuzzEnvironment::setUp((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzEnvironment::bytes(data, size);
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
