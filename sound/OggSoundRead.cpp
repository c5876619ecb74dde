// Ogg Vorbis sounds through vorbisfile; see OggSoundRead.h.
#include <Engine/Sound/OggSoundRead.h>

#include "SoundResource.h"

#include <Engine/Utils/LogFile.h>

#include <algorithm>
#include <cstring>

namespace
{
// Decodes Ogg Vorbis data to 16-bit PCM through vorbisfile. Open takes the data from a resource,
// read in memory through the callbacks below, or else from a file, and then works out the wave
// format and decoded size. Reading, rewinding and the position queries depend on m_bDecoderOpen,
// which is set once vorbisfile has accepted the data. The decoder keeps a pointer to
// m_MemorySource, so the object has to stay in place while it is open.
const DWORD MAX_DECODE_CALL = 4096;

using CMemorySource = COggSoundRead::CMemorySource;

// Returns bytes, not items; the two are equal because vorbisfile asks for items of one byte. At
// the end of the data the result is 0, which vorbisfile takes as the end of the file.
size_t ReadMemory(void* pBuffer, size_t size, size_t count, void* pSource)
{
    CMemorySource& source = *static_cast<CMemorySource*>(pSource);
    if (size == 0 || count == 0)
        return 0;
    // A product too large for size_t becomes SIZE_MAX instead of wrapping to a small number; the
    // next line then cuts it to what is left.
    const size_t wanted = size > SIZE_MAX / count ? SIZE_MAX : size * count;
    const size_t bytes = std::min(wanted, source.size - source.position);
    std::memcpy(pBuffer, source.pData + source.position, bytes);
    source.position += bytes;
    return bytes;
}

// vorbisfile only seeks to a place from the start, to the end or by 0 from here; every
// position stays inside the data, so a read never starts past its end.
int SeekMemory(void* pSource, ogg_int64_t offset, int origin)
{
    CMemorySource& source = *static_cast<CMemorySource*>(pSource);
    ogg_int64_t position = 0;
    switch (origin)
    {
    case SEEK_SET:
        position = offset;
        break;
    case SEEK_CUR:
        position = static_cast<ogg_int64_t>(source.position) + offset;
        break;
    case SEEK_END:
        position = static_cast<ogg_int64_t>(source.size) + offset;
        break;
    default:
        return -1;
    }
    // In data of 1000 bytes a target of 1200 becomes 1000 and one of -5 becomes 0.
    position = std::max<ogg_int64_t>(0, std::min<ogg_int64_t>(position, static_cast<ogg_int64_t>(source.size)));
    source.position = static_cast<size_t>(position);
    // vorbisfile takes only -1 as a failure, so the new position serves as success.
    return static_cast<int>(source.position);
}

// The resource is released by Close, not by vorbisfile.
int CloseMemory(void*)
{
    return 0;
}

long TellMemory(void* pSource)
{
    return static_cast<long>(static_cast<CMemorySource*>(pSource)->position);
}
}

COggSoundRead::COggSoundRead()
{
    std::memset(&m_VorbisFile, 0, sizeof(m_VorbisFile));
    m_Callbacks.read_func = ReadMemory;
    m_Callbacks.seek_func = SeekMemory;
    m_Callbacks.close_func = CloseMemory;
    m_Callbacks.tell_func = TellMemory;
}

COggSoundRead::~COggSoundRead()
{
    Close();
}

