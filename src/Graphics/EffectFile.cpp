/*
 * Ties one effect file in a storage to the effect built from it. The constructor opens the file
 * and reads only the name and condition textures; the file stays open so that GetEffect can build
 * the whole effect on first demand and keep it. ReadHeader drops that effect, which makes the next
 * GetEffect build a new one. IsModified only reports a change on disk, and rereading is left to
 * the caller.
 */
#include <Engine/Graphics/EffectFile.h>

#include "EffectParser.h"

#include <Engine/Utils/LogFile.h>
#include <Engine/Utils/Storage.h>

#include <pugixml.hpp>

EffectFile::EffectFile(const std::string& fileName, Storage::IStorage* pStorage, EffectLuaState* pLuaState)
    : m_pStorage(pStorage), m_pLuaState(pLuaState), m_FileName(fileName), m_Status()
{
    // The name as a path relative to the current folder: a file there is watched.
    m_bWatched = _stat64(m_FileName.c_str(), &m_Status) == 0;
    ReadHeader();
}

EffectFile::~EffectFile()
{
    CloseFile();
}

// The source gives up its file handle, otherwise both destructors would close the same file.
EffectFile::EffectFile(EffectFile&& other) noexcept
    : m_pStorage(other.m_pStorage), m_pFile(other.m_pFile), m_pLuaState(other.m_pLuaState),
      m_FileName(std::move(other.m_FileName)), m_EffectName(std::move(other.m_EffectName)),
      m_ConditionTextures(std::move(other.m_ConditionTextures)), m_pEffect(std::move(other.m_pEffect)),
      m_Status(other.m_Status), m_bWatched(other.m_bWatched)
{
    other.m_pFile = nullptr;
}

EffectFile& EffectFile::operator=(EffectFile&& other) noexcept
{
    if (this == &other)
        return *this;
    // Must come before m_pStorage is replaced, because a file is closed by the storage that opened
    // it.
    CloseFile();
    m_pStorage = other.m_pStorage;
    m_pFile = other.m_pFile;
    other.m_pFile = nullptr;
    m_pLuaState = other.m_pLuaState;
    m_FileName = std::move(other.m_FileName);
    m_EffectName = std::move(other.m_EffectName);
    m_ConditionTextures = std::move(other.m_ConditionTextures);
    m_pEffect = std::move(other.m_pEffect);
    m_Status = other.m_Status;
    m_bWatched = other.m_bWatched;
    return *this;
}

void EffectFile::CloseFile()
{
    if (m_pFile && m_pStorage)
        m_pStorage->Close(m_pFile);
    m_pFile = nullptr;
}

void EffectFile::ReadHeaderFrom(Storage::IStorage* pStorage)
{
    // Closed here while m_pStorage is still the old one; the close inside ReadHeader would hand
    // the file to the new storage.
    CloseFile();
    m_pStorage = pStorage;
    ReadHeader();
}

void EffectFile::ReadHeader()
{
    CloseFile();
    m_pFile = m_pStorage ? m_pStorage->Open(m_FileName) : nullptr;
    m_EffectName.clear();
    m_ConditionTextures.clear();
    // This is the owning pointer, so weak pointers given out earlier expire unless someone holds a
    // lock on them.
    m_pEffect.reset();
    if (!m_pFile)
        return;
    const int size = m_pFile->GetSize();
    m_pFile->Seek(0);
    const void* pData = size > 0 ? m_pFile->GetData(size) : nullptr;
    if (!pData)
        return;
    // A header that is not well-formed still gives what could be read of it.
    pugi::xml_document document;
    document.load_buffer(pData, static_cast<size_t>(size));
    // The data can be released at once because load_buffer parses a copy of its own.
    m_pFile->ReleaseData();
    // Missing nodes need no checks: a null pugixml node gives null children and an empty
    // child_value, so a file without a name just leaves the name empty.
    const pugi::xml_node root = document.document_element();
    m_EffectName = root.child("Name").child_value();
    const pugi::xml_node condition = root.child("Condition");
    for (pugi::xml_node texture = condition.child("Texture"); texture; texture = texture.next_sibling("Texture"))
        m_ConditionTextures.push_back(texture.child_value());
}

// The caller gets a weak pointer because the effect belongs to this object and goes away with it
// or on the next ReadHeader.
std::weak_ptr<Effect> EffectFile::GetEffect()
{
    if (m_pEffect)
        return m_pEffect;
    m_pEffect = std::make_shared<Effect>();
    m_pEffect->GetMetaText().SetLuaState(m_pLuaState);
    m_pEffect->SetFileName(m_FileName);
    // Without an open file the empty effect is kept as well, and later calls return it until the
    // header is read again.
    if (!m_pFile)
        return m_pEffect;
    const int size = m_pFile->GetSize();
    m_pFile->Seek(0);
    const char* text = size > 0 ? static_cast<const char*>(m_pFile->GetData(size)) : nullptr;
    const size_t length = text ? static_cast<size_t>(size) : 0;
    // A meta effect keeps its text for the materials' expansion.
    if (!m_pEffect->SetMetaText(text, length))
    {
        EffectParser parser;
        parser.Parse(text, length, m_pEffect.get());
        if (!parser.GetMessages().empty())
        {
            LogPrintf(g_Log, "Messages on load effect file %s:\n", m_FileName.c_str());
            for (const std::string& message : parser.GetMessages())
                LogPrintf(g_Log, "%s\n", message.c_str());
        }
    }
    // Released only after SetMetaText and the parser are done, since both read the file's buffer
    // directly.
    if (text)
        m_pFile->ReleaseData();
    return m_pEffect;
}

bool EffectFile::IsModified()
{
    if (!m_bWatched)
        return false;
    struct _stat64 status;
    // A file that is gone for the moment is not a change. The old status stays, so its return with
    // another time is reported.
    if (_stat64(m_FileName.c_str(), &status) != 0)
        return false;
    const bool bChanged = status.st_mtime != m_Status.st_mtime;
    // Storing the new status makes each change show up once: the next call compares with this one.
    m_Status = status;
    return bChanged;
}
