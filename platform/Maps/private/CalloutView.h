#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

// The map's standard callout: a white bubble over the selected annotation view with its title,
// subtitle and accessories, its arrow on the anchor point. It lends the accessories a place while it
// shows them; the annotation view keeps them.
class CalloutView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int BubbleHeight = 46;
    static constexpr int ArrowHeight = 10;

    explicit CalloutView(QWidget *parent = nullptr);

    void setContent(const QString &title, const QString &subtitle, QWidget *left, QWidget *right);
    // Gives the accessories back to their owner, hidden.
    void releaseAccessories(QWidget *owner);
    // Places the bubble above the anchor (parent coordinates), kept inside the parent's width.
    void pointAt(const QPoint &anchor);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_subtitle;
    QPointer<QWidget> m_left;
    QPointer<QWidget> m_right;
    int m_arrowX = 0;
};
