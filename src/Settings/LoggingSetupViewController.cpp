#include "Settings/LoggingSetupViewController.h"

LoggingSetupViewController::LoggingSetupViewController(QObject *parent)
    : ViewController(parent)
{}

LoggingSetupViewController::~LoggingSetupViewController() = default;
