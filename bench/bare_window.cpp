// The reference for the start-up bench: a bare Qt Widgets window with one label, started the way the
// program is, that prints a line once its first frame is painted and quits (or stays, given "stay"
// after its size).
#include <cstdio>

#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QPaintEvent>
#include <QSize>
#include <QStringList>
#include <QTimer>

namespace {

class FirstPaintLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // Open until killed, so that what it mapped can be read after the line.
    void setStays(bool stays) { m_stays = stays; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (m_reported)
            return;
        m_reported = true;
        std::puts("First frame painted");
        std::fflush(stdout);
        if (!m_stays)
            QTimer::singleShot(0, qApp, &QApplication::quit);
    }

private:
    bool m_reported = false;
    bool m_stays = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstPaintLabel label(QStringLiteral("Bare window"));
    // The size of the device the program starts as (320x480 unless given as WIDTHxHEIGHT): a larger
    // window costs more to paint, whatever is in it.
    QSize size(320, 480);
    if (argc > 1) {
        const QStringList parts = QString::fromLocal8Bit(argv[1]).split(QLatin1Char('x'));
        if (parts.size() == 2 && parts.at(0).toInt() > 0 && parts.at(1).toInt() > 0)
            size = QSize(parts.at(0).toInt(), parts.at(1).toInt());
    }
    label.resize(size);
    label.setStays(argc > 2 && QByteArray(argv[2]) == "stay");
    label.show();
    return QApplication::exec();
}
