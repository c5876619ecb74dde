// Reads little-endian values from a byte buffer with every read checked against its end, for the
// readers of the source assets' binary files.
#pragma once

#include "Math.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace scenegen
{
class BinaryReader
{
public:
    explicit BinaryReader(const std::vector<uint8_t>& bytes) : m_Bytes(bytes) {}

    size_t Left() const { return m_Bytes.size() - m_At; }
    bool Magic(const char* tag)
    {
        const size_t n = std::strlen(tag);
        if (Left() < n || std::memcmp(m_Bytes.data() + m_At, tag, n) != 0)
            return false;
        m_At += n;
        return true;
    }
    bool U8(uint8_t& v) { return Raw(&v, 1); }
    bool U16(uint16_t& v) { return Raw(&v, 2); }
    bool U32(uint32_t& v) { return Raw(&v, 4); }
    bool F32(float& v) { return Raw(&v, 4); }
    bool Vec(Vec3& v) { return F32(v.x) && F32(v.y) && F32(v.z); }
    bool Quaternion(Quat& q) { return F32(q.x) && F32(q.y) && F32(q.z) && F32(q.w); }
    // A count of records of at least minimumSize bytes each that the rest of the buffer can hold.
    bool Count(uint32_t& count, size_t minimumSize) { return U32(count) && uint64_t(count) * minimumSize <= Left(); }
    // A string with a 32-bit length before it.
    bool String(std::string& s)
    {
        uint32_t length = 0;
        if (!U32(length) || length > Left())
            return false;
        s.assign(reinterpret_cast<const char*>(m_Bytes.data() + m_At), length);
        m_At += length;
        return true;
    }

private:
    // The host is little-endian (x86), as the files are.
    bool Raw(void* out, size_t n)
    {
        if (Left() < n)
            return false;
        std::memcpy(out, m_Bytes.data() + m_At, n);
        m_At += n;
        return true;
    }

    const std::vector<uint8_t>& m_Bytes;
    size_t m_At = 0;
};
}
