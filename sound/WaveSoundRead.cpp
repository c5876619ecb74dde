// RIFF wave sounds through mmio; see WaveSoundRead.h.
#include <Engine/Sound/WaveSoundRead.h>

#include "SoundResource.h"

#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cstring>
#include <vector>

CWaveSoundRead::~CWaveSoundRead()
{
    Close();
    FreeFormat();
}

// The format was allocated as a byte array, to leave room for extra bytes, so it must be deleted
// as one. The pointer is cleared because Open and the destructor may both come here.
void CWaveSoundRead::FreeFormat()
{
    delete[] reinterpret_cast<BYTE*>(m_pwfx);
    m_pwfx = nullptr;
}

// Reads the format and then moves to the start of the samples, so Read can follow directly.
// FillBuffer depends on this after both the first opening and a reopening.
HRESULT CWaveSoundRead::Open(DWORD resourceId, const std::string& name)
{
    FreeFormat();
    // A reader reopened for a refill lets go of its earlier data first.
    Close();
    const HRESULT hr = WaveOpenFile(resourceId, name);
    if (FAILED(hr))
        return hr;
    return Reset();
}

HRESULT CWaveSoundRead::Reset()
{
    return WaveStartDataRead();
}

HRESULT CWaveSoundRead::Read(DWORD size, BYTE* pBuffer, DWORD* pRead)
{
    // The count goes through a local variable, so the caller may pass null for pRead; it is 0
    // after a failure.
    DWORD read = 0;
    const HRESULT hr = WaveReadFile(size, pBuffer, &read);
    if (pRead)
        *pRead = read;
    return hr;
}

// Can be called repeatedly. The format and the data size stay, so GetFormat and GetSize still
// answer after closing, but Reset and Read need an open file.
HRESULT CWaveSoundRead::Close()
{
    if (m_hmmio)
    {
        mmioClose(m_hmmio, 0);
        m_hmmio = nullptr;
    }
    return S_OK;
}

// These are the bytes still unread, not a fixed total: WaveReadFile counts them down and Reset
// brings back the full size. With 250000 bytes, one read of 100000 leaves 150000.
DWORD CWaveSoundRead::GetSize()
{
    return m_ckData.cksize;
}

WAVEFORMATEX CWaveSoundRead::GetFormat()
{
    WAVEFORMATEX format = {};
    if (m_pwfx)
        std::memcpy(&format, m_pwfx, sizeof(format));
    return format;
}

