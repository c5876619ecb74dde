// A storage in memory for tests of what reads through the virtual file system: named files
// served as copies, a name list that Find hands out, and a record of what was asked of it.
#pragma once

#include <Engine/Utils/Storage.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Storage:: spelt out: <windows.h> has a COM interface of the same name.
class CMemoryStorage : public Storage::IStorage
{
public:
    // One file: a copy of the bytes, read by position like a pack entry.
    class CFile : public Storage::IStorageFile
    {
    public:
        explicit CFile(const std::string& bytes) : m_Bytes(bytes) {}
        int GetSize() override { return static_cast<int>(m_Bytes.size()); }
        int Read(void* buffer, int count) override
        {
            if (count < 0 || m_nPosition < 0 || m_nPosition + count > GetSize())
                return 0;
            std::memcpy(buffer, m_Bytes.data() + m_nPosition, static_cast<size_t>(count));
            m_nPosition += count;
            return 1;
        }
        int Tell() override { return m_nPosition; }
        void Seek(int position) override { m_nPosition = position; }
        const void* GetData(int count) override
        {
            if (count < 0 || m_nPosition < 0 || m_nPosition + count > GetSize())
                return nullptr;
            return m_Bytes.data() + m_nPosition;
        }
        void ReleaseData() override {}

    private:
        std::string m_Bytes;
        int m_nPosition = 0;
    };

    Storage::IStorageFile* Open(const std::string& name) override
    {
        const auto found = m_Files.find(name);
        return found == m_Files.end() ? nullptr : new CFile(found->second);
    }
    void Close(Storage::IStorageFile* pFile) override
    {
        m_Closed.push_back(pFile);
        delete pFile;
    }
    // Appends m_Names (not a match of the pattern) and answers m_bFindResult.
    bool Find(const std::string&, std::vector<std::string>* pList) override
    {
        ++m_nFinds;
        if (pList)
            pList->insert(pList->end(), m_Names.begin(), m_Names.end());
        return m_bFindResult;
    }
    int64_t GetFileTime(const std::string& name) override { return m_Files.count(name) ? m_nTime : 0; }

    std::map<std::string, std::string> m_Files;
    std::vector<std::string> m_Names;
    bool m_bFindResult = false;
    int64_t m_nTime = 0;
    int m_nFinds = 0;
    std::vector<Storage::IStorageFile*> m_Closed;
};
