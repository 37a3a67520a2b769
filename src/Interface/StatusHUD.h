#pragma once

#include <QObject>
#include <QPointer>

class SPTwitterStatusActivityIndicatorWindow;

// The program-wide status HUD behind the delegate's showHUD, mayHideHUD and removeHUD: one HUD
// layer, made on first use and kept.
class StatusHUD final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusHUD)

public:
    explicit StatusHUD(QObject *parent = nullptr);
    ~StatusHUD() override;

    // Loading: the text is the status line and the spinner shows. Otherwise the text is also the
    // multi-line description and no spinner shows. A HUD already up only changes its texts. A HUD
    // that passes touches dims the screen without holding it: the person may still leave it.
    void showHUD(const QString &text, bool loading, bool passesTouches = false);
    // A single tap may now hide the HUD.
    void mayHideHUD();
    // Nothing when there is no HUD.
    void removeHUD();

    SPTwitterStatusActivityIndicatorWindow *hudView() const { return m_hudView; }

private:
    QPointer<SPTwitterStatusActivityIndicatorWindow> m_hudView;
};
