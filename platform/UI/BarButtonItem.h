#pragma once

#include <functional>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QWidget;

// One button of a navigation bar or a toolbar: a title or an image drawn by the bar, or a custom
// view of the caller's, or a space. The item owns its custom view; bars only show it.
class BarButtonItem : public QObject {
    Q_OBJECT

public:
    enum class SystemItem { None, FlexibleSpace, FixedSpace };
    enum class Style { Plain = 0, Bordered = 1, Done = 2 };
    using Action = std::function<void()>;

    explicit BarButtonItem(QObject *parent = nullptr);
    BarButtonItem(const QString &title, Style style, QObject *target, Action action, QObject *parent = nullptr);
    BarButtonItem(const QImage &image, Style style, QObject *target, Action action, QObject *parent = nullptr);
    // Takes the view.
    explicit BarButtonItem(QWidget *customView, QObject *parent = nullptr);
    BarButtonItem(SystemItem systemItem, QObject *parent = nullptr);
    ~BarButtonItem() override;

    SystemItem systemItem() const { return m_systemItem; }
    bool isSpace() const { return m_systemItem != SystemItem::None; }

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    // What a screen reader says for the item (and its tooltip when it shows only an image): the
    // title unless set; set on a custom view too when it has no name of its own.
    QString accessibilityLabel() const { return m_accessibilityLabel.isEmpty() ? m_title : m_accessibilityLabel; }
    void setAccessibilityLabel(const QString &label);
    Style style() const { return m_style; }
    void setStyle(Style style);
    // Width of a fixed space; for buttons 0 means their own size.
    int width() const { return m_width; }
    void setWidth(int width);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    QWidget *customView() const { return m_customView; }
    // Takes the view; the one before is deleted.
    void setCustomView(QWidget *view);

    // An action whose target is gone is not sent.
    void setAction(QObject *target, Action action);
    QObject *target() const { return m_target; }
    bool hasAction() const { return bool(m_action); }
    // Sends the action when the item is enabled.
    void trigger();

    bool isEnabled() const { return m_enabled; }
    // Also enables or disables the custom view.
    void setEnabled(bool enabled);

    // What a bar shows for the item: the custom view, else a button drawn by the platform (made on
    // first use and owned by the item); none for spaces.
    QWidget *barWidget();

Q_SIGNALS:
    void changed();

private:
    void updatePlainButton();

    SystemItem m_systemItem = SystemItem::None;
    QString m_title;
    QImage m_image;
    QString m_accessibilityLabel;
    Style m_style = Style::Plain;
    int m_width = 0;
    int m_tag = 0;
    bool m_enabled = true;
    QPointer<QWidget> m_customView;
    QPointer<QAbstractButton> m_plainButton;
    QPointer<QObject> m_target;
    bool m_hasTarget = false;
    Action m_action;
};
