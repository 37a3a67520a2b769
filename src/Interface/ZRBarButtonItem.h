#pragma once

#include <QImage>
#include <QPointer>

#include "UI/ActivityIndicatorView.h"
#include "UI/BarButtonItem.h"
#include "ZRButton.h"

// A bar item whose custom view is a ZRButton; image items can show a spinner in place of their
// image while busy, and can send a long-press action.
class ZRBarButtonItem : public BarButtonItem {
    Q_OBJECT

public:
    using Action = std::function<void()>;

    explicit ZRBarButtonItem(QObject *parent = nullptr);
    ~ZRBarButtonItem() override;

    static ZRBarButtonItem *barItemWithTitle(const QString &title, unsigned style, QObject *target, Action action);
    static ZRBarButtonItem *backBarItemWithTitle(const QString &title, unsigned style, QObject *target, Action action);
    // Style ZRButtonStyleBack.
    static ZRBarButtonItem *backBarItemWithTitle(const QString &title, QObject *target, Action action);
    static ZRBarButtonItem *barItemWithImage(const QImage &image, unsigned style, QObject *target, Action action,
                                             Action longPressAction);
    static ZRBarButtonItem *barItemWithImage(const QImage &image, unsigned style, QObject *target, Action action);
    // Style ZRButtonStyleRegular.
    static ZRBarButtonItem *barItemWithImage(const QImage &image, QObject *target, Action action);

    ZRButton *button() const { return qobject_cast<ZRButton *>(customView()); }

    // Busy: a spinner in place of the image and the item disabled; idle: the image back and enabled.
    void enableActivityView(bool enable);
    ActivityIndicatorView *activityView() const { return m_activityView; }
    QImage defaultImage() const { return m_defaultImage; }
    void setDefaultImage(const QImage &image) { m_defaultImage = image; }

private:
    static ZRBarButtonItem *itemWithButton(ZRButton *button, QObject *target, Action action);

    QPointer<ActivityIndicatorView> m_activityView;
    QImage m_defaultImage;
};
