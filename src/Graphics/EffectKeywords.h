// The words of effect descriptions for Direct3D 9 device states and their values
// (State="ColorOp" Value="Modulate"), turned into the numbers Direct3D expects. A
// failed lookup returns 0 and writes what it would have accepted into "expected"
// (keys in ascending byte order joined by ", ", or a fixed text for numbers); the
// caller passes an empty string and treats a non-empty one as failure.
#pragma once

#include <windows.h>

#include <map>
#include <string>

typedef std::map<std::string, DWORD> EffectKeywordMap;

// The shared map lookup of an upper-case key.
DWORD FindKeyword(const EffectKeywordMap& map, const std::string& key, std::string& expected);

DWORD FindTextureStageState(const std::string& text, std::string& expected);
DWORD FindTextureStageValue(DWORD state, const std::string& text, std::string& expected);
DWORD FindSamplerState(const std::string& text, std::string& expected);
DWORD FindSamplerValue(DWORD state, const std::string& text, std::string& expected);
DWORD FindRenderState(const std::string& text, std::string& expected);
DWORD FindRenderStateValue(const std::string& text, DWORD state, std::string& expected);
DWORD FindTransform(const std::string& text, std::string& expected);
DWORD FindDeclType(const std::string& text, std::string& expected);
DWORD FindDeclUsage(const std::string& text, std::string& expected);
// Bytes a vertex element of the type takes; 0 for a type without a key.
unsigned DeclTypeSize(DWORD type);

// Numbers as written, read from the beginning of the text; what follows is ignored.
// The "%i" form: optional sign, then hexadecimal after 0x, octal after a leading 0, or
// decimal, kept modulo 2^32.
bool ReadInteger(const char* text, long& value);
// The "%u" form: optional sign and decimal digits, modulo 2^32.
bool ReadUnsigned(const char* text, unsigned long& value);
// The "%f" form.
bool ReadFloat(const char* text, float& value);
