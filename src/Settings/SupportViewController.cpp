#include "Settings/SupportViewController.h"

SupportViewController::SupportViewController(QObject *parent)
    : ZRViewController(parent)
{}

SupportViewController::~SupportViewController() = default;
