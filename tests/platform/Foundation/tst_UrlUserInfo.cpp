#include <QtTest>

#include "Foundation/UrlUserInfo.h"

class tst_UrlUserInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");

        const QString bare = QStringLiteral("http://cam.example.org:8080/snap.jpg?size=2");
        QTest::newRow("none") << bare << bare << QString() << QString();
        QTest::newRow("name and password") << "http://anna:s3cret@cam.example.org:8080/snap.jpg?size=2" << bare
                                           << "anna" << "s3cret";
        QTest::newRow("name only") << "http://anna@cam.example.org:8080/snap.jpg?size=2" << bare << "anna" << "";
        QTest::newRow("empty password") << "http://anna:@cam.example.org:8080/snap.jpg?size=2" << bare << "anna"
                                        << "";
        QTest::newRow("escapes are decoded") << "http://an%20na:pa%23ss@cam.example.org:8080/snap.jpg?size=2"
                                             << bare << "an na" << "pa#ss";
        for (const char *password : {"pa#ss", "pa/ss", "pa?ss", "pa ss", "pa\"ss", "pa<s>s", "p@ss", "p:ss"}) {
            QTest::addRow("password %s", password)
                << QStringLiteral("http://anna:%1@cam.example.org:8080/snap.jpg?size=2").arg(QLatin1String(password))
                << bare << "anna" << QString::fromLatin1(password);
        }
        // The password begins with what ends an authority, or with digits that look like a port.
        const QString image = QStringLiteral("http://cam.example/img.jpg");
        for (const char *password : {"/secret", "?secret", "#secret", "1234/abcd", "99#x", "99?x", "1234/"}) {
            QTest::addRow("password %s", password)
                << QStringLiteral("http://admin:%1@cam.example/img.jpg").arg(QLatin1String(password)) << image
                << "admin" << QString::fromLatin1(password);
        }
        QTest::newRow("domain user, slash in the password") << "http://CORP\\viewer:pa/ss@cam.example/img.jpg" << image
                                                            << "CORP\\viewer" << "pa/ss";
        // A host with a port, then an "@" in the path: no login.
        QTest::newRow("at sign after a port") << "http://cam:8080/a@b.jpg" << "http://cam:8080/a@b.jpg" << QString()
                                              << QString();
        QTest::newRow("at sign after a dotted host and port")
            << "http://cam.example.org:8080/users/me@example.com/img.jpg"
            << "http://cam.example.org:8080/users/me@example.com/img.jpg" << QString() << QString();
        QTest::newRow("bare name, empty port") << "http://cam:/img.jpg" << "http://cam:/img.jpg" << QString()
                                               << QString();
        QTest::newRow("no path") << "rtsp://u:p#w@10.0.0.9:554" << "rtsp://10.0.0.9:554" << "u" << "p#w";
        QTest::newRow("IPv6 host") << "http://u:p/w@[::1]:81/x" << "http://[::1]:81/x" << "u" << "p/w";
        QTest::newRow("at sign in the path") << "http://cam.example.org/a@b.jpg"
                                             << "http://cam.example.org/a@b.jpg" << QString() << QString();
        QTest::newRow("at sign in the query") << "http://cam.example.org?mail=a@b.example"
                                              << "http://cam.example.org?mail=a@b.example" << QString() << QString();
        QTest::newRow("no scheme") << "anna:pw@cam.example.org/x" << "anna:pw@cam.example.org/x" << QString()
                                   << QString();
        QTest::newRow("empty") << "" << "" << QString() << QString();
    }

    void split()
    {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(QString, password);
        const UrlUserInfo::Parts parts = UrlUserInfo::split(typed);
        QCOMPARE(parts.address, address);
        QCOMPARE(parts.found, typed != address);
        QCOMPARE(parts.user, user);
        QCOMPARE(parts.password, password);
        QCOMPARE(UrlUserInfo::stripped(typed), address);
        if (parts.found)
            QCOMPARE(UrlUserInfo::redacted(typed), QString(address).insert(address.indexOf(u"://") + 3, u"***@"));
        else
            QCOMPARE(UrlUserInfo::redacted(typed), typed);
    }

    // Links carry addresses in their values, plain or escaped once or twice.
    void redactedLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain inside") << "dederu://?id=http://u:pw@h/" << "dederu://?id=http://***@h/";
        QTest::newRow("escaped once") << "dederu://?url=http%3A%2F%2Fu%3Apw%40h%2Fa.jpg" << "dederu://?url=http://***@h/a.jpg";
        QTest::newRow("escaped twice") << "dederu://?url=http%253A%252F%252Fu%253Apw%2540h" << "dederu://?url=http://***@h";
        QTest::newRow("the link's own") << "https://u:pw@h/?place=Paris" << "https://***@h/?place=Paris";
        QTest::newRow("no login, escaped") << "dederu://?url=http%3A%2F%2Fh%2Fa.jpg" << "dederu://?url=http%3A%2F%2Fh%2Fa.jpg";
        QTest::newRow("no address") << "dederu://?place=Z%C3%BCrich" << "dederu://?place=Z%C3%BCrich";
    }
    void redactedLink()
    {
        QFETCH(QString, link);
        QFETCH(QString, shown);
        QCOMPARE(UrlUserInfo::redactedLink(link), shown);
        QVERIFY(!UrlUserInfo::redactedLink(link).contains(QLatin1String("pw")));
    }
};

QTEST_GUILESS_MAIN(tst_UrlUserInfo)
#include "tst_UrlUserInfo.moc"
