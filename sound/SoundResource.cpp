#include "SoundResource.h"

HRSRC FindSoundResource(DWORD resourceId, const std::string& name)
{
    HMODULE module = GetModuleHandleA(nullptr);
    // Resource numbers are 16-bit; a larger value would be taken for a name's address.
    if (resourceId > 0xFFFF)
        return nullptr;
    if (resourceId)
        return FindResourceA(module, MAKEINTRESOURCEA(resourceId), RT_RCDATA);
    if (name.empty())
        return nullptr;
    return FindResourceA(module, name.c_str(), RT_RCDATA);
}
