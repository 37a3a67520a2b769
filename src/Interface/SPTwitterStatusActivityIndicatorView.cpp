/*
 * Dims its whole frame and draws a rounded box with a spinner and either a status or a description
 * text. show and hide record the wanted state in m_isVisible, switch the spinner and start
 * animate, which fades the widget through a graphics effect while paintEvent scales the box. The
 * opacity in use is the fade's own value times the layer opacity set separately. The mouse
 * handlers turn a single tap into hideRequested after the double-click time; the view itself does
 * not hide on a tap.
 */
#include "SPTwitterStatusActivityIndicatorView.h"

#include <cmath>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Foundation/DelayedCall.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Animator.h"

namespace {
// A tap hides only when no second tap follows within the double-click time.
const QString TapWait = QStringLiteral("tapWait");
} // namespace

SPTwitterStatusActivityIndicatorView::SPTwitterStatusActivityIndicatorView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    m_activityIndicatorView = new ActivityIndicatorView(ActivityIndicatorView::Style::WhiteLarge, this);
    m_activityIndicatorView->setHidesWhenStopped(false);
    m_activityIndicatorView->show();

    m_statusLabel = new QLabel(this);
    m_statusLabel->setTextFormat(Qt::PlainText);
    QFont statusFont;
    statusFont.setBold(true);
    statusFont.setPixelSize(14);
    m_statusLabel->setFont(statusFont);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    m_descriptionLabel = new QLabel(this);
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel->setAlignment(Qt::AlignCenter);
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    fitDescriptionFont();
    // A tap on the text or the spinner is a tap on the box.
    for (QWidget *child : {static_cast<QWidget *>(m_statusLabel), static_cast<QWidget *>(m_descriptionLabel),
                           static_cast<QWidget *>(m_activityIndicatorView)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    // An effect on the widget covers its children as well, so labels and spinner fade together
    // with the box.
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1);
    setGraphicsEffect(m_opacity);
    layoutSubviews();
}

SPTwitterStatusActivityIndicatorView::SPTwitterStatusActivityIndicatorView(const QRect &frame,
                                                                           const QString &statusText,
                                                                           QWidget *parent)
    : SPTwitterStatusActivityIndicatorView(frame, parent)
{
    setStatusText(statusText);
}

QString SPTwitterStatusActivityIndicatorView::statusText() const
{
    return m_statusLabel->text();
}

void SPTwitterStatusActivityIndicatorView::setStatusText(const QString &text)
{
    m_statusLabel->setText(text);
}

QString SPTwitterStatusActivityIndicatorView::descriptionText() const
{
    return m_descriptionLabel->text();
}

void SPTwitterStatusActivityIndicatorView::setDescriptionText(const QString &text)
{
    m_descriptionLabel->setText(text);
    // The font size depends on the text, so it has to be found again for each new one.
    fitDescriptionFont();
}

bool SPTwitterStatusActivityIndicatorView::isAnimating() const
{
    return m_activityIndicatorView->isAnimating();
}

void SPTwitterStatusActivityIndicatorView::setAnimating(bool animating)
{
    if (animating == isAnimating())
        return;
    if (animating)
        m_activityIndicatorView->startAnimating();
    else
        m_activityIndicatorView->stopAnimating();
}

void SPTwitterStatusActivityIndicatorView::show()
{
    // Both labels start at the same point in the box, so just one may show, and the description
    // goes first. The choice is made here, so set the texts before calling show.
    const bool hasDescription = !m_descriptionLabel->text().isEmpty();
    m_descriptionLabel->setVisible(hasDescription);
    m_statusLabel->setVisible(!hasDescription);
    m_isVisible = true;
    QWidget::show();
    startAnimating();
    // Fades in while the box shrinks from double to normal size.
    animate(0, 1, 2, 1, false);
}

void SPTwitterStatusActivityIndicatorView::hide()
{
    // Must be false before the animation ends, because its completion hides the widget only then.
    // Until that moment the widget stays up and fades.
    m_isVisible = false;
    m_mayHide = false;
    stopAnimating();
    animate(1, 0, 1, 1.175, true);
}

void SPTwitterStatusActivityIndicatorView::animate(qreal fromOpacity, qreal toOpacity, qreal fromScale,
                                                   qreal toScale, bool hiding)
{
    // Two running animations would both write opacity and scale.
    if (m_animation)
        m_animation->stop();
    // The start and end values are captured by copy because the animation goes on after this
    // method returns. Halfway through hiding, t = 0.5 gives opacity 0.5 and scale 1.0875.
    const auto step = [=, this](qreal t) {
        m_ownOpacity = fromOpacity + (toOpacity - fromOpacity) * t;
        applyOpacity();
        m_scale = fromScale + (toScale - fromScale) * t;
        update();
    };
    // Sets the start values at once, so the box is not painted with the old ones before the first
    // tick.
    step(0);
    Animator::Completion ended;
    if (hiding) {
        ended = [this] {
            // A show that started since then keeps the box.
            if (m_isVisible)
                return;
            // Qualified because this class's own hide would start another animation. The scale and
            // opacity then go back to their resting values.
            QWidget::hide();
            m_scale = 1;
            m_ownOpacity = 1;
            applyOpacity();
        };
    }
    m_animation = Animator::drive(this, AnimationMilliseconds / 1000.0, step, std::move(ended));
}

