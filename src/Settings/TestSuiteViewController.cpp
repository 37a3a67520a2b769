#include "Settings/TestSuiteViewController.h"

TestSuiteViewController::TestSuiteViewController(QObject *parent)
    : ViewController(parent)
{}

TestSuiteViewController::~TestSuiteViewController() = default;