// A matching resource comes before a file of the same name. If the resource is found but cannot be
// loaded, the file is not tried and the opening fails.
HRESULT CWaveSoundRead::WaveOpenFile(DWORD resourceId, const std::string& name)
{
    HMMIO handle = nullptr;
    if (HRSRC resource = FindSoundResource(resourceId, name))
    {
        HGLOBAL loaded = LoadResource(nullptr, resource);
        void* pData = loaded ? LockResource(loaded) : nullptr;
        MMIOINFO info = {};
        info.fccIOProc = FOURCC_MEM;
        info.pchBuffer = static_cast<HPSTR>(pData);
        info.cchBuffer = pData ? static_cast<LONG>(SizeofResource(nullptr, resource)) : 0;
        // A memory file over the resource: nothing is written, the mode is the one the
        // memory procedure expects.
        if (pData)
            handle = mmioOpenA(nullptr, &info, MMIO_READWRITE);
    }
    else if (!name.empty())
    {
        // mmioOpenA takes a writable character pointer, so it gets its own terminated copy of the
        // name.
        std::vector<char> path(name.begin(), name.end());
        path.push_back('\0');
        handle = mmioOpenA(path.data(), nullptr, MMIO_ALLOCBUF | MMIO_READ);
    }
    if (!handle)
    {
        LogPrintf(g_Log, "  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }
    // ReadMMIO works on the member, so the handle is stored before the format is checked and
    // closed again if the check fails.
    m_hmmio = handle;
    const HRESULT hr = ReadMMIO();
    if (FAILED(hr))
        Close();
    return hr;
}

// Checks that the file is RIFF/WAVE and loads its format into m_pwfx. m_ckRiff is kept as a member
// because WaveStartDataRead searches for the samples inside it.
HRESULT CWaveSoundRead::ReadMMIO()
{
    m_ckRiff = MMCKINFO();
    MMRESULT result = mmioDescend(m_hmmio, &m_ckRiff, nullptr, 0);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf(g_Log, "  ReadMMIO error: mmioDescend returned %x\n", static_cast<unsigned>(result));
        return E_FAIL;
    }
    if (m_ckRiff.ckid != FOURCC_RIFF || m_ckRiff.fccType != mmioFOURCC('W', 'A', 'V', 'E'))
    {
        LogPrintf(g_Log, "  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }

    MMCKINFO chunk = {};
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    result = mmioDescend(m_hmmio, &chunk, &m_ckRiff, MMIO_FINDCHUNK);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf(g_Log, "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n",
                  static_cast<unsigned>(result));
        return E_FAIL;
    }
    // PCMWAVEFORMAT is 16 bytes, the smallest \"fmt \" chunk accepted.
    if (chunk.cksize < sizeof(PCMWAVEFORMAT))
    {
        LogPrintf(g_Log, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    PCMWAVEFORMAT pcm = {};
    if (mmioRead(m_hmmio, reinterpret_cast<HPSTR>(&pcm), sizeof(pcm)) != static_cast<LONG>(sizeof(pcm)))
    {
        LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }

    if (pcm.wf.wFormatTag == WAVE_FORMAT_PCM)
    {
        // Plain PCM has no extra bytes, so the 16 bytes read are copied and cbSize, the last two
        // of the 18 in WAVEFORMATEX, is set to 0 by hand.
        m_pwfx = reinterpret_cast<WAVEFORMATEX*>(new BYTE[sizeof(WAVEFORMATEX)]);
        std::memcpy(m_pwfx, &pcm, sizeof(pcm));
        m_pwfx->cbSize = 0;
    }
    else
    {
        // The extra-size word and the extra bytes must lie inside the "fmt " chunk; reading on
        // into the next chunk counts as a short read.
        WORD extraBytes = 0;
        if (chunk.cksize < sizeof(PCMWAVEFORMAT) + sizeof(WORD) ||
            mmioRead(m_hmmio, reinterpret_cast<HPSTR>(&extraBytes), sizeof(WORD)) != static_cast<LONG>(sizeof(WORD)))
        {
            LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of WORD\n");
            return E_FAIL;
        }
        m_pwfx = reinterpret_cast<WAVEFORMATEX*>(new BYTE[sizeof(WAVEFORMATEX) + extraBytes]);
        std::memcpy(m_pwfx, &pcm, sizeof(pcm));
        m_pwfx->cbSize = extraBytes;
        BYTE* pExtra = reinterpret_cast<BYTE*>(m_pwfx) + sizeof(WAVEFORMATEX);
        // The earlier check guarantees at least 18 bytes in the chunk, so the subtraction cannot
        // wrap. A chunk of 50 bytes leaves 50 - 18 = 32, so an extra size of 32 passes and 33 is
        // refused.
        if (chunk.cksize - (sizeof(PCMWAVEFORMAT) + sizeof(WORD)) < extraBytes ||
            mmioRead(m_hmmio, reinterpret_cast<HPSTR>(pExtra), extraBytes) != static_cast<LONG>(extraBytes))
        {
            LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
            FreeFormat();
            return E_FAIL;
        }
    }

    // Moves to the end of the format chunk, past anything in it that was not read.
    result = mmioAscend(m_hmmio, &chunk, 0);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf(g_Log, "  ReadMMIO error: mmioAscend returned %x\n", static_cast<unsigned>(result));
        FreeFormat();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CWaveSoundRead::WaveStartDataRead()
{
    // Goes to just behind the form type: in a file that starts with its RIFF header the chunk's
    // data begins at byte 8, so the search starts at 12. Starting there each time lets Reset work
    // from any position and finds the samples wherever their chunk stands.
    if (mmioSeek(m_hmmio, static_cast<LONG>(m_ckRiff.dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1)
    {
        LogPrintf(g_Log, "  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    m_ckData = MMCKINFO();
    m_ckData.ckid = mmioFOURCC('d', 'a', 't', 'a');
    const MMRESULT result = mmioDescend(m_hmmio, &m_ckData, &m_ckRiff, MMIO_FINDCHUNK);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf(g_Log, "  WaveStartDataRead error: mmioDescend returned %x\n", static_cast<unsigned>(result));
        // The failed search must not leave a size behind; with 0, GetSize reports no data.
        m_ckData.cksize = 0;
        return E_FAIL;
    }
    return S_OK;
}

// Copies straight out of the mmio buffer. Between mmioGetInfo and mmioSetInfo the local info holds
// the true read position, so no other mmio read may come between them.
HRESULT CWaveSoundRead::WaveReadFile(DWORD size, BYTE* pBuffer, DWORD* pRead)
{
    *pRead = 0;
    MMIOINFO info = {};
    MMRESULT result = mmioGetInfo(m_hmmio, &info, 0);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf(g_Log, "  WaveReadFile error: mmioGetInfo returned %x\n", static_cast<unsigned>(result));
        return E_FAIL;
    }

    // With 30000 bytes left, a request for 100000 gives 30000, and the next gives 0 with S_OK,
    // which is how the end of the data shows. The limit also keeps chunks behind the samples from
    // being read as sound.
    const DWORD count = std::min(size, m_ckData.cksize);
    m_ckData.cksize -= count;
    DWORD copied = 0;
    while (copied < count)
    {
        // The buffer is used up, so mmioAdvance loads the next part. If nothing arrives even then,
        // the file is shorter than its data chunk claims and the read fails.
        if (info.pchNext == info.pchEndRead)
        {
            result = mmioAdvance(m_hmmio, &info, MMIO_READ);
            if (result != MMSYSERR_NOERROR)
            {
                LogPrintf(g_Log, "  WaveReadFile error: mmioAdvance returned %x\n", static_cast<unsigned>(result));
                return E_FAIL;
            }
            if (info.pchNext == info.pchEndRead)
            {
                LogPrintf(g_Log, "  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
                return E_FAIL;
            }
        }
        const DWORD available = static_cast<DWORD>(info.pchEndRead - info.pchNext);
        // Takes what the buffer holds, but no more than is still wanted, so one request may need
        // several rounds.
        const DWORD part = std::min(available, count - copied);
        std::memcpy(pBuffer + copied, info.pchNext, part);
        info.pchNext += part;
        copied += part;
    }

    // Hands the advanced position back to mmio; without it the next read would start again from
    // the old one.
    result = mmioSetInfo(m_hmmio, &info, 0);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf(g_Log, "  WaveReadFile error: mmioSetInfo returned %x\n", static_cast<unsigned>(result));
        return E_FAIL;
    }
    *pRead = count;
    return S_OK;
}