void SPTwitterStatusActivityIndicatorView::setLayerOpacity(qreal opacity)
{
    m_layerOpacity = opacity;
    applyOpacity();
}

qreal SPTwitterStatusActivityIndicatorView::effectiveOpacity() const
{
    // Half faded under a layer opacity of 0.5 gives 0.25; neither setter overwrites the other's
    // share.
    return m_ownOpacity * m_layerOpacity;
}

void SPTwitterStatusActivityIndicatorView::applyOpacity()
{
    m_opacity->setOpacity(effectiveOpacity());
}

QRect SPTwitterStatusActivityIndicatorView::boxRect() const
{
    // Centred across, but with one third of the spare height above the box and two thirds below.
    return {(width() - BoxWidth) / 2, (height() - BoxHeight) / 3, BoxWidth, BoxHeight};
}

void SPTwitterStatusActivityIndicatorView::layoutSubviews()
{
    const QRect box = boxRect();
    m_statusLabel->setGeometry(box.x() + 5, box.y() + 10, 146, 20);
    m_descriptionLabel->setGeometry(box.x() + 5, box.y() + 10, 146, 104);
    const QSize spinner = m_activityIndicatorView->size();
    const double middleX = box.x() + box.width() / 2.0;
    const double middleY = box.y() + box.height() / 2.0;
    m_activityIndicatorView->move(int(std::ceil(middleX - spinner.width() / 2.0)),
                                  int(std::ceil(middleY - spinner.height() / 2.0)) + 10);
}

// Up to six lines, the font shrinking from 12 to 8 points while the text does not fit the width.
void SPTwitterStatusActivityIndicatorView::fitDescriptionFont()
{
    const QString text = m_descriptionLabel->text();
    QFont font;
    for (int size = 12; size >= 8; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        // The great height lets the text wrap freely, so the result shows how many lines it needs.
        // A single word wider than 146 fails the width test instead.
        const QRect needed = metrics.boundingRect(QRect(0, 0, 146, 10000), Qt::TextWordWrap, text);
        if (needed.height() <= 6 * metrics.lineSpacing() && needed.width() <= 146)
            break;
    }
    // If no size fits, the loop ends with the font at 8 pixels and the text is set in that.
    m_descriptionLabel->setFont(font);
}

void SPTwitterStatusActivityIndicatorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void SPTwitterStatusActivityIndicatorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
    const QRectF box = boxRect();
    // Moving the box's centre to the origin and back makes it scale about its own centre. The
    // dimming is already painted and keeps its size.
    painter.translate(box.center());
    painter.scale(m_scale, m_scale);
    painter.translate(-box.center());
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    painter.fillPath(path, QColor(0, 0, 0, 178));
}

void SPTwitterStatusActivityIndicatorView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_touch = true;
    // A press while a tap is still waiting is the second of a pair: it cancels the pending
    // request, and clearing m_touch keeps its own release from starting a new one.
    if (DelayedCall::pendingCount(this, TapWait) > 0) {
        DelayedCall::cancelPreviousPerformRequests(this, TapWait);
        m_touch = false;
    }
    QWidget::mousePressEvent(event);
}

void SPTwitterStatusActivityIndicatorView::mouseMoveEvent(QMouseEvent *event)
{
    // A press that moves before its release no longer counts as a tap.
    m_touch = false;
    QWidget::mouseMoveEvent(event);
}

void SPTwitterStatusActivityIndicatorView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt reports the second press of a double click here instead of in mousePressEvent, so the
    // waiting tap has to be cancelled here too.
    DelayedCall::cancelPreviousPerformRequests(this, TapWait);
    m_touch = false;
    QWidget::mouseDoubleClickEvent(event);
}

void SPTwitterStatusActivityIndicatorView::mouseReleaseEvent(QMouseEvent *event)
{
    // The request waits for the double-click time, for example 0.4 seconds for an interval of 400,
    // under the TapWait key by which the press handlers can cancel it.
    if (m_touch && m_mayHide)
        DelayedCall::perform(
            this, QApplication::doubleClickInterval() / 1000.0, [this] { Q_EMIT hideRequested(); }, TapWait);
    m_touch = false;
    QWidget::mouseReleaseEvent(event);
}
