/*
 * Paints and drives a button by hand: a background from the style's images, then the image, then
 * the title, and a glow while pressed if a style without a background was set.
 * updateCustomButtonData loads the look, connects the click action and starts following the status
 * bar's orientation, which sets the height until the button is taken out of its parent. A press
 * also starts the long-press timer if there is an action for it; once that fires, the release is
 * swallowed and no click follows.
 */
#include "ZRButton.h"

#include <cmath>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include "Foundation/Bundle.h"
#include "UI/Device.h"

ZRButton::ZRButton(QWidget *parent) : QAbstractButton(parent)
{
    // Tab reaches it; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // changeEvent compares against this to tell a removal from a first insertion.
    m_hadParent = parent != nullptr;
    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(LongPressMilliseconds);
    connect(&m_longPressTimer, &QTimer::timeout, this, &ZRButton::longPressRecognized);
}

ZRButton::~ZRButton()
{
    stopFollowing();
}

int ZRButton::buttonHeight()
{
    const Device &device = Device::currentDevice();
    // Only a device that is not a pad, with its status bar in landscape, gets the lower 25; a pad
    // has 31 either way.
    return !device.isPad() && device.isStatusBarLandscape() ? 25 : 31;
}

QFont ZRButton::titleFont()
{
    QFont font;
    font.setBold(true);
    font.setPixelSize(12);
    return font;
}

ZRButton *ZRButton::buttonWithTitle(const QString &title, unsigned style, QObject *target, Action action)
{
    auto *button = new ZRButton;
    button->updateCustomButtonData(style, target, std::move(action));
    button->setText(title);
    button->setFont(titleFont());
    button->setContentEdgeInsets(QMargins(8, 0, 8, 0));
    button->setContentHorizontalAlignment(ZRButtonLook::isBackStyle(style) ? Qt::AlignRight : Qt::AlignHCenter);
    // Rounded up so the title is not cut: a width of 61.2 counts as 62 and gives a button 82 wide,
    // of which the insets take 16 and leave 66 for the text.
    const int textWidth = title.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(title)));
    button->setGeometry(0, 0, textWidth + 20, buttonHeight());
    return button;
}

ZRButton *ZRButton::buttonWithImage(const QImage &image, unsigned style, QObject *target, Action action)
{
    auto *button = new ZRButton;
    const int imageWidth = image.isNull() ? 0 : int(std::ceil(image.deviceIndependentSize().width()));
    button->setGeometry(0, 0, imageWidth + 20, buttonHeight());
    button->setImage(image, true);
    button->updateCustomButtonData(style, target, std::move(action));
    return button;
}

ZRButton *ZRButton::buttonWithImage(const QImage &image, QObject *target, Action action)
{
    return buttonWithImage(image, ZRButtonStyleRegular, target, std::move(action));
}

// May be called again to change the look. A call with an action adds a connection and keeps the
// earlier ones, so pass an empty action when only the style changes.
void ZRButton::updateCustomButtonData(unsigned style, QObject *target, Action action)
{
    m_buttonStyle = style;
    const ZRButtonLook look = ZRButtonLook::forStyle(style);
    if (look.hasBackground()) {
        m_normalBackground = StretchableImage(Bundle::imageNamed(look.normalImage), look.leftCapWidth, 0);
        m_pressedBackground = StretchableImage(Bundle::imageNamed(look.pressedImage), look.leftCapWidth, 0);
    } else {
        m_showsTouchWhenHighlighted = true;
    }
    if (action) {
        // The target is the connection's context, so Qt drops the connection when the target is
        // destroyed; without a target the button itself stands in.
        QObject *context = target ? target : this;
        connect(this, &QAbstractButton::clicked, context, [action] { action(); });
    }
    // The flag keeps a second call from connecting twice, which would run the handler twice for
    // each turn.
    if (!m_following) {
        m_following = true;
        m_orientationConnection = connect(&Device::currentDevice(), &Device::statusBarOrientationChanged, this,
                                          &ZRButton::statusBarOrientationChanged);
    }
    update();
}

void ZRButton::setImage(const QImage &image, bool stretchable)
{
    m_image = image;
    m_imageStretchable = stretchable;
    update();
}

void ZRButton::setContentEdgeInsets(const QMargins &insets)
{
    m_contentEdgeInsets = insets;
    update();
}

void ZRButton::setContentHorizontalAlignment(Qt::Alignment alignment)
{
    m_contentAlignment = alignment;
    update();
}

void ZRButton::setLongPressAction(QObject *target, Action action)
{
    m_longPressTarget = target;
    // Records whether a target was given at all: longPressRecognized runs an action without one,
    // but otherwise needs m_longPressTarget to be non-null.
    m_longPressHasTarget = target != nullptr;
    m_longPressAction = std::move(action);
}

