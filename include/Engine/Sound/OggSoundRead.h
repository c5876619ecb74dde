// Decodes Ogg Vorbis sounds to 16-bit PCM through vorbisfile: a resource of the program
// decoded from memory, or a file on disk.
#pragma once

#include <Engine/Sound/SoundRead.h>

#include <vorbis/vorbisfile.h>

#include <cstdio>

class COggSoundRead : public CSoundRead
{
public:
    COggSoundRead();
    ~COggSoundRead() override;
    COggSoundRead(const COggSoundRead&) = delete;
    COggSoundRead& operator=(const COggSoundRead&) = delete;

    HRESULT Open(DWORD resourceId, const std::string& name) override;
    HRESULT Reset() override;
    // Decodes in calls of at most 4096 bytes until half of the request is filled or the
    // stream ends: 100000 bytes asked give between 50000 and 54095.
    HRESULT Read(DWORD size, BYTE* pBuffer, DWORD* pRead) override;
    HRESULT Close() override;
    DWORD GetSize() override { return m_nTotalBytes; }
    WAVEFORMATEX GetFormat() override { return m_wfx; }
    DWORD GetRemaining() override;

    // Length and decoding position in seconds; 0 without an open stream.
    float GetDuration();
    float GetCurrentTime();

    // A resource held in memory, read by the callbacks.
    struct CMemorySource
    {
        const BYTE* pData = nullptr;
        size_t size = 0;
        size_t position = 0;
    };

    OggVorbis_File m_VorbisFile;
    ov_callbacks m_Callbacks;
    CMemorySource m_MemorySource;
    DWORD m_nTotalBytes = 0;
    WAVEFORMATEX m_wfx = {};
    HGLOBAL m_hResource = nullptr;
    FILE* m_pFile = nullptr;

private:
    HRESULT ReadStreamInformation();

    // vorbisfile holds the decoder state (and, for a file, the file itself).
    bool m_bDecoderOpen = false;
};
