#include <QObject>
#include <QString>
#include <QTest>

#include "App/ScreenMessages.h"

// A screen built elsewhere: it declares some messages and not others.
class MessagedScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool editing MEMBER m_editing)

public:
    Q_INVOKABLE void reloadList() { ++reloads; }
    Q_INVOKABLE void searchString(const QString &text) { searched.append(text); }
    Q_INVOKABLE bool isRefreshAction() const { return refreshing; }
    // Takes a number, so a message with a text or none at all must not reach it.
    Q_INVOKABLE void manualAddURL(int row) { rows.append(row); }

    int reloads = 0;
    QStringList searched;
    QList<int> rows;
    bool refreshing = false;
    bool m_editing = false;
};

class tst_ScreenMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersOnlyWhatTheScreenDeclaresWithoutArguments()
    {
        MessagedScreen screen;
        QVERIFY(ScreenMessages::answers(&screen, "reloadList"));
        QVERIFY(ScreenMessages::answers(&screen, "isRefreshAction"));
        QVERIFY(!ScreenMessages::answers(&screen, "searchString"));
        QVERIFY(!ScreenMessages::answers(&screen, "refreshNearby"));
        QVERIFY(!ScreenMessages::answers(nullptr, "reloadList"));
    }

    void sendReachesADeclaredMethodAndDropsTheRest()
    {
        MessagedScreen screen;
        ScreenMessages::send(&screen, "reloadList", Qt::DirectConnection);
        QCOMPARE(screen.reloads, 1);

        ScreenMessages::send(&screen, "reloadList", Qt::QueuedConnection);
        QCOMPARE(screen.reloads, 1);
        QTRY_COMPARE(screen.reloads, 2);

        ScreenMessages::send(&screen, "refreshNearby", Qt::DirectConnection);
        ScreenMessages::send(&screen, "manualAddURL", Qt::DirectConnection);
        ScreenMessages::send(nullptr, "reloadList", Qt::DirectConnection);
        QCOMPARE(screen.reloads, 2);
        QVERIFY(screen.rows.isEmpty());
    }

    void sendTextReachesOnlyAMethodTakingAText()
    {
        MessagedScreen screen;
        ScreenMessages::sendText(&screen, "searchString", QStringLiteral("Zermatt"));
        QCOMPARE(screen.searched, QStringList{QStringLiteral("Zermatt")});

        ScreenMessages::sendText(&screen, "manualAddURL", QStringLiteral("http://127.0.0.1/cam.jpg"));
        ScreenMessages::sendText(&screen, "reloadList", QStringLiteral("x"));
        ScreenMessages::sendText(nullptr, "searchString", QStringLiteral("x"));
        QVERIFY(screen.rows.isEmpty());
        QCOMPARE(screen.reloads, 0);
        QCOMPARE(screen.searched.size(), 1);
    }

    void askTakesTheMethodThenAPropertyAndElseNo_data()
    {
        QTest::addColumn<QByteArray>("question");
        QTest::addColumn<bool>("refreshing");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("answer");
        QTest::newRow("method says yes") << QByteArray("isRefreshAction") << true << false << true;
        QTest::newRow("method says no") << QByteArray("isRefreshAction") << false << true << false;
        QTest::newRow("property says yes") << QByteArray("editing") << false << true << true;
        QTest::newRow("property says no") << QByteArray("editing") << true << false << false;
        QTest::newRow("neither") << QByteArray("isLoading") << true << true << false;
    }

    void askTakesTheMethodThenAPropertyAndElseNo()
    {
        QFETCH(QByteArray, question);
        QFETCH(bool, refreshing);
        QFETCH(bool, editing);
        QFETCH(bool, answer);
        MessagedScreen screen;
        screen.refreshing = refreshing;
        screen.m_editing = editing;
        QCOMPARE(ScreenMessages::ask(&screen, question.constData()), answer);
        QVERIFY(!ScreenMessages::ask(nullptr, question.constData()));
    }
};

QTEST_MAIN(tst_ScreenMessages)
#include "tst_ScreenMessages.moc"
