// Reads RIFF wave sounds through the multimedia file functions (mmio): a resource of the
// program as an mmio memory file, or a file on disk.
#pragma once

#include <Engine/Sound/SoundRead.h>

#include <mmsystem.h>

class CWaveSoundRead : public CSoundRead
{
public:
    CWaveSoundRead() = default;
    ~CWaveSoundRead() override;
    CWaveSoundRead(const CWaveSoundRead&) = delete;
    CWaveSoundRead& operator=(const CWaveSoundRead&) = delete;

    HRESULT Open(DWORD resourceId, const std::string& name) override;
    HRESULT Reset() override;
    HRESULT Read(DWORD size, BYTE* pBuffer, DWORD* pRead) override;
    HRESULT Close() override;
    // The unread data bytes: the whole data after Open or Reset.
    DWORD GetSize() override;
    WAVEFORMATEX GetFormat() override;
    // Always 0: the wave reader is never streamed.
    DWORD GetRemaining() override { return 0; }

    // The "fmt " chunk's format with its extra bytes, when it has any; null before an open.
    WAVEFORMATEX* m_pwfx = nullptr;
    HMMIO m_hmmio = nullptr;
    // The "data" chunk; its size counts down as data is read.
    MMCKINFO m_ckData = {};
    MMCKINFO m_ckRiff = {};

private:
    HRESULT WaveOpenFile(DWORD resourceId, const std::string& name);
    HRESULT ReadMMIO();
    HRESULT WaveStartDataRead();
    HRESULT WaveReadFile(DWORD size, BYTE* pBuffer, DWORD* pRead);
    void FreeFormat();
};
