#pragma once

#include <functional>

#include <QAbstractButton>
#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QTimer>

#include "UI/StretchableImage.h"
#include "ZRButtonStyle.h"

// The program's bar button: a stretchable background chosen by its style, a title or an image, and
// a height that follows the status bar (25 on a phone in landscape, 31 otherwise) until the button
// is taken out of its parent.
class ZRButton : public QAbstractButton {
    Q_OBJECT

public:
    using Action = std::function<void()>;

    explicit ZRButton(QWidget *parent = nullptr);
    ~ZRButton() override;

    static ZRButton *buttonWithTitle(const QString &title, unsigned style, QObject *target, Action action);
    static ZRButton *buttonWithImage(const QImage &image, unsigned style, QObject *target, Action action);
    static ZRButton *buttonWithImage(const QImage &image, QObject *target, Action action);

    // Stores the style, sets its backgrounds (or the touch glow of the plain style), adds the action
    // for a tap and starts following the status bar.
    void updateCustomButtonData(unsigned style, QObject *target, Action action);

    static int buttonHeight();
    // The title font: bold system font of 12 points.
    static QFont titleFont();

    unsigned buttonStyle() const { return m_buttonStyle; }
    const StretchableImage &normalBackground() const { return m_normalBackground; }
    const StretchableImage &pressedBackground() const { return m_pressedBackground; }
    bool showsTouchWhenHighlighted() const { return m_showsTouchWhenHighlighted; }

    QImage image() const { return m_image; }
    // Whether the image was made stretchable (caps 10 and 15) is remembered; either way it is drawn
    // at its own size, placed by the content alignment.
    void setImage(const QImage &image, bool stretchable);
    bool isImageStretchable() const { return m_imageStretchable; }
    QMargins contentEdgeInsets() const { return m_contentEdgeInsets; }
    void setContentEdgeInsets(const QMargins &insets);
    Qt::Alignment contentHorizontalAlignment() const { return m_contentAlignment; }
    void setContentHorizontalAlignment(Qt::Alignment alignment);

    // A press held this long sends the long-press action and no tap.
    void setLongPressAction(QObject *target, Action action);
    bool hasLongPressAction() const { return bool(m_longPressAction); }
    static constexpr int LongPressMilliseconds = 500;

    bool followsStatusBarOrientation() const { return m_following; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void statusBarOrientationChanged();
    void stopFollowing();
    void longPressRecognized();
    QRect contentRect() const;

    unsigned m_buttonStyle = ZRButtonStyleRegular;
    StretchableImage m_normalBackground;
    StretchableImage m_pressedBackground;
    bool m_showsTouchWhenHighlighted = false;
    QImage m_image;
    bool m_imageStretchable = false;
    QMargins m_contentEdgeInsets;
    Qt::Alignment m_contentAlignment = Qt::AlignHCenter;
    bool m_following = false;
    bool m_hadParent = false;
    QMetaObject::Connection m_orientationConnection;
    QTimer m_longPressTimer;
    QPointer<QObject> m_longPressTarget;
    bool m_longPressHasTarget = false;
    Action m_longPressAction;
    bool m_longPressFired = false;
};