HRESULT COggSoundRead::Open(DWORD resourceId, const std::string& name)
{
    // A reader reopened for a refill lets go of its earlier data first.
    Close();
    // The resource has precedence; the name is tried as a file only when no resource is found.
    if (HRSRC resource = FindSoundResource(resourceId, name))
    {
        m_hResource = LoadResource(nullptr, resource);
        const void* pData = m_hResource ? LockResource(m_hResource) : nullptr;
        if (!pData)
        {
            LogPrintf(g_Log, "  CCOggSoundRead::LockResource error: returned NULL\n");
            return E_FAIL;
        }
        m_MemorySource.pData = static_cast<const BYTE*>(pData);
        m_MemorySource.size = SizeofResource(nullptr, resource);
        m_MemorySource.position = 0;
        const int result = ov_open_callbacks(&m_MemorySource, &m_VorbisFile, nullptr, 0, m_Callbacks);
        // After a failed open vorbisfile has already cleared its own structure. m_bDecoderOpen
        // stays false, so Close frees the resource without calling ov_clear.
        if (result < 0)
        {
            LogPrintf(g_Log, "  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
            return E_FAIL;
        }
    }
    else
    {
        m_pFile = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
        if (!m_pFile)
        {
            LogPrintf(g_Log, "  CCOggSoundRead::Open error: fopen call failed\n");
            return E_FAIL;
        }
        const int result = ov_open(m_pFile, &m_VorbisFile, nullptr, 0);
        // On failure the file still belongs to this object, and Close shuts it with fclose. On
        // success it belongs to the decoder.
        if (result < 0)
        {
            LogPrintf(g_Log, "  CCOggSoundRead::Open error: ov_open returned %i\n", result);
            return E_FAIL;
        }
    }
    // Set before the stream information is checked, so that the Close below also clears the
    // decoder.
    m_bDecoderOpen = true;
    const HRESULT hr = ReadStreamInformation();
    if (FAILED(hr))
        Close();
    return hr;
}

HRESULT COggSoundRead::ReadStreamInformation()
{
    const vorbis_info* pInfo = ov_info(&m_VorbisFile, -1);
    const ogg_int64_t frames = ov_pcm_total(&m_VorbisFile, -1);
    // A stream whose length is unknown gives a negative frame count and is refused, since the
    // total size depends on it.
    if (!pInfo || pInfo->channels < 1 || pInfo->rate < 1 || frames < 0)
    {
        LogPrintf(g_Log, "  CCOggSoundRead::Open error: no stream information\n");
        return E_FAIL;
    }
    m_wfx = WAVEFORMATEX();
    m_wfx.wFormatTag = WAVE_FORMAT_PCM;
    m_wfx.nChannels = static_cast<WORD>(pInfo->channels);
    m_wfx.nSamplesPerSec = static_cast<DWORD>(pInfo->rate);
    m_wfx.wBitsPerSample = 16;
    // Two bytes per sample and channel: stereo at 44100 Hz gives blocks of 4 bytes and 176400
    // bytes per second.
    m_wfx.nBlockAlign = static_cast<WORD>(2 * pInfo->channels);
    m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
    m_wfx.cbSize = 0;
    // The decoded size is a 32-bit count of bytes.
    const unsigned long long bytes = static_cast<unsigned long long>(frames) * m_wfx.nBlockAlign;
    // For stereo at 44100 Hz the limit is about 6.8 hours.
    if (bytes > 0xFFFFFFFFull)
    {
        LogPrintf(g_Log, "  CCOggSoundRead::Open error: the decoded sound is larger than 4 GB\n");
        return E_FAIL;
    }
    m_nTotalBytes = static_cast<DWORD>(bytes);
    return S_OK;
}

HRESULT COggSoundRead::Reset()
{
    if (!m_bDecoderOpen)
        return E_FAIL;
    m_MemorySource.position = 0;
    if (m_pFile)
        std::fseek(m_pFile, 0, SEEK_SET);
    ov_raw_seek(&m_VorbisFile, 0);
    return S_OK;
}

// May deliver less than was asked for, so callers have to go by *pRead. For 16384 bytes the loop
// goes on at 4096 delivered, as 12288 are missing, and stops at 8192, where both halves are equal.
// At the end of the stream the result is S_OK with 0 bytes.
HRESULT COggSoundRead::Read(DWORD size, BYTE* pBuffer, DWORD* pRead)
{
    DWORD delivered = 0;
    if (pRead)
        *pRead = 0;
    if (!m_bDecoderOpen)
        return E_FAIL;
    // Half of the request is enough: the loading count of the sounds relies on it.
    while (size - delivered > delivered)
    {
        const int wanted = static_cast<int>(std::min(size - delivered, MAX_DECODE_CALL));
        int bitstream = 0;
        // The arguments 0, 2, 1 ask for little-endian, two-byte, signed samples, which is the
        // format set in ReadStreamInformation.
        const long got = ov_read(&m_VorbisFile, reinterpret_cast<char*>(pBuffer + delivered), wanted, 0, 2, 1,
                                 &bitstream);
        // A gap in the data is reported as a negative number too. *pRead is then still 0, even if
        // earlier passes wrote to the buffer.
        if (got < 0)
        {
            LogPrintf(g_Log, "  COggSoundRead::Read error: error in the stream\n");
            return E_FAIL;
        }
        if (got == 0)
            break;
        delivered += static_cast<DWORD>(std::min<long>(got, wanted));
    }
    if (pRead)
        *pRead = delivered;
    return S_OK;
}

// Works in any state, also after an Open that failed halfway. The decoder goes first because it
// still refers to the data; m_pFile is then cleared so that the file is not closed twice.
HRESULT COggSoundRead::Close()
{
    if (m_bDecoderOpen)
    {
        // For a file opened with ov_open this also closes the file.
        ov_clear(&m_VorbisFile);
        m_bDecoderOpen = false;
        m_pFile = nullptr;
    }
    if (m_hResource)
    {
        FreeResource(m_hResource);
        m_hResource = nullptr;
    }
    if (m_pFile)
    {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_MemorySource = CMemorySource();
    return S_OK;
}

// Counts PCM frames, not bytes: 100 frames of a stereo sound are 400 bytes.
DWORD COggSoundRead::GetRemaining()
{
    if (!m_bDecoderOpen)
        return 0;
    const ogg_int64_t left = ov_pcm_total(&m_VorbisFile, -1) - ov_pcm_tell(&m_VorbisFile);
    return static_cast<DWORD>(left);
}

float COggSoundRead::GetDuration()
{
    return m_bDecoderOpen ? static_cast<float>(ov_time_total(&m_VorbisFile, -1)) : 0.0f;
}

float COggSoundRead::GetCurrentTime()
{
    return m_bDecoderOpen ? static_cast<float>(ov_time_tell(&m_VorbisFile)) : 0.0f;
}
