#pragma once

#include <QObject>

#include "Services/SocialLoginFlow.h"

// The module's entry: QPluginLoader finds it by the interface's id.
class SocialLoginPlugin final : public QObject, public SocialLoginFlowFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SocialLoginFlowFactory_iid)
    Q_INTERFACES(SocialLoginFlowFactory)

public:
    std::unique_ptr<SocialLoginFlow> createFlow(const SocialLoginFlow::Settings &settings) override;
};
