/*
 * Finds the kerning between two glyphs in font units, from the font's GPOS table when it has one
 * and otherwise through FreeType's own kerning call. The constructor loads the raw table and
 * records, per script, which lookups the "kern" features use. A query then walks those lookups,
 * their subtables and finally the glyph pair or class records, adding up the advance changes.
 * Offsets in the table are relative to the structure that holds them, so each step adds its offset
 * to that structure's position.
 */
#include "Kerning.h"

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <set>

namespace
{
const unsigned LOOKUP_PAIR = 2;
const unsigned LOOKUP_EXTENSION = 9;
const unsigned VALUE_X_ADVANCE = 0x0004;

// Each set bit in the low byte stands for one 16-bit field, so format 0x0005 has two fields and
// takes 4 bytes.
unsigned ValueRecordSize(unsigned format)
{
    unsigned bits = 0;
    for (unsigned f = format & 0xFF; f; f >>= 1)
        bits += f & 1;
    return bits * 2;
}

// Byte position of XAdvance inside a value record, or -1 when the record has none.
int XAdvancePosition(unsigned format)
{
    if (!(format & VALUE_X_ADVANCE))
        return -1;
    // Fields are stored in bit order, so only the two lower bits can put fields before XAdvance:
    // format 0x0005 gives 2, 0x0007 gives 4.
    return static_cast<int>(((format & 1) + ((format >> 1) & 1)) * 2);
}
}

// Keeps the face for the fallback in GetPairAdjustment, so the face must stay open while pairs are
// queried.
CKerning::CKerning(FT_Face face) : m_Face(face)
{
    FT_ULong length = 0;
    // With a null buffer and length 0, FreeType reports only the table's size. Ten bytes are the
    // header up to the lookup list offset; with less, m_Gpos stays empty, which selects the
    // fallback.
    if (FT_Load_Sfnt_Table(face, TTAG_GPOS, 0, nullptr, &length) != 0 || length < 10)
        return;
    m_Gpos.resize(length);
    if (FT_Load_Sfnt_Table(face, TTAG_GPOS, 0, m_Gpos.data(), &length) != 0)
    {
        // The buffer already has its full size here, so it must be emptied or it would pass for a
        // loaded table.
        m_Gpos.clear();
        return;
    }
    m_FeatureList = U16(6);
    m_LookupList = U16(8);
    // Has to follow the assignment of m_FeatureList, which ReadKernLookups reads.
    ReadScripts();
}

// Values are big-endian: bytes 0x01 0x2C give 300. A read outside the table gives 0, so a
// truncated table looks like one with zero counts and offsets.
unsigned CKerning::U16(size_t offset) const
{
    if (!Inside(offset, 2))
        return 0;
    return (unsigned(m_Gpos[offset]) << 8) | m_Gpos[offset + 1];
}

uint32_t CKerning::U32(size_t offset) const
{
    return (uint32_t(U16(offset)) << 16) | U16(offset + 2);
}

void CKerning::ReadScripts()
{
    const size_t scriptList = U16(4);
    const unsigned scriptCount = U16(scriptList);
    for (unsigned i = 0; i < scriptCount; ++i)
    {
        const size_t record = scriptList + 2 + i * 6;
        // The tag is taken straight from the buffer, without the bounds check in U16, so the whole
        // 6-byte record is checked first.
        if (!Inside(record, 6))
            break;
        const std::string tag(reinterpret_cast<const char*>(&m_Gpos[record]), 4);
        const size_t script = scriptList + U16(record + 4);
        const unsigned defaultLangSys = U16(script);
        // Only the default language system is used. A script without one gets no entry and later
        // falls back to "DFLT"; a script with one but no "kern" feature gets an empty list and so
        // no kerning.
        if (defaultLangSys)
            m_ScriptLookups[tag] = ReadKernLookups(script + defaultLangSys);
    }
}

std::vector<unsigned> CKerning::ReadKernLookups(size_t langSys) const
{
    // A set, because several features may name the same lookup, which would otherwise be added
    // twice. It also yields the indices in ascending order.
    std::set<unsigned> lookups;
    const unsigned featureCount = U16(m_FeatureList);
    const unsigned indexCount = U16(langSys + 4);
    for (unsigned i = 0; i < indexCount; ++i)
    {
        const unsigned featureIndex = U16(langSys + 6 + i * 2);
        if (featureIndex >= featureCount)
            continue;
        const size_t record = m_FeatureList + 2 + featureIndex * 6;
        if (!Inside(record, 6) || std::string(reinterpret_cast<const char*>(&m_Gpos[record]), 4) != "kern")
            continue;
        const size_t feature = m_FeatureList + U16(record + 4);
        const unsigned lookupCount = U16(feature + 2);
        for (unsigned k = 0; k < lookupCount; ++k)
            lookups.insert(U16(feature + 4 + k * 2));
    }
    // Lookups apply in the order of the lookup list.
    return std::vector<unsigned>(lookups.begin(), lookups.end());
}

// Returns the glyph's position in the coverage table, which format 1 pair subtables use to pick a
// pair set, or -1 if the glyph is not covered.
int CKerning::CoverageIndex(size_t coverage, FT_UInt glyph) const
{
    const unsigned format = U16(coverage);
    const unsigned count = U16(coverage + 2);
    if (format == 1)
    {
        for (unsigned i = 0; i < count; ++i)
            if (U16(coverage + 4 + i * 2) == glyph)
                return static_cast<int>(i);
    }
    else if (format == 2)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            const size_t range = coverage + 4 + i * 6;
            const unsigned start = U16(range), end = U16(range + 2);
            if (glyph >= start && glyph <= end)
                return static_cast<int>(U16(range + 4) + (glyph - start));
        }
    }
    return -1;
}

