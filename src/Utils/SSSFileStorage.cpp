/*
 * Serves named entries out of one pack file that is opened through a parent storage. The pack
 * begins with a four-byte table length and the table; an entry's offset leads to a record made of
 * a four-byte length and its bytes. Attach reads the table into m_Table, and Open then looks up a
 * key, seeks in the shared pack file and copies the record into a heap buffer. The parent must
 * outlive the attachment, because Detach closes the pack through it.
 */
#include <Engine/Utils/SSSFileStorage.h>

#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/RegexMatch.h>

#include "SSSFile.h"

#include <cstring>
#include <memory>

namespace Storage
{
namespace
{
// Reads little-endian fields from the table buffer; every read checks that
// the field lies inside the table's declared length.
class CTableReader
{
public:
    CTableReader(const unsigned char* pData, uint32_t size) : m_pData(pData), m_nSize(size) {}

    bool ReadU16(uint16_t& value)
    {
        // m_nPosition advances only after such a check and so never passes m_nSize, which keeps
        // this unsigned subtraction from wrapping.
        if (m_nSize - m_nPosition < 2)
            return false;
        value = static_cast<uint16_t>(m_pData[m_nPosition] | m_pData[m_nPosition + 1] << 8);
        m_nPosition += 2;
        return true;
    }

    bool ReadU32(uint32_t& value)
    {
        if (m_nSize - m_nPosition < 4)
            return false;
        value = LittleEndian32(m_pData + m_nPosition);
        m_nPosition += 4;
        return true;
    }

    bool ReadString(std::string& text)
    {
        uint16_t length;
        // The length prefix is consumed even when the text does not fit, so after a failure the
        // reader no longer stands at the start of a field and reading has to stop.
        if (!ReadU16(length) || m_nSize - m_nPosition < length)
            return false;
        text.assign(reinterpret_cast<const char*>(m_pData + m_nPosition), length);
        m_nPosition += length;
        return true;
    }

