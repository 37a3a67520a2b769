#pragma once

#include <QObject>
#include <QPointer>

// A view's raw pointer to an interface it does not own (a delegate, a data source), which reads as
// null once the QObject behind it, when there is one, has gone.
template <class T> class GuardedInterface {
public:
    GuardedInterface &operator=(T *pointer)
    {
        m_pointer = pointer;
        m_object = dynamic_cast<QObject *>(pointer);
        m_isObject = !m_object.isNull();
        return *this;
    }

    T *get() const { return m_isObject && !m_object ? nullptr : m_pointer; }

private:
    T *m_pointer = nullptr;
    QPointer<QObject> m_object;
    bool m_isObject = false;
};
