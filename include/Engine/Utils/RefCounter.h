// Reference counting of shared engine objects (meshes, managed textures): holders
// keep a CountedPtr, and the holder that drops the last count deletes the object.
// The count is a plain integer: every holder lives on the main thread.
#pragma once

#include <utility>

class RefCounter
{
public:
    RefCounter() = default;
    // A copy is a new object: nobody holds it yet.
    RefCounter(const RefCounter&) {}
    RefCounter& operator=(const RefCounter&) { return *this; }
    virtual ~RefCounter() = default;

    void AddRef() { ++m_nRefCount; }
    // Deletes the object when the count goes from 1 to 0.
    void Release()
    {
        if (--m_nRefCount == 0)
            delete this;
    }
    int GetRefCount() const { return m_nRefCount; }

private:
    int m_nRefCount = 0;
};

// Holds one count on a RefCounter-derived object for as long as it points at it.
template <class T>
class CountedPtr
{
public:
    CountedPtr() = default;
    CountedPtr(T* pObject) : m_pObject(pObject) { Take(); }
    CountedPtr(const CountedPtr& other) : m_pObject(other.m_pObject) { Take(); }
    CountedPtr(CountedPtr&& other) noexcept : m_pObject(other.m_pObject) { other.m_pObject = nullptr; }
    ~CountedPtr() { Drop(); }

    CountedPtr& operator=(CountedPtr other) noexcept
    {
        std::swap(m_pObject, other.m_pObject);
        return *this;
    }

    void reset(T* pObject = nullptr) { *this = CountedPtr(pObject); }
    T* get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    explicit operator bool() const { return m_pObject != nullptr; }

private:
    void Take()
    {
        if (m_pObject)
            m_pObject->AddRef();
    }
    void Drop()
    {
        if (m_pObject)
            static_cast<RefCounter*>(m_pObject)->Release();
        m_pObject = nullptr;
    }

    T* m_pObject = nullptr;
};
