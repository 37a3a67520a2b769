/*
 * Checks that the cell shows one label at a time, with the spinner and selectability that go with
 * it, and no label when newly made. Each data row names a look and what must then be visible. The
 * test puts a used cell into that look, or takes an untouched one, and compares both kinds in the
 * same way.
 */
#include <QLabel>
#include <QTest>

#include "Interface/LoadMoreTableViewCell.h"
#include "UI/ActivityIndicatorView.h"

class tst_LoadMoreTableViewCell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsOneOfThreeLooks_data();
    void showsOneOfThreeLooks();
};

void tst_LoadMoreTableViewCell::showsOneOfThreeLooks_data()
{
    QTest::addColumn<QString>("look");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("spinner");
    QTest::addColumn<bool>("selectable");

    // An empty look selects the untouched cell, and an empty label name matches none of the three,
    // so all must be hidden.
    QTest::newRow("as made") << QString() << QString() << false << true;
    QTest::newRow("load more") << "loadMore" << "loadMoreButtonText" << false << true;
    QTest::newRow("loading more") << "loadingMore" << "loadingMoreText" << true << false;
    QTest::newRow("loading") << "loading" << "loadingText" << true << false;
}

void tst_LoadMoreTableViewCell::showsOneOfThreeLooks()
{
    QFETCH(QString, look);
    QFETCH(QString, shown);
    QFETCH(bool, spinner);
    QFETCH(bool, selectable);

    LoadMoreTableViewCell cell;
    cell.resize(320, 90);
    // Each look follows another one, as the data source and the screens switch them.
    cell.showLoading();
    // The used cell now stands at "load more", so that row asks for the same look twice while the
    // loading rows switch away from it.
    cell.showLoadMore();
    LoadMoreTableViewCell fresh;
    LoadMoreTableViewCell &target = look.isEmpty() ? fresh : cell;
    if (look == QLatin1String("loadMore"))
        cell.showLoadMore();
    else if (look == QLatin1String("loadingMore"))
        cell.showLoadingMore();
    else if (look == QLatin1String("loading"))
        cell.showLoading();

    const QList<std::pair<QString, QLabel *>> labels{{QStringLiteral("loadingText"), target.loadingText()},
                                                     {QStringLiteral("loadingMoreText"), target.loadingMoreText()},
                                                     {QStringLiteral("loadMoreButtonText"), target.loadMoreButtonText()}};
    // isVisibleTo() asks whether the label would show if the cell did. The cell is never shown
    // here, so isVisible() would be false for every label.
    for (const auto &[name, label] : labels)
        QCOMPARE(label->isVisibleTo(&target), name == shown);
    QCOMPARE(target.loadingIndicator()->isVisibleTo(&target), spinner);
    QCOMPARE(target.loadingIndicator()->isAnimating(), spinner);
    QCOMPARE(target.selectionStyle() != TableViewCell::SelectionStyleNone, selectable);
    QCOMPARE(target.accessoryType(), TableViewCell::AccessoryNone);
}

QTEST_MAIN(tst_LoadMoreTableViewCell)
#include "tst_LoadMoreTableViewCell.moc"
