#pragma once

#include <QList>
#include <QPointer>

// The objects of a list of guarded pointers that still exist, in order.
template <class T> QList<T *> livePointers(const QList<QPointer<T>> &pointers)
{
    QList<T *> result;
    for (const auto &pointer : pointers) {
        if (pointer)
            result.append(pointer.data());
    }
    return result;
}
