#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "UI/ActionSheet.h"
#include "UI/AlertView.h"
#include "UI/Window.h"

class TestAlertView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Device::currentDevice().reset(); }

    void alertIndices_data()
    {
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("cancelIndex");
        QTest::addColumn<int>("firstOther");
        QTest::newRow("cancel and others") << "Cancel" << QStringList{"Save", "Delete"}
                                           << QStringList{"Cancel", "Save", "Delete"} << 0 << 1;
        QTest::newRow("others only") << QString() << QStringList{"OK"} << QStringList{"OK"} << -1 << 0;
        QTest::newRow("cancel only") << "Close" << QStringList{} << QStringList{"Close"} << 0 << -1;
    }

    void alertIndices()
    {
        QFETCH(QString, cancel);
        QFETCH(QStringList, others);
        QFETCH(QStringList, titles);
        QFETCH(int, cancelIndex);
        QFETCH(int, firstOther);
        AlertView alert(QStringLiteral("Title"), QStringLiteral("Message"), cancel, others);
        QCOMPARE(alert.numberOfButtons(), titles.size());
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(alert.buttonTitleAtIndex(i), titles.at(i));
        QCOMPARE(alert.cancelButtonIndex(), cancelIndex);
        QCOMPARE(alert.firstOtherButtonIndex(), firstOther);
    }

    void clickReportsTheIndexThenGoesAway()
    {
        Window window;
        window.show();
        QPointer<AlertView> alert = new AlertView(QStringLiteral("Delete all?"), QStringLiteral("This cannot be undone."),
                                                  QStringLiteral("Cancel"), {QStringLiteral("Delete")});
        QSignalSpy clicked(alert.data(), &AlertView::clickedButtonAtIndex);
        QSignalSpy dismissed(alert.data(), &AlertView::didDismissWithButtonIndex);
        QVERIFY(AlertView::visibleAlertViews().isEmpty());
        alert->show();
        QCOMPARE(AlertView::visibleAlertViews(), QList<AlertView *>{alert.data()});
        QWidget *panel = alert->panelWidget();
        QCOMPARE(panel->parentWidget(), &window);
        QCOMPARE(panel->geometry(), window.rect());
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("AlertTitle"))->text(), QStringLiteral("Delete all?"));

        // A tap on the button widget with index 1.
        auto *button = panel->findChild<QPushButton *>(QStringLiteral("PanelButton1"));
        QCOMPARE(button->text(), QStringLiteral("Delete"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 1);
        QCOMPARE(dismissed.at(0).at(0).toInt(), 1);
        QVERIFY(AlertView::visibleAlertViews().isEmpty());
        // Without a parent the alert deletes itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alert.isNull());
    }

    // Titles and messages may carry outside text: markup in them is shown, never rendered.
    void markupIsShownAsText()
    {
        Window window;
        window.show();
        AlertView alert(QStringLiteral("<b>x</b>"), QStringLiteral("<img src=\"http://127.0.0.1:1/t.png\">"),
                        QStringLiteral("OK"), {}, this);
        alert.show();
        for (const QString &name : {QStringLiteral("AlertTitle"), QStringLiteral("AlertMessage")}) {
            const auto *label = alert.panelWidget()->findChild<QLabel *>(name);
            QVERIFY(label);
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(alert.panelWidget()->findChild<QLabel *>(QStringLiteral("AlertTitle"))->text(), QStringLiteral("<b>x</b>"));
        alert.dismissWithClickedButtonIndex(0, false);
    }

    // A message of many wrapped lines gets the height it needs, as long as the window has it.
    void longMessageIsNotCut()
    {
        Window window;
        window.resize(320, 480);
        window.show();
        QStringList lines;
        for (int i = 0; i < 10; ++i)
            lines.append(QStringLiteral("Line %1 of a message long enough to wrap in the box").arg(i));
        AlertView alert(QStringLiteral("Title"), lines.join(QLatin1Char('\n')), QStringLiteral("No"),
                        {QStringLiteral("Yes")}, this);
        alert.show();
        const auto *label = alert.panelWidget()->findChild<QLabel *>(QStringLiteral("AlertMessage"));
        QVERIFY(label->heightForWidth(label->width()) > 10 * label->fontMetrics().height());
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        alert.dismissWithClickedButtonIndex(0, false);
    }

    void clicksOutsideTheShowAreIgnored()
    {
        Window window;
        AlertView alert(QStringLiteral("T"), QString(), QStringLiteral("OK"), {}, this);
        QSignalSpy clicked(&alert, &AlertView::clickedButtonAtIndex);
        alert.clickButtonAtIndex(0); // not shown yet
        alert.show();
        alert.clickButtonAtIndex(5);
        alert.clickButtonAtIndex(-1);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(alert.isVisible());
        alert.dismissWithClickedButtonIndex(0, false);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(!alert.isVisible());
    }

    void textInputAlertOffersItsField()
    {
        Window window;
        AlertView alert(QStringLiteral("Name"), QString(), QStringLiteral("Cancel"), {QStringLiteral("Save")}, this);
        alert.setAlertViewStyle(AlertView::Style::PlainTextInput);
        QVERIFY(!alert.textField());
        alert.show();
        QVERIFY(alert.textField());
        QTest::keyClicks(alert.textField(), QStringLiteral("Alps"));
        QString typed;
        connect(&alert, &AlertView::clickedButtonAtIndex, this, [&] { typed = alert.textField()->text(); });
        alert.clickButtonAtIndex(1);
        QCOMPARE(typed, QStringLiteral("Alps"));
    }

    void actionSheetIndices()
    {
        Window window;
        ActionSheet sheet(QStringLiteral("Share"), QStringLiteral("Cancel"), QStringLiteral("Remove"),
                          {QStringLiteral("Mail"), QStringLiteral("Copy")}, this);
        QCOMPARE(sheet.destructiveButtonIndex(), 0);
        QCOMPARE(sheet.firstOtherButtonIndex(), 1);
        QCOMPARE(sheet.cancelButtonIndex(), 3);
        QCOMPARE(sheet.buttonTitleAtIndex(2), QStringLiteral("Copy"));

        QSignalSpy clicked(&sheet, &ActionSheet::clickedButtonAtIndex);
        sheet.showInView(&window);
        QCOMPARE(ActionSheet::visibleActionSheets(), QList<ActionSheet *>{&sheet});
        QVERIFY(AlertView::visibleAlertViews().isEmpty());
        QWidget *box = sheet.panelWidget()->findChild<QWidget *>(QStringLiteral("ActionSheetBox"));
        QCOMPARE(box->geometry().bottom(), window.height() - 1);
        sheet.clickButtonAtIndex(3);
        QCOMPARE(clicked.at(0).at(0).toInt(), 3);
        QVERIFY(ActionSheet::visibleActionSheets().isEmpty());
    }
};

QTEST_MAIN(TestAlertView)
#include "tst_AlertView.moc"
