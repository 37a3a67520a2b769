/*
 * Serves an icon from the file that best fits the size asked for. Painting asks for a pixmap in
 * device pixels, which picks a file through bestSize, decodes it once into m_decoded and scales it
 * down if needed. Questions about sizes are answered from the keys of m_files, without decoding.
 */
#include "LazyIconEngine.h"

#include <QPainter>

LazyIconEngine::LazyIconEngine(QMap<int, QString> files) : m_files(std::move(files)) {}

int LazyIconEngine::bestSize(const QSize &size) const
{
    if (m_files.isEmpty())
        return 0;
    // The longer side decides: with files of 16, 32 and 64, a request for 20 by 24 takes 32, and
    // one for 100 takes 64.
    const auto fitting = m_files.lowerBound(std::max(size.width(), size.height()));
    return fitting != m_files.cend() ? fitting.key() : m_files.lastKey();
}

void LazyIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap image = pixmap(rect.size() * scale, mode, state);
    if (!image.isNull())
        painter->drawPixmap(rect, image);
}

QSize LazyIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    const int best = bestSize(size);
    return best > 0 ? QSize(best, best).boundedTo(size) : QSize();
}

QPixmap LazyIconEngine::pixmap(const QSize &size, QIcon::Mode, QIcon::State)
{
    const int best = bestSize(size);
    if (best == 0)
        return {};
    auto decoded = m_decoded.find(best);
    // A file that fails to decode is kept as a null pixmap, so it is not read again at each
    // request.
    if (decoded == m_decoded.end())
        decoded = m_decoded.insert(best, QPixmap(m_files.value(best)));
    // Never larger than the file: a small icon drawn large is left to the caller.
    const QSize fitting = decoded->size().boundedTo(size);
    if (decoded->isNull() || decoded->size() == fitting)
        return *decoded;
    return decoded->scaled(fitting, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QList<QSize> LazyIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    QList<QSize> sizes;
    for (const int size : m_files.keys())
        sizes.append(QSize(size, size));
    return sizes;
}

QIconEngine *LazyIconEngine::clone() const
{
    return new LazyIconEngine(*this);
}

QString LazyIconEngine::key() const
{
    return QStringLiteral("LazyIconEngine");
}
