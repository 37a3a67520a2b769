#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

#include <QTest>

#include "Foundation/AllocatorArenas.h"

namespace {

// The allocator's arenas, its own main one included, as it reports them.
int arenaCount()
{
    char *text = nullptr;
    size_t size = 0;
    FILE *report = open_memstream(&text, &size);
    if (!report)
        return -1;
    malloc_info(0, report);
    std::fclose(report);
    const QByteArray xml(text, qsizetype(size));
    std::free(text);
    return int(xml.count("<heap nr="));
}

} // namespace

class tst_AllocatorArenas : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Many threads allocating at once, each still holding its block while the others take theirs:
    // left alone, the allocator would give most of them an arena of their own.
    void threadsShareAFewArenas()
    {
        QVERIFY(arenaCount() <= AllocatorArenas::kMaximum);
        AllocatorArenas::limit();

        constexpr int kThreads = 24;
        std::latch allocated(kThreads);
        std::latch done(1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                void *block = std::malloc(64 * 1024);
                allocated.count_down();
                done.wait();
                std::free(block);
            });
        }
        allocated.wait();
        const int arenas = arenaCount();
        done.count_down();
        for (std::thread &thread : threads)
            thread.join();
        QVERIFY2(arenas >= 1 && arenas <= AllocatorArenas::kMaximum, qPrintable(QString::number(arenas)));
    }
};

QTEST_GUILESS_MAIN(tst_AllocatorArenas)
#include "tst_AllocatorArenas.moc"
