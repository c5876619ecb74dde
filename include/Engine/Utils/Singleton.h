// The engine's singleton base: one static instance pointer per class, the
// object made on first use, deletable at shut-down and otherwise deleted at exit.
#pragma once

template <class T>
class singleton
{
public:
    // Made with T's default constructor on first use.
    static T& Instance()
    {
        // Constructed before the object, so it is destroyed after anything the
        // object's constructor made on first use of its own.
        static CExitOwner s_Owner;
        if (!ms_pInstance)
            ms_pInstance = new T;
        return *ms_pInstance;
    }

    // The object or null, without making one.
    static T* PeekInstance() { return ms_pInstance; }

    // Takes the pointer, clears it, then deletes the object (the shut-down order
    // of the application); a later Instance() makes a new one.
    static void DeleteInstance()
    {
        T* pInstance = ms_pInstance;
        ms_pInstance = nullptr;
        delete pInstance;
    }

protected:
    singleton() = default;
    ~singleton() = default;

private:
    struct CExitOwner
    {
        ~CExitOwner() { DeleteInstance(); }
    };

    static T* ms_pInstance;
};

template <class T>
T* singleton<T>::ms_pInstance = nullptr;
