#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class ActivityIndicatorView;
class QGraphicsOpacityEffect;
class QLabel;

// The status HUD's box: a dark rounded box of 156 by 124, centred across and a third down, over a
// dimmed backdrop, with a spinner and either a one-line status or a multi-line description. A
// single tap anywhere on it (text and spinner included) asks for hiding (hideRequested) once
// mayHide allows it; a double tap does not.
class SPTwitterStatusActivityIndicatorView : public QWidget {
    Q_OBJECT

public:
    static constexpr int BoxWidth = 156;
    static constexpr int BoxHeight = 124;
    static constexpr int AnimationMilliseconds = 350;

    explicit SPTwitterStatusActivityIndicatorView(const QRect &frame, QWidget *parent = nullptr);
    SPTwitterStatusActivityIndicatorView(const QRect &frame, const QString &statusText, QWidget *parent = nullptr);

    bool isVisible() const { return m_isVisible; }
    bool mayHide() const { return m_mayHide; }
    void setMayHide(bool mayHide) { m_mayHide = mayHide; }

    QLabel *statusLabel() const { return m_statusLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    ActivityIndicatorView *activityIndicatorView() const { return m_activityIndicatorView; }

    QString statusText() const;
    void setStatusText(const QString &text);
    QString descriptionText() const;
    void setDescriptionText(const QString &text);
    bool isAnimating() const;
    void setAnimating(bool animating);
    void startAnimating() { setAnimating(true); }
    void stopAnimating() { setAnimating(false); }

    // Fades and shrinks in; the label with text is shown (the description before the status).
    void show();
    // Grows a little and fades out; mayHide is cleared at once.
    void hide();

    QRect boxRect() const;

    // The opacity of the layer the box lives in; it multiplies the box's own, so that one effect
    // draws both (graphics effects must not nest).
    void setLayerOpacity(qreal opacity);
    // What the box is drawn with: its own opacity times the layer's.
    qreal effectiveOpacity() const;

Q_SIGNALS:
    void hideRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutSubviews();
    void fitDescriptionFont();
    void animate(qreal fromOpacity, qreal toOpacity, qreal fromScale, qreal toScale, bool hiding);
    void applyOpacity();

    bool m_isVisible = false;
    bool m_touch = false;
    bool m_mayHide = false;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    ActivityIndicatorView *m_activityIndicatorView = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QPointer<QVariantAnimation> m_animation;
    qreal m_scale = 1;
    qreal m_ownOpacity = 1;
    qreal m_layerOpacity = 1;
};
