/*
 * Creates a new flow for each call, owned by the caller.
 */
#include "SocialLoginPlugin.h"

#include "OAuthSocialLoginFlow.h"

std::unique_ptr<SocialLoginFlow> SocialLoginPlugin::createFlow(const SocialLoginFlow::Settings &settings)
{
    return std::make_unique<OAuthSocialLoginFlow>(settings);
}
