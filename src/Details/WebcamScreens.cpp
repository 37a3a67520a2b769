#include "WebcamScreens.h"

namespace {

WebcamScreens::Maker &maker()
{
    static WebcamScreens::Maker instance;
    return instance;
}

} // namespace

void WebcamScreens::setMaker(Maker newMaker)
{
    maker() = std::move(newMaker);
}

ViewController *WebcamScreens::make(Kind kind, const std::shared_ptr<WebcamElement> &webcam, Place place)
{
    return maker() ? maker()(kind, webcam, place) : nullptr;
}