QSize ZRButton::sizeHint() const
{
    // The geometry set by the factories is the preferred size, so a layout that asks gets the
    // current one.
    return size();
}

void ZRButton::statusBarOrientationChanged()
{
    // Only the height changes, for example from 31 to 25; place and width stay.
    setGeometry(x(), y(), width(), buttonHeight());
    update();
}

void ZRButton::stopFollowing()
{
    if (m_following)
        disconnect(m_orientationConnection);
    // With the flag cleared, a later updateCustomButtonData can start following again.
    m_following = false;
}

void ZRButton::changeEvent(QEvent *event)
{
    // Taken out of its parent: it no longer follows the status bar, even when it is put back.
    if (event->type() == QEvent::ParentChange) {
        // Only a step from some parent to none counts. A new button put into its first parent has
        // m_hadParent false and goes on following.
        if (m_hadParent && !parentWidget())
            stopFollowing();
        // Updated after the comparison, which needs the state from before this change.
        m_hadParent = parentWidget() != nullptr;
    }
    QAbstractButton::changeEvent(event);
}

void ZRButton::mousePressEvent(QMouseEvent *event)
{
    // Cleared on each press, so that an earlier long press cannot swallow this press's release.
    m_longPressFired = false;
    // The timer fires from the event loop, so the base class below has already set the down state
    // that longPressRecognized checks.
    if (m_longPressAction && event->button() == Qt::LeftButton)
        m_longPressTimer.start();
    QAbstractButton::mousePressEvent(event);
}

void ZRButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A release before the interval is up is an ordinary tap, so the pending long press is
    // dropped.
    m_longPressTimer.stop();
    if (m_longPressFired) {
        // The long press took the touch: no tap follows.
        m_longPressFired = false;
        // The base class is skipped here, so the down state must be cleared by hand; setDown emits
        // no click.
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void ZRButton::longPressRecognized()
{
    // The base class clears the down state when the pointer is dragged off the button, and the
    // long press then does not count.
    if (!isDown())
        return;
    // Set before the action runs, so that a release handled while the action is still running is
    // swallowed too.
    m_longPressFired = true;
    if (m_longPressAction && (!m_longPressHasTarget || m_longPressTarget))
        m_longPressAction();
}

QRect ZRButton::contentRect() const
{
    return rect().marginsRemoved(m_contentEdgeInsets);
}

void ZRButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool pressed = isDown();
    // A style without a pressed image keeps its normal background while pressed.
    const StretchableImage &background = pressed && !m_pressedBackground.isNull() ? m_pressedBackground
                                                                                  : m_normalBackground;
    background.draw(painter, rect());
    // Set after the background is drawn, so a disabled button dims its image and title but not its
    // background.
    if (!isEnabled())
        painter.setOpacity(0.5);

    const QRect content = contentRect();
    if (!m_image.isNull()) {
        const QSizeF size = m_image.deviceIndependentSize();
        QRectF target(QPointF(0, 0), size);
        // QRect::right() is one less than the true edge: content from 8 with width 40 has right()
        // 47, while its edge lies at 48.
        if (m_contentAlignment & Qt::AlignRight)
            target.moveRight(content.right() + 1);
        else if (m_contentAlignment & Qt::AlignLeft)
            target.moveLeft(content.left());
        else
            target.moveLeft(content.left() + (content.width() - size.width()) / 2.0);
        // Half pixels are kept: an image 20 high in content 31 high starts 5.5 below the top.
        target.moveTop(content.top() + (content.height() - size.height()) / 2.0);
        painter.drawImage(target, m_image);
    }
    if (!text().isEmpty()) {
        const QString shown = painter.fontMetrics().elidedText(text(), Qt::ElideRight, content.width());
        const int flags = int(m_contentAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
        painter.setFont(font());
        painter.setPen(QColor(0, 0, 0, 200));
        // A dark copy one pixel higher, drawn first, leaves a thin shadow along the top of the
        // white title.
        painter.drawText(content.translated(0, -1), flags, shown);
        painter.setPen(Qt::white);
        painter.drawText(content, flags, shown);
    }
    if (pressed && m_showsTouchWhenHighlighted) {
        const QPointF centre = QRectF(rect()).center();
        // The gradient reaches full transparency at radius 20, the same as the circle's, so the
        // glow ends without a visible rim.
        QRadialGradient glow(centre, 20);
        glow.setColorAt(0, QColor(255, 255, 255, 200));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, 20, 20);
    }
}
