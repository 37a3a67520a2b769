#pragma once

class FBFeedPost;

// The poster of an FBFeedPost hears once how it ended.
class FBFeedPostDelegate {
public:
    virtual ~FBFeedPostDelegate() = default;

    virtual void failedToPublishPost(FBFeedPost *post) = 0;
    virtual void finishedPublishingPost(FBFeedPost *post) = 0;
    virtual void cancelLogin() = 0;
};
