// The reference for the start-up bench: a bare Qt Widgets window with one label, started the way the
// program is, that prints a line once its first frame is painted and quits.
#include <cstdio>

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QTimer>

namespace {

class FirstPaintLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (m_reported)
            return;
        m_reported = true;
        std::puts("First frame painted");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }

private:
    bool m_reported = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstPaintLabel label(QStringLiteral("Bare window"));
    label.resize(320, 480);
    label.show();
    return QApplication::exec();
}
