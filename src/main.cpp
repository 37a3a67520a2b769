#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dederu+"));
    QApplication::setOrganizationName(QStringLiteral("Dederu"));
    return 0;
}
