// A sound-file reader: the PCM data and format of a sound that is a type-10 resource of the
// program (found by number, or by name without regard to case) or else a file on disk.
// The sound object decodes a whole sound through one; the Ogg stream pulls one in chunks.
#pragma once

#include <windows.h>

#include <mmreg.h>

#include <string>

class CSoundRead
{
public:
    virtual ~CSoundRead() = default;
    // Opens resource number `resourceId` when it is not 0, else the resource or file `name`.
    virtual HRESULT Open(DWORD resourceId, const std::string& name) = 0;
    // Back to the start of the sound data.
    virtual HRESULT Reset() = 0;
    // Up to `size` bytes (never more) into the buffer; 0 bytes at the end of the data.
    virtual HRESULT Read(DWORD size, BYTE* pBuffer, DWORD* pRead) = 0;
    virtual HRESULT Close() = 0;
    // Bytes of sound data.
    virtual DWORD GetSize() = 0;
    // The data's format, 18 bytes: the fixed part with its extra-size field.
    virtual WAVEFORMATEX GetFormat() = 0;
    // Sample frames still to decode.
    virtual DWORD GetRemaining() = 0;
};
