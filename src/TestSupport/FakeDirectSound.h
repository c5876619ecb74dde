// A recording stand-in for DirectSound in tests: a device whose buffers write every call to
// one list and forward it to the real DirectSound. Any call can be made to fail by name (for
// a number of calls or until healed), a buffer can report itself lost, refuse its restores,
// report a chosen play cursor and keep a copy of every byte written to it, and the device
// can refuse buffer flags or report another speaker configuration, so that paths the null
// sound device never takes run for real.
// Install it with SetDirectSoundCreateFunction(FakeDirectSoundCreate8).
#pragma once

#include <windows.h>

#include <dsound.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Declared early because the shared state keeps pointers to buffers, while the buffer class itself
// uses the shared state.
class CFakeSoundBuffer;

// The call list, the forced failures and the knobs of the device, shared by the device and
// its buffers (one fake DirectSound per test program). Worker threads of the code under test
// call buffers too, so the lists are guarded.
class CFakeSoundState
{
public:
    void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(call);
    }

    // The named call ("Play", "CreateSoundBuffer" ...) returns hr without being forwarded,
    // `times` times (-1: until healed).
    void Fail(const std::string& name, HRESULT hr, int times = -1)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A second Fail for the same name replaces both the result and the remaining count of the
        // first.
        m_Failures[name] = {hr, times};
    }
    void Heal(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Healing a name that has no failure pending does nothing.
        m_Failures.erase(name);
    }

    // Answers whether this call must fail and uses up one of its failures. hr is written only when
    // the answer is true, which is why callers can pass an uninitialised variable.
    bool Forced(const std::string& name, HRESULT& hr)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Failures.find(name);
        if (it == m_Failures.end())
            return false;
        hr = it->second.first;
        // With a count of 2, the first call lowers it to 1 and the second to 0, which removes the
        // entry, so the third goes through. A count that is not positive is never lowered and
        // lasts until Heal or Reset.
        if (it->second.second > 0 && --it->second.second == 0)
            m_Failures.erase(it);
        return true;
    }

    // Returns copies, so a test can walk the result while worker threads go on recording.
    std::vector<std::string> CallsOf(const std::string& name) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<std::string> calls;
        for (const std::string& call : m_Calls)
            if (call.compare(0, name.size() + 1, name + "(") == 0)
                calls.push_back(call);
        return calls;
    }
    // Forced failures count too where the method records its call before asking Forced. Takes no
    // lock itself, because CallsOf already does and the mutex is not recursive.
    size_t Count(const std::string& name) const { return CallsOf(name).size(); }

    // Forgets calls, failures and knobs (not the live buffers).
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // m_nBuffersMade is left alone, so numbering goes on: if buffer3 was the last one made,
        // the next after a reset is buffer4.
        m_Calls.clear();
        m_Failures.clear();
        m_dwRefusedBufferFlags = 0;
        // Clearing the flag is enough, as m_dwSpeakerConfig is not read without it.
        m_bSpeakerConfigSet = false;
        m_bCaptureNewBuffers = false;
    }

    // The live fake buffers, in creation order.
    std::vector<CFakeSoundBuffer*> m_Buffers;
    // Counts secondary buffers only and never goes down, so a name is not given out twice.
    unsigned m_nBuffersMade = 0;
    std::vector<std::string> m_Calls;
    // Maps a call name to the result it must return and the number of times left.
    std::map<std::string, std::pair<HRESULT, int>> m_Failures;
    // CreateSoundBuffer refuses a description with any of these flags (DSERR_CONTROLUNAVAIL).
    DWORD m_dwRefusedBufferFlags = 0;
    // A separate flag, so that every value of m_dwSpeakerConfig, 0 included, can be reported.
    bool m_bSpeakerConfigSet = false;
    DWORD m_dwSpeakerConfig = 0;
    // New buffers keep their writes from the first one on (CFakeSoundBuffer::CaptureWrites).
    bool m_bCaptureNewBuffers = false;

