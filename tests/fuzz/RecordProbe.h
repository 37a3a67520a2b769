#pragma once

class WebcamElement;

// Asks a record everything the screens ask of one (ages, intervals, addresses, cache names, shared
// texts), so that values that entered from outside go through every computation made with them.
class RecordProbe final {
public:
    RecordProbe() = delete;

    static void probe(WebcamElement &record);
};
