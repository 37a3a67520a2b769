#pragma once

// What a map screen that shows a CalloutMapAnnotationView learns of it, as the delegate of its map:
// the callout's thumbnail was tapped.
class CalloutMapAnnotationViewDelegate {
public:
    virtual ~CalloutMapAnnotationViewDelegate() = default;
    virtual void calloutTapAction() {}
};