private:
    // Mutable so that the const CallsOf can lock it. A method that holds it must not call another
    // one that takes it, or the thread would block on itself.
    mutable std::mutex m_Mutex;
};

// Built on first use, and one object for the whole program: an inline function's static is shared
// by all the source files that include it.
inline CFakeSoundState& FakeSound()
{
    static CFakeSoundState s_State;
    return s_State;
}

// Declared apart from its definition to carry the attribute, which lets the compiler check
// arguments against the format string.
inline std::string FormatSoundCall(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string FormatSoundCall(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 255 characters and still ends in a null, so an overlong call is
    // recorded shortened.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// The primary buffer's listener, wrapped: its factor calls are recorded and can fail.
class CFakeListener final : public IDirectSound3DListener
{
public:
    // Takes over the caller's reference to the real listener. However often the wrapper is
    // referenced, it holds just that one.
    explicit CFakeListener(IDirectSound3DListener* pInner) : m_pInner(pInner) {}

    // Hands out the real object's interfaces, so calls made through the result bypass the
    // recording.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppObject) override { return m_pInner->QueryInterface(riid, ppObject); }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_nReferences; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG references = --m_nReferences;
        if (references == 0)
        {
            // Recorded once, when the last reference goes; earlier releases leave no entry.
            FakeSound().Record("ReleaseListener()");
            m_pInner->Release();
            delete this;
        }
        return references;
    }
    STDMETHOD(GetAllParameters)(LPDS3DLISTENER pListener) override { return m_pInner->GetAllParameters(pListener); }
    // Can be forced to fail but is not recorded.
    STDMETHOD(GetDistanceFactor)(LPD3DVALUE pFactor) override
    {
        HRESULT hr;
        if (FakeSound().Forced("GetDistanceFactor", hr))
            return hr;
        return m_pInner->GetDistanceFactor(pFactor);
    }
    STDMETHOD(GetDopplerFactor)(LPD3DVALUE pFactor) override { return m_pInner->GetDopplerFactor(pFactor); }
    STDMETHOD(GetOrientation)(LPD3DVECTOR pFront, LPD3DVECTOR pTop) override
    {
        return m_pInner->GetOrientation(pFront, pTop);
    }
    STDMETHOD(GetPosition)(LPD3DVECTOR pPosition) override { return m_pInner->GetPosition(pPosition); }
    STDMETHOD(GetRolloffFactor)(LPD3DVALUE pFactor) override { return m_pInner->GetRolloffFactor(pFactor); }
    STDMETHOD(GetVelocity)(LPD3DVECTOR pVelocity) override { return m_pInner->GetVelocity(pVelocity); }
    STDMETHOD(SetAllParameters)(LPCDS3DLISTENER pListener, DWORD apply) override
    {
        // The two names differ: look the call up as SetAllParameters, but force its failure as
        // ListenerSetAllParameters.
        FakeSound().Record("SetAllParameters(listener)");
        HRESULT hr;
        if (FakeSound().Forced("ListenerSetAllParameters", hr))
            return hr;
        return m_pInner->SetAllParameters(pListener, apply);
    }
    STDMETHOD(SetDistanceFactor)(D3DVALUE factor, DWORD apply) override
    {
        // The %g format drops trailing zeros, so a factor of 1.0 is recorded as
        // SetDistanceFactor(1).
        FakeSound().Record(FormatSoundCall("SetDistanceFactor(%g)", static_cast<double>(factor)));
        HRESULT hr;
        if (FakeSound().Forced("SetDistanceFactor", hr))
            return hr;
        return m_pInner->SetDistanceFactor(factor, apply);
    }
    STDMETHOD(SetDopplerFactor)(D3DVALUE factor, DWORD apply) override { return m_pInner->SetDopplerFactor(factor, apply); }
    STDMETHOD(SetOrientation)(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop,
                              D3DVALUE zTop, DWORD apply) override
    {
        return m_pInner->SetOrientation(xFront, yFront, zFront, xTop, yTop, zTop, apply);
    }
    STDMETHOD(SetPosition)(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        return m_pInner->SetPosition(x, y, z, apply);
    }
    // Can be forced to fail but leaves no entry, so counting this name gives 0.
    STDMETHOD(SetRolloffFactor)(D3DVALUE factor, DWORD apply) override
    {
        HRESULT hr;
        if (FakeSound().Forced("SetRolloffFactor", hr))
            return hr;
        return m_pInner->SetRolloffFactor(factor, apply);
    }
    STDMETHOD(SetVelocity)(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        return m_pInner->SetVelocity(x, y, z, apply);
    }
    STDMETHOD(CommitDeferredSettings)() override { return m_pInner->CommitDeferredSettings(); }

    IDirectSound3DListener* m_pInner;

private:
    ULONG m_nReferences = 1;
};

// Wraps one real buffer. A typical call is recorded first, then checked for a forced failure, and
// only then forwarded, so the list shows attempts and not just successes. Deletes itself on the
// last release, so it must be made with new.
class CFakeSoundBuffer final : public IDirectSoundBuffer
{
public:
    // Takes over the reference to the real buffer and joins the live list, where FakeBufferOf
    // finds it. Release takes it out again.
    CFakeSoundBuffer(IDirectSoundBuffer* pInner, const std::string& name) : m_pInner(pInner), m_strName(name)
    {
        FakeSound().m_Buffers.push_back(this);
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppObject) override
    {
        Record(FormatSoundCall("QueryInterface(%s)", m_strName.c_str()));
        HRESULT hr;
        if (FakeSound().Forced("QueryInterface", hr))
        {
            *ppObject = nullptr;
            return hr;
        }
        hr = m_pInner->QueryInterface(riid, ppObject);
        // Only the listener is wrapped, and its wrapper takes over the reference the real query
        // added. Other interfaces are returned as the real ones. Each listener query makes a new
        // wrapper, so two queries give different pointers.
        if (SUCCEEDED(hr) && IsEqualIID(riid, IID_IDirectSound3DListener))
            *ppObject = static_cast<IDirectSound3DListener*>(
                new CFakeListener(static_cast<IDirectSound3DListener*>(*ppObject)));
        return hr;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_nReferences; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG references = --m_nReferences;
        if (references == 0)
        {
            // Done while the object still exists, because the entry needs m_strName.
            Record(FormatSoundCall("ReleaseBuffer(%s)", m_strName.c_str()));
            std::vector<CFakeSoundBuffer*>& buffers = FakeSound().m_Buffers;
            for (auto it = buffers.begin(); it != buffers.end(); ++it)
                if (*it == this)
                {
                    buffers.erase(it);
                    // Erasing invalidates the iterator, so the loop has to end here; the buffer is
                    // listed once.
                    break;
                }
            m_pInner->Release();
            delete this;
        }
        return references;
    }
    STDMETHOD(GetCaps)(LPDSBCAPS pCaps) override
    {
        HRESULT hr;
        if (Forced("GetCaps", hr))
            return hr;
        return m_pInner->GetCaps(pCaps);
    }
    STDMETHOD(GetCurrentPosition)(LPDWORD pPlay, LPDWORD pWrite) override
    {
        HRESULT hr;
        if (Forced("GetCurrentPosition", hr))
            return hr;
        hr = m_pInner->GetCurrentPosition(pPlay, pWrite);
        // Only the play cursor is replaced. The write cursor remains the real one, so the two need
        // not be close together.
        if (SUCCEEDED(hr) && m_bPlayCursorSet && pPlay)
            *pPlay = m_dwPlayCursor;
        return hr;
    }
    STDMETHOD(GetFormat)(LPWAVEFORMATEX pFormat, DWORD size, LPDWORD pWritten) override
    {
        HRESULT hr;
        if (Forced("GetFormat", hr))
            return hr;
        return m_pInner->GetFormat(pFormat, size, pWritten);
    }
    STDMETHOD(GetVolume)(LPLONG pVolume) override
    {
        HRESULT hr;
        if (Forced("GetVolume", hr))
            return hr;
        return m_pInner->GetVolume(pVolume);
    }
    STDMETHOD(GetPan)(LPLONG pPan) override { return m_pInner->GetPan(pPan); }
    STDMETHOD(GetFrequency)(LPDWORD pFrequency) override { return m_pInner->GetFrequency(pFrequency); }
    STDMETHOD(GetStatus)(LPDWORD pStatus) override
    {
        HRESULT hr;
        if (Forced("GetStatus", hr))
            return hr;
        hr = m_pInner->GetStatus(pStatus);
        // Replaces the whole status, so a lost buffer is not reported as playing or looping
        // either.
        if (SUCCEEDED(hr) && m_bLost)
            *pStatus = DSBSTATUS_BUFFERLOST;
        return hr;
    }
    STDMETHOD(Initialize)(LPDIRECTSOUND pDevice, LPCDSBUFFERDESC pDesc) override
    {
        return m_pInner->Initialize(pDevice, pDesc);
    }
    STDMETHOD(Lock)(DWORD offset, DWORD bytes, LPVOID* ppFirst, LPDWORD pFirstBytes, LPVOID* ppSecond,
                    LPDWORD pSecondBytes, DWORD flags) override
    {
        // Records the arguments as the caller gave them, before a forced cursor changes the offset
        // and flags below.
        Record(FormatSoundCall("Lock(%s, %lu, %lu, 0x%lx)", m_strName.c_str(), offset, bytes, flags));
        HRESULT hr;
        if (FakeSound().Forced("Lock", hr))
            return hr;
        // A forced failure has already been handled, so its result wins over the lost state.
        if (m_bLost)
            return DSERR_BUFFERLOST;
        // DSBLOCK_FROMWRITECURSOR: the forced play cursor stands for the write position too.
        if ((flags & DSBLOCK_FROMWRITECURSOR) && m_bPlayCursorSet)
        {
            // The flag has to go as well, since DirectSound ignores the offset while it is set.
            // With the cursor at 4096, a lock of 1024 bytes from the write cursor covers 4096 to
            // 5119, yet the list shows the caller's own offset.
            offset = m_dwPlayCursor;
            flags &= ~DSBLOCK_FROMWRITECURSOR;
        }
        return m_pInner->Lock(offset, bytes, ppFirst, pFirstBytes, ppSecond, pSecondBytes, flags);
    }
    STDMETHOD(Play)(DWORD reserved1, DWORD priority, DWORD flags) override
    {
        // m_bLost is not consulted here, so a lost buffer still passes Play on. Force a failure of
        // Play to have it refused.
        Record(FormatSoundCall("Play(%s, 0x%lx)", m_strName.c_str(), flags));
        HRESULT hr;
        if (FakeSound().Forced("Play", hr))
            return hr;
        return m_pInner->Play(reserved1, priority, flags);
    }
    STDMETHOD(SetCurrentPosition)(DWORD position) override
    {
        Record(FormatSoundCall("SetCurrentPosition(%s, %lu)", m_strName.c_str(), position));
        HRESULT hr;
        if (FakeSound().Forced("SetCurrentPosition", hr))
            return hr;
        return m_pInner->SetCurrentPosition(position);
    }
    STDMETHOD(SetFormat)(LPCWAVEFORMATEX pFormat) override
    {
        Record(FormatSoundCall("SetFormat(%s)", m_strName.c_str()));
        HRESULT hr;
        if (FakeSound().Forced("SetFormat", hr))
            return hr;
        return m_pInner->SetFormat(pFormat);
    }
    STDMETHOD(SetVolume)(LONG volume) override
    {
        Record(FormatSoundCall("SetVolume(%s, %ld)", m_strName.c_str(), volume));
        HRESULT hr;
        if (FakeSound().Forced("SetVolume", hr))
            return hr;
        return m_pInner->SetVolume(volume);
    }
    // Forwarded without a record or a forced failure.
    STDMETHOD(SetPan)(LONG pan) override { return m_pInner->SetPan(pan); }
    STDMETHOD(SetFrequency)(DWORD frequency) override
    {
        // Recorded, but the forced failures are not consulted for this name.
        Record(FormatSoundCall("SetFrequency(%s, %lu)", m_strName.c_str(), frequency));
        return m_pInner->SetFrequency(frequency);
    }
    STDMETHOD(Stop)() override
    {
        Record(FormatSoundCall("Stop(%s)", m_strName.c_str()));
        HRESULT hr;
        if (FakeSound().Forced("Stop", hr))
            return hr;
        return m_pInner->Stop();
    }
    STDMETHOD(Unlock)(LPVOID pFirst, DWORD firstBytes, LPVOID pSecond, DWORD secondBytes) override
    {
        Record(FormatSoundCall("Unlock(%s, %lu, %lu)", m_strName.c_str(), firstBytes, secondBytes));
        HRESULT hr;
        // A forced failure returns before the capture, so the bytes of that lock do not appear in
        // m_Written.
        if (FakeSound().Forced("Unlock", hr))
            return hr;
        if (m_bCaptureWrites)
        {
            // The copy must be taken before the real Unlock, after which the pointers are no
            // longer valid.
            std::lock_guard<std::mutex> lock(m_WrittenMutex);
            if (pFirst)
                m_Written.insert(m_Written.end(), static_cast<BYTE*>(pFirst), static_cast<BYTE*>(pFirst) + firstBytes);
            // The second part is the piece that wrapped to the start of the ring, so it follows
            // the first. Writing 300 bytes at offset 900 of a 1000-byte buffer appends 100 and
            // then 200. The sizes are those passed to Unlock, so a partly used lock adds only what
            // was reported.
            if (pSecond)
                m_Written.insert(m_Written.end(), static_cast<BYTE*>(pSecond),
                                 static_cast<BYTE*>(pSecond) + secondBytes);
        }
        return m_pInner->Unlock(pFirst, firstBytes, pSecond, secondBytes);
    }
    STDMETHOD(Restore)() override
    {
        Record(FormatSoundCall("Restore(%s)", m_strName.c_str()));
        // Refusals are governed by this counter alone, not by Fail. With 2, two restores return
        // m_hrRestoreFailure and the third reaches the real buffer; a negative value is never
        // lowered and refuses them all.
        if (m_nRestoreFailures != 0)
        {
            if (m_nRestoreFailures > 0)
                --m_nRestoreFailures;
            return m_hrRestoreFailure;
        }
        m_bLost = false;
        return m_pInner->Restore();
    }

    // The real buffer's bytes from the offset (for checks of what was written).
    std::vector<BYTE> ReadBack(DWORD offset, DWORD bytes)
    {
        std::vector<BYTE> data;
        void* pFirst = nullptr;
        void* pSecond = nullptr;
        DWORD firstBytes = 0, secondBytes = 0;
        // Locks the real buffer directly, so the check adds nothing to the call list and works
        // even while m_bLost or a forced failure is set. If the lock fails, the result is empty.
        if (FAILED(m_pInner->Lock(offset, bytes, &pFirst, &firstBytes, &pSecond, &secondBytes, 0)))
            return data;
        data.assign(static_cast<BYTE*>(pFirst), static_cast<BYTE*>(pFirst) + firstBytes);
        // A range that runs past the end of the buffer comes back in two parts, joined here in
        // playing order.
        if (pSecond)
            data.insert(data.end(), static_cast<BYTE*>(pSecond), static_cast<BYTE*>(pSecond) + secondBytes);
        m_pInner->Unlock(pFirst, firstBytes, pSecond, secondBytes);
        return data;
    }

    // Every byte written through Lock and Unlock since capture began, in writing order (the
    // stream of a streaming buffer, whatever the ring's cursors did). Worker threads write.
    void CaptureWrites()
    {
        std::lock_guard<std::mutex> lock(m_WrittenMutex);
        // Calling this again starts a new capture and drops the bytes kept so far.
        m_Written.clear();
        m_bCaptureWrites = true;
    }
    std::vector<BYTE> Written()
    {
        std::lock_guard<std::mutex> lock(m_WrittenMutex);
        // The copy is made under the lock, so the result stays steady while a worker thread
        // appends more.
        return m_Written;
    }
    // Gives the length without copying the data, which suits a test that polls until enough has
    // been written.
    size_t WrittenSize()
    {
        std::lock_guard<std::mutex> lock(m_WrittenMutex);
        return m_Written.size();
    }

    // The wrapper's single reference to the real buffer, given back on the last release.
    IDirectSoundBuffer* m_pInner;
    // Either "primary" or "buffer" with a number, the first secondary buffer being buffer1. It
    // appears in the recorded calls to tell buffers apart.
    std::string m_strName;
    // Reported lost (status and locks) until a restore succeeds.
    bool m_bLost = false;
    // Restores that fail before one succeeds (-1: all of them), and their result.
    int m_nRestoreFailures = 0;
    HRESULT m_hrRestoreFailure = DSERR_BUFFERLOST;
    // Kept apart from the value because 0 is a valid cursor. Clearing it brings the real cursor
    // back.
    volatile bool m_bPlayCursorSet = false;
    volatile DWORD m_dwPlayCursor = 0;

private:
    void Record(const std::string& call) { FakeSound().Record(call); }
    // For calls whose arguments are not worth recording: the entry holds only the call and the
    // buffer name. The failure is keyed by the call name alone, so it hits whichever buffer makes
    // that call next.
    bool Forced(const char* name, HRESULT& hr)
    {
        Record(FormatSoundCall("%s(%s)", name, m_strName.c_str()));
        return FakeSound().Forced(name, hr);
    }

    ULONG m_nReferences = 1;
    volatile bool m_bCaptureWrites = false;
    // Guards m_Written alone and is never held together with the shared state's mutex, so the two
    // cannot block each other.
    std::mutex m_WrittenMutex;
    std::vector<BYTE> m_Written;
};

// Wraps the real device so that the buffers it creates are fakes. The primary buffer is wrapped
// like the others, which is how the listener comes to be wrapped too.
class CFakeDirectSound final : public IDirectSound8
{
public:
    explicit CFakeDirectSound(IDirectSound8* pInner) : m_pInner(pInner) {}

    // Returns the real device's interface. Buffers created through that pointer would not be
    // wrapped.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppObject) override { return m_pInner->QueryInterface(riid, ppObject); }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_nReferences; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG references = --m_nReferences;
        if (references == 0)
        {
            FakeSound().Record("ReleaseDevice()");
            m_pInner->Release();
            delete this;
        }
        return references;
    }
    STDMETHOD(CreateSoundBuffer)(LPCDSBUFFERDESC pDesc, LPLPDIRECTSOUNDBUFFER ppBuffer, IUnknown* pOuter) override
    {
        CFakeSoundState& state = FakeSound();
        // Recorded before any refusal, so a test can see each set of flags the code tried while
        // falling back to simpler ones.
        state.Record(FormatSoundCall("CreateSoundBuffer(0x%lx, %lu)", pDesc->dwFlags, pDesc->dwBufferBytes));
        HRESULT hr;
        if (state.Forced("CreateSoundBuffer", hr))
            return hr;
        // One shared bit is enough: refusing 0x80 turns down a description with 0xC0. The default
        // of 0 refuses nothing.
        if (pDesc->dwFlags & state.m_dwRefusedBufferFlags)
            return DSERR_CONTROLUNAVAIL;
        IDirectSoundBuffer* pInner = nullptr;
        hr = m_pInner->CreateSoundBuffer(pDesc, &pInner, pOuter);
        if (FAILED(hr))
            return hr;
        // The counter moves only for secondary buffers that were really created, so primary
        // buffers and failed attempts use up no number.
        const std::string name = (pDesc->dwFlags & DSBCAPS_PRIMARYBUFFER)
                                     ? std::string("primary")
                                     : FormatSoundCall("buffer%u", ++state.m_nBuffersMade);
        // The real result passes on: DS_NO_VIRTUALIZATION is a success worth seeing.
        CFakeSoundBuffer* pBuffer = new CFakeSoundBuffer(pInner, name);
        // Switched on before the caller receives the buffer, so not even the first write can be
        // missed.
        if (state.m_bCaptureNewBuffers)
            pBuffer->CaptureWrites();
        *ppBuffer = pBuffer;
        return hr;
    }
    STDMETHOD(GetCaps)(LPDSCAPS pCaps) override
    {
        // Shares its recorded name with the buffers' GetCaps, so counting GetCaps includes both.
        // The failure has its own name, DeviceGetCaps, and can be forced without affecting
        // buffers.
        FakeSound().Record("GetCaps(device)");
        HRESULT hr;
        if (FakeSound().Forced("DeviceGetCaps", hr))
            return hr;
        return m_pInner->GetCaps(pCaps);
    }
    // Always refused, without a record, so no unwrapped copy of a buffer can come from here.
    STDMETHOD(DuplicateSoundBuffer)(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override { return E_NOTIMPL; }
    STDMETHOD(SetCooperativeLevel)(HWND hWnd, DWORD level) override
    {
        FakeSound().Record(FormatSoundCall("SetCooperativeLevel(%lu)", level));
        HRESULT hr;
        if (FakeSound().Forced("SetCooperativeLevel", hr))
            return hr;
        return m_pInner->SetCooperativeLevel(hWnd, level);
    }
    STDMETHOD(Compact)() override { return m_pInner->Compact(); }
    STDMETHOD(GetSpeakerConfig)(LPDWORD pConfig) override
    {
        HRESULT hr;
        if (FakeSound().Forced("GetSpeakerConfig", hr))
            return hr;
        // Asked after the forced failure and before the real device, so the configuration chosen
        // by a test hides the real one.
        if (FakeSound().m_bSpeakerConfigSet)
        {
            *pConfig = FakeSound().m_dwSpeakerConfig;
            return DS_OK;
        }
        return m_pInner->GetSpeakerConfig(pConfig);
    }
    // Changes the real device only. While m_bSpeakerConfigSet is set, GetSpeakerConfig goes on
    // returning the test's value.
    STDMETHOD(SetSpeakerConfig)(DWORD config) override { return m_pInner->SetSpeakerConfig(config); }
    STDMETHOD(Initialize)(LPCGUID pGuid) override { return m_pInner->Initialize(pGuid); }
    STDMETHOD(VerifyCertification)(LPDWORD pCertified) override { return m_pInner->VerifyCertification(pCertified); }

    IDirectSound8* m_pInner;

private:
    ULONG m_nReferences = 1;
};

// The device-making function of the seam: the real device, wrapped.
inline HRESULT WINAPI FakeDirectSoundCreate8(LPCGUID pGuid, LPDIRECTSOUND8* ppDevice, LPUNKNOWN pOuter)
{
    // Recorded even when creation fails, so attempts to open the device can be counted.
    FakeSound().Record("DirectSoundCreate8()");
    HRESULT hr;
    if (FakeSound().Forced("DirectSoundCreate8", hr))
    {
        *ppDevice = nullptr;
        return hr;
    }
    IDirectSound8* pInner = nullptr;
    // Calls the system function directly, so a real DirectSound device has to be available for
    // this to succeed.
    hr = DirectSoundCreate8(pGuid, &pInner, pOuter);
    if (FAILED(hr))
        return hr;
    *ppDevice = new CFakeDirectSound(pInner);
    // Passes on the real result, as CreateSoundBuffer does, instead of a plain DS_OK.
    return hr;
}

// The fake buffer behind a buffer pointer the code under test holds, or null.
inline CFakeSoundBuffer* FakeBufferOf(IDirectSoundBuffer* pBuffer)
{
    // Compares addresses without using the pointer, so a released, unwrapped or null buffer simply
    // gives null. The result is borrowed and stays valid until the buffer's last release.
    for (CFakeSoundBuffer* pFake : FakeSound().m_Buffers)
        if (pFake == pBuffer)
            return pFake;
    return nullptr;
}
