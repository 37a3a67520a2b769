#pragma once

#include "Interface/ZRViewController.h"

// A list tab whose screen is not built yet: its title and an empty page. On a phone it has the menu
// button that reveals the side menu, as every list screen has.
class EmptyListViewController final : public ZRViewController {
    Q_OBJECT

public:
    explicit EmptyListViewController(const QString &title, QObject *parent = nullptr);

    QString listTitle() const { return m_listTitle; }
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    QString m_listTitle;
};