    static uint32_t LittleEndian32(const unsigned char* bytes)
    {
        // The top byte is made unsigned first, since shifting 128 or more by 24 would overflow a
        // signed int. The bytes 10 27 00 00 (hex) give 0x2710, which is 10000.
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }

private:
    const unsigned char* m_pData;
    uint32_t m_nSize;
    uint32_t m_nPosition = 0;
};

const char* KindName(const std::string& code)
{
    if (code == "GO")
        return "object";
    if (code == "C")
        return "camera";
    if (code == "L")
        return "light";
    if (code == "M")
        return "material";
    if (code == "Env")
        return "environment";
    return "";
}
}

CSSSFileStorage::~CSSSFileStorage()
{
    Detach();
}

bool CSSSFileStorage::Attach(IStorage* pParent, const std::string& packName)
{
    // The earlier pack has to be closed through the old parent, so this comes before m_pParent is
    // replaced.
    Detach();
    m_pParent = pParent;
    m_PackName = packName;
    if (!pParent)
        return false;
    m_pPackFile = pParent->Open(packName);
    if (!m_pPackFile)
        return false;
    if (ReadTableOfContents())
        return true;
    Detach();
    return false;
}

void CSSSFileStorage::Detach()
{
    if (m_pPackFile)
        m_pParent->Close(m_pPackFile);
    m_pPackFile = nullptr;
    m_Table.clear();
}

bool CSSSFileStorage::ReadTableOfContents()
{
    const int packSize = m_pPackFile->GetSize();
    unsigned char lengthBytes[4];
    if (packSize < 4 || !m_pPackFile->Read(lengthBytes, 4))
    {
        LogPrintf(g_Log, "Error: Pack \"%s\" is too short for its table of contents (%i bytes).\n",
                  m_PackName.c_str(), packSize);
        return false;
    }
    const uint32_t tableLength = CTableReader::LittleEndian32(lengthBytes);
    if (tableLength > static_cast<uint32_t>(packSize - 4))
    {
        LogPrintf(g_Log, "Error: Pack \"%s\": its table of contents of %u bytes does not fit the "
                  "pack of %i bytes.\n", m_PackName.c_str(), tableLength, packSize);
        return false;
    }
    std::unique_ptr<unsigned char[]> table(new unsigned char[tableLength > 0 ? tableLength : 1]);
    if (!m_pPackFile->Read(table.get(), static_cast<int>(tableLength)))
    {
        LogPrintf(g_Log, "Error: Failed to read the table of contents of pack \"%s\".\n",
                  m_PackName.c_str());
        return false;
    }

    CTableReader reader(table.get(), tableLength);
    uint16_t count;
    if (!reader.ReadU16(count))
    {
        LogPrintf(g_Log, "Error: Pack \"%s\": its table of contents of %u bytes holds no entry "
                  "count.\n", m_PackName.c_str(), tableLength);
        return false;
    }
    for (unsigned index = 0; index < count; ++index)
    {
        CEntry entry;
        if (!reader.ReadString(entry.m_Name) || !reader.ReadString(entry.m_Kind) ||
            !reader.ReadU32(entry.m_nOffset) || !reader.ReadU32(entry.m_nValue))
        {
            LogPrintf(g_Log, "Error: Pack \"%s\": entry %u of %u runs past the end of its table of "
                      "contents.\n", m_PackName.c_str(), index, static_cast<unsigned>(count));
            // A broken entry also drops the entries read before it: a pack is attached whole or
            // not at all.
            m_Table.clear();
            return false;
        }
        const std::string kind = KindName(entry.m_Kind);
        // An entry Lamp with code L is stored as "Lamp+light", so entries of different kinds can
        // share a name; an unlisted code leaves the bare name. When two entries give the same key,
        // the later one replaces the earlier.
        const std::string key = kind.empty() ? entry.m_Name : entry.m_Name + "+" + kind;
        m_Table[key] = entry;
    }
    return true;
}

IStorageFile* CSSSFileStorage::Open(const std::string& key)
{
    const auto found = m_Table.find(key);
    if (found == m_Table.end() || !m_pPackFile)
        return nullptr;
    const uint32_t offset = found->second.m_nOffset;
    const int packSize = m_pPackFile->GetSize();
    unsigned char lengthBytes[4];
    if (packSize < 4 || offset > static_cast<uint32_t>(packSize - 4))
    {
        LogPrintf(g_Log, "Error: Pack \"%s\": the record of \"%s\" at offset %u lies outside the "
                  "pack of %i bytes.\n", m_PackName.c_str(), key.c_str(), offset, packSize);
        return nullptr;
    }
    // Open calls share the position of the one pack file, so each seeks first; reading the length
    // then leaves the position at the record's data.
    m_pPackFile->Seek(static_cast<int>(offset));
    if (!m_pPackFile->Read(lengthBytes, 4))
    {
        LogPrintf(g_Log, "Error: Failed to read \"%s\" from pack \"%s\".\n", key.c_str(),
                  m_PackName.c_str());
        return nullptr;
    }
    const uint32_t length = CTableReader::LittleEndian32(lengthBytes);
    // The offset is at most packSize - 4, so the right side cannot wrap. In a pack of 100 bytes a
    // record at offset 90 may hold at most 6 bytes.
    if (length > static_cast<uint32_t>(packSize) - offset - 4)
    {
        LogPrintf(g_Log, "Error: Pack \"%s\": the %u bytes of \"%s\" at offset %u run past the end "
                  "of the pack of %i bytes.\n", m_PackName.c_str(), length, key.c_str(), offset,
                  packSize);
        return nullptr;
    }
    std::unique_ptr<char[]> data(new char[length > 0 ? length : 1]);
    if (!m_pPackFile->Read(data.get(), static_cast<int>(length)))
    {
        LogPrintf(g_Log, "Error: Failed to read \"%s\" from pack \"%s\".\n", key.c_str(),
                  m_PackName.c_str());
        return nullptr;
    }
    // The returned file owns its copy and stays readable after Detach. The caller gives it back
    // through Close, which deletes it.
    return new CSSSFile(std::move(data), static_cast<int>(length));
}

void CSSSFileStorage::Close(IStorageFile* pFile)
{
    delete pFile;
}

bool CSSSFileStorage::Find(const std::string& pattern, std::vector<std::string>* pList)
{
    const RegexMatch::CPattern expression(pattern, true, "CSSSFileStorage::Find");
    bool bFound = false;
    for (const auto& entry : m_Table)
    {
        if (!RegexMatch::MatchWhole(expression, entry.first))
            continue;
        if (!pList)
            return true;
        pList->push_back(entry.first);
        bFound = true;
    }
    return bFound;
}
}
