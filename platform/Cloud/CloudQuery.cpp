/*
 * Searches the documents folder and the folders below it for entries matching one file name, on a
 * serial worker, and delivers the sorted absolute paths on the query's own thread. The results
 * replace the former ones as a whole before the callback is called.
 */
#include "CloudQuery.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "CloudContainer.h"
#include "CloudPackage.h"
#include "Foundation/DispatchQueue.h"

CloudQuery::CloudQuery(const QString &container, const QString &fileName)
    : m_container(container), m_fileName(fileName), m_queue(std::make_unique<SerialQueue>(QStringLiteral("CloudQuery")))
{
}

CloudQuery::~CloudQuery()
{
    // The scan must not post to a query that is going.
    m_queue.reset();
}

void CloudQuery::startQuery()
{
    m_started = true;
    // The scan carries this number back with its results. After start, stop and start again, the
    // first scan returns with the older number and is dropped, although m_started is true once
    // more.
    const quint64 generation = ++m_generation;
    const QString documents = CloudContainer::documentsFolder(m_container);
    const QString name = m_fileName;
    m_queue->async([this, documents, name, generation] {
        QStringList found;
        // A Documents folder that is a link leads elsewhere: nothing is found there (the look-up logs it).
        const bool linked = !CloudPackage::linkOnTheWay(QDir(documents).filePath(name)).isEmpty();
        QDirIterator it(documents, {name}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (!linked && it.hasNext()) {
            const QFileInfo info(it.next());
            if (!info.isSymLink())
                found.append(info.absoluteFilePath());
        }
        found.sort();
        QMetaObject::invokeMethod(
            this,
            [this, found, generation] {
                if (!m_started || generation != m_generation)
                    return;
                m_results = found;
                if (m_didFinishGathering)
                    m_didFinishGathering();
            },
            Qt::QueuedConnection);
    });
}

void CloudQuery::stopQuery()
{
    // A scan under way is not interrupted; its results are dropped when they arrive, and earlier
    // results stay.
    m_started = false;
}
