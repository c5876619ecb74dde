// Pair kerning of an OpenType font as a text layout would apply it: the "kern" feature of the
// font's GPOS table for the pair's script, or the legacy "kern" table when there is no GPOS.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CKerning
{
public:
    explicit CKerning(FT_Face face);

    // The horizontal adjustment between two glyphs in font units (the first glyph's advance
    // grows by it). The script tag ("latn", "cyrl") picks the GPOS lookups.
    int GetPairAdjustment(const std::string& script, FT_UInt first, FT_UInt second) const;
    bool HasGpos() const { return !m_Gpos.empty(); }

private:
    unsigned U16(size_t offset) const;
    uint32_t U32(size_t offset) const;
    bool Inside(size_t offset, size_t bytes) const { return offset + bytes <= m_Gpos.size(); }
    void ReadScripts();
    std::vector<unsigned> ReadKernLookups(size_t langSys) const;
    // Coverage index of the glyph, or -1.
    int CoverageIndex(size_t coverage, FT_UInt glyph) const;
    unsigned GlyphClass(size_t classDef, FT_UInt glyph) const;
    // One pair-positioning subtable; false when it does not apply to the pair.
    bool ApplyPairSubtable(size_t subtable, FT_UInt first, FT_UInt second, int& adjustment) const;
    bool ApplyLookup(unsigned lookup, FT_UInt first, FT_UInt second, int& adjustment) const;

    FT_Face m_Face;
    std::vector<unsigned char> m_Gpos;
    size_t m_FeatureList = 0;
    size_t m_LookupList = 0;
    // Lookup indices of the "kern" feature per script tag, in application order.
    std::map<std::string, std::vector<unsigned>> m_ScriptLookups;
};
