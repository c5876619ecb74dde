// The scene's reading stream for packs: a protocol-buffer zero-copy input stream over one file of
// the virtual file system, handed out through one 10 MiB buffer (a pack of that size or less is
// read with a single read).
#pragma once

#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdint>
#include <vector>

namespace Storage
{
class IStorageFile;
}

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream
{
public:
    static const int BUFFER_BYTES = 10485760;

    explicit StorageFileInputStream(Storage::IStorageFile* pFile);

    bool Next(const void** ppData, int* pSize) override;
    void BackUp(int count) override;
    bool Skip(int count) override;
    int64_t ByteCount() const override { return m_nByteCount; }

private:
    Storage::IStorageFile* m_pFile;
    std::vector<char> m_Buffer;
    int64_t m_nByteCount = 0;
    int64_t m_nRemaining = 0;
};
