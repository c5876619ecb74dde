/*
 * Works out how long a MIDI file lasts by walking the events of its tracks without playing them. A
 * bounded reader steps through one track at a time, while the tempo changes of all tracks gather
 * in one map keyed by tick, and the latest event tick is kept. Only after the last track is the
 * map turned into seconds, because a tempo change in one track applies to the others too.
 */
#include "MidiFile.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace scenesounds
{
namespace
{
class Reader
{
public:
    Reader(const std::vector<uint8_t>& bytes, size_t from, size_t to) : m_Bytes(bytes), m_At(from), m_End(to) {}
    bool Done() const { return m_At >= m_End; }
    bool Byte(uint8_t& b)
    {
        if (m_At >= m_End)
            return false;
        b = m_Bytes[m_At++];
        return true;
    }
    bool Skip(size_t n)
    {
        // Compares with what is left instead of adding first, so a huge n cannot wrap round. m_At
        // never passes m_End, which keeps the subtraction from going below zero.
        if (n > m_End - m_At)
            return false;
        m_At += n;
        return true;
    }
    // A variable-length quantity: at most four bytes of seven bits.
    bool Quantity(uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            uint8_t b;
            if (!Byte(b))
                return false;
            // The high bit says that another byte follows: 81 48 gives 1 * 128 + 72 = 200. A
            // fourth byte that still has it set makes the call fail.
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    size_t At() const { return m_At; }

private:
    // Only a reference, so the bytes must outlive the reader.
    const std::vector<uint8_t>& m_Bytes;
    size_t m_At, m_End;
};

uint32_t Be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
}

bool MidiSeconds(const std::string& path, double& seconds, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 14 || std::string(bytes.begin(), bytes.begin() + 4) != "MThd" || Be32(&bytes[4]) < 6)
    {
        error = path + ": not a MIDI file";
        return false;
    }
    const unsigned tracks = (bytes[10] << 8) | bytes[11];
    const unsigned division = (bytes[12] << 8) | bytes[13];
    if (division == 0 || (division & 0x8000))
    {
        error = path + ": only a time division in ticks per quarter note is read";
        return false;
    }
    std::map<uint64_t, uint32_t> tempos;     // tick -> microseconds per quarter note
    uint64_t lastTick = 0;
    // Goes by the header's stated length, so a header longer than six bytes is stepped over
    // correctly.
    size_t at = 8 + Be32(&bytes[4]);
    for (unsigned t = 0; t < tracks; ++t)
    {
        // The order matters: the first test makes sure that the eight header bytes exist before
        // they are read, and keeps the subtraction in the last one from wrapping.
        if (at + 8 > bytes.size() || std::string(bytes.begin() + at, bytes.begin() + at + 4) != "MTrk" ||
            Be32(&bytes[at + 4]) > bytes.size() - at - 8)
        {
            error = path + ": a track is missing or cut short";
            return false;
        }
        Reader r(bytes, at + 8, at + 8 + Be32(&bytes[at + 4]));
        // The next track starts where the stated length ends, wherever the event loop below stops.
        at += 8 + Be32(&bytes[at + 4]);
        uint64_t tick = 0;
        uint8_t status = 0;
        while (!r.Done())
        {
            uint32_t delta, length;
            uint8_t b;
            if (!r.Quantity(delta) || !r.Byte(b))
                break;
            tick += delta;
            bool ok = true;
            if (b == 0xFF)
            {
                uint8_t type;
                ok = r.Byte(type) && r.Quantity(length);
                // Three bytes, highest first: 07 A1 20 is 500000 microseconds, or 120 beats a
                // minute. A later change at the same tick replaces the earlier one.
                if (ok && type == 0x51 && length == 3)
                {
                    uint8_t t0 = 0, t1 = 0, t2 = 0;
                    ok = r.Byte(t0) && r.Byte(t1) && r.Byte(t2);
                    if (ok)
                        tempos[tick] = (t0 << 16) | (t1 << 8) | t2;
                }
                else
                    ok = ok && r.Skip(length);
            }
            else if (b == 0xF0 || b == 0xF7)
                ok = r.Quantity(length) && r.Skip(length);
            else
            {
                // Running status: an event that starts with a data byte repeats the last status.
                const bool running = !(b & 0x80);
                if (!running)
                    status = b;
                const uint8_t kind = status & 0xF0;
                const size_t size = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
                // With running status b was already the first data byte, so one less is left to
                // skip: after 90 3C 40, an event 3C 00 skips only the 00. A data byte before any
                // status is an error.
                ok = status != 0 && r.Skip(running ? size - 1 : size);
            }
            if (!ok)
            {
                error = path + ": an event is cut short";
                return false;
            }
            lastTick = std::max(lastTick, tick);
        }
    }
    // Integrate the tempo map up to the last event; 120 beats a minute until the first change.
    seconds = 0;
    uint64_t from = 0;
    uint32_t tempo = 500000;
    // With 480 ticks per quarter, 960 ticks at 500000 and 960 more at 250000 give 1 + 0.5 = 1.5
    // seconds. The map is in tick order, so no stretch is negative, and a change at or after the
    // last event adds nothing.
    for (const auto& [tick, value] : tempos)
    {
        if (tick >= lastTick)
            break;
        seconds += static_cast<double>(tick - from) / division * tempo / 1e6;
        from = tick;
        tempo = value;
    }
    seconds += static_cast<double>(lastTick - from) / division * tempo / 1e6;
    return true;
}
}