// A glyph that is not listed belongs to class 0, which is a real class with its own records, so 0
// does not mean failure.
unsigned CKerning::GlyphClass(size_t classDef, FT_UInt glyph) const
{
    const unsigned format = U16(classDef);
    if (format == 1)
    {
        const unsigned start = U16(classDef + 2), count = U16(classDef + 4);
        if (glyph >= start && glyph < start + count)
            return U16(classDef + 6 + (glyph - start) * 2);
    }
    else if (format == 2)
    {
        const unsigned count = U16(classDef + 2);
        for (unsigned i = 0; i < count; ++i)
        {
            const size_t range = classDef + 4 + i * 6;
            if (glyph >= U16(range) && glyph <= U16(range + 2))
                return U16(range + 4);
        }
    }
    return 0;
}

// Returns true when the subtable has a record for the pair, even if that record changes nothing,
// because a match stops the search in ApplyLookup. Only the first glyph's XAdvance is added; the
// second value record matters just for the record size.
bool CKerning::ApplyPairSubtable(size_t subtable, FT_UInt first, FT_UInt second, int& adjustment) const
{
    const unsigned format = U16(subtable);
    const int coverageIndex = CoverageIndex(subtable + U16(subtable + 2), first);
    if (coverageIndex < 0)
        return false;
    const unsigned format1 = U16(subtable + 4), format2 = U16(subtable + 6);
    const unsigned size1 = ValueRecordSize(format1), size2 = ValueRecordSize(format2);
    const int xAdvance = XAdvancePosition(format1);

    if (format == 1)
    {
        const unsigned pairSetCount = U16(subtable + 8);
        if (static_cast<unsigned>(coverageIndex) >= pairSetCount)
            return false;
        const size_t pairSet = subtable + U16(subtable + 10 + coverageIndex * 2);
        const unsigned pairCount = U16(pairSet);
        const size_t recordSize = 2 + size1 + size2;
        for (unsigned i = 0; i < pairCount; ++i)
        {
            const size_t record = pairSet + 2 + i * recordSize;
            if (U16(record) != second)
                continue;
            // The cast restores the sign: 0xFFCE becomes -50, which moves the glyphs closer.
            if (xAdvance >= 0)
                adjustment += static_cast<int16_t>(U16(record + 2 + xAdvance));
            return true;
        }
        return false;
    }
    if (format == 2)
    {
        const size_t classDef1 = subtable + U16(subtable + 8);
        const size_t classDef2 = subtable + U16(subtable + 10);
        const unsigned class1Count = U16(subtable + 12), class2Count = U16(subtable + 14);
        const unsigned class1 = GlyphClass(classDef1, first), class2 = GlyphClass(classDef2, second);
        if (class1 >= class1Count || class2 >= class2Count)
            return false;
        // Records form a matrix with a row per first class. With 5 second classes, classes 2 and 3
        // and 2-byte records, the offset is 16 + (2 * 5 + 3) * 2 = 42.
        const size_t record = subtable + 16 + (class1 * class2Count + class2) * (size1 + size2);
        if (xAdvance >= 0)
            adjustment += static_cast<int16_t>(U16(record + xAdvance));
        return true;
    }
    return false;
}

bool CKerning::ApplyLookup(unsigned lookupIndex, FT_UInt first, FT_UInt second, int& adjustment) const
{
    if (lookupIndex >= U16(m_LookupList))
        return false;
    const size_t lookup = m_LookupList + U16(m_LookupList + 2 + lookupIndex * 2);
    const unsigned type = U16(lookup);
    const unsigned subtableCount = U16(lookup + 4);
    for (unsigned i = 0; i < subtableCount; ++i)
    {
        size_t subtable = lookup + U16(lookup + 6 + i * 2);
        unsigned subtableType = type;
        if (type == LOOKUP_EXTENSION)
        {
            subtableType = U16(subtable + 2);
            // The 32-bit offset counts from the extension subtable itself, so the real type must
            // be read before the position moves.
            subtable += U32(subtable + 4);
        }
        if (subtableType != LOOKUP_PAIR)
            continue;
        // The first subtable that applies ends the lookup.
        if (ApplyPairSubtable(subtable, first, second, adjustment))
            return true;
    }
    return false;
}

// Both sources give unscaled font units, so the caller converts to pixels. The fallback is used
// only when no GPOS table was loaded, not when GPOS lacks the pair.
int CKerning::GetPairAdjustment(const std::string& script, FT_UInt first, FT_UInt second) const
{
    if (m_Gpos.empty())
    {
        FT_Vector kern{0, 0};
        if (FT_HAS_KERNING(m_Face) && FT_Get_Kerning(m_Face, first, second, FT_KERNING_UNSCALED, &kern) == 0)
            return static_cast<int>(kern.x);
        return 0;
    }
    auto lookups = m_ScriptLookups.find(script);
    if (lookups == m_ScriptLookups.end())
        lookups = m_ScriptLookups.find("DFLT");
    if (lookups == m_ScriptLookups.end())
        return 0;
    int adjustment = 0;
    // Within one lookup the first match wins, but separate lookups add up: -40 and 10 give -30.
    for (unsigned lookup : lookups->second)
        ApplyLookup(lookup, first, second, adjustment);
    return adjustment;
}
