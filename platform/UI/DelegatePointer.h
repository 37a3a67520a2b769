#pragma once

#include <QObject>
#include <QPointer>

// A delegate held by a view as a raw pointer. When the delegate is also a QObject (a screen that
// implements the interface), it is guarded: once that object is destroyed the pointer reads null.
template <class Delegate> class DelegatePointer {
public:
    DelegatePointer() = default;
    DelegatePointer(Delegate *delegate) { *this = delegate; }

    DelegatePointer &operator=(Delegate *delegate)
    {
        m_delegate = delegate;
        m_guard = dynamic_cast<QObject *>(delegate);
        m_guarded = !m_guard.isNull();
        return *this;
    }

    Delegate *get() const { return m_guarded && m_guard.isNull() ? nullptr : m_delegate; }
    Delegate *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    Delegate *m_delegate = nullptr;
    QPointer<QObject> m_guard;
    bool m_guarded = false;
};
