/*
 * Moves sounds between files and interleaved float samples. Wave files are read whole into memory
 * and searched chunk by chunk, and written as one 32-bit float block; Ogg Vorbis is decoded
 * through vorbisfile to 16-bit integers before it becomes float. Multi-byte values are put
 * together and taken apart byte by byte, so the header code does not depend on the byte order of
 * the machine. Failures come back as false with a message that names the path.
 */
#include "Sound.h"

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace scenesounds
{
namespace
{
const uint16_t FORMAT_PCM = 1;
const uint16_t FORMAT_FLOAT = 3;
const uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

uint32_t Le32(const uint8_t* p)
{
    // The top byte is widened to unsigned first, since shifting a value of 0x80 or more by 24 does
    // not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
}

Sound Silence(int rate, int channels, size_t frames)
{
    Sound sound;
    sound.rate = rate;
    sound.channels = channels;
    sound.samples.assign(frames * channels, 0.0f);
    return sound;
}

bool ReadWave(const std::string& path, Sound& sound, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = path + ": not a RIFF/WAVE file";
        return false;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t dataBytes = 0;
    // Chunks may come in any order and unknown ones are passed over, so the format is judged only
    // after the loop. The sound is not touched until that check has passed.
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const uint32_t size = Le32(&bytes[at + 4]);
        const size_t body = at + 8;
        // A stated size that runs past the end of the file is cut to what is there, so a shortened
        // data chunk still gives its samples.
        const size_t available = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && available >= 16)
        {
            format = Le16(&bytes[body]);
            channels = Le16(&bytes[body + 2]);
            rate = Le32(&bytes[body + 4]);
            bits = Le16(&bytes[body + 14]);
            if (format == FORMAT_EXTENSIBLE && available >= 26)
                format = Le16(&bytes[body + 24]);   // the first two bytes of the sub-format GUID
        }
        else if (std::memcmp(&bytes[at], "data", 4) == 0)
        {
            data = &bytes[body];
            dataBytes = available;
        }
        // Chunks are padded to an even length and the pad byte is not in the size: after a chunk
        // of 5 bytes the next starts 6 further on.
        at = body + size + (size & 1);
    }
    const bool pcm16 = format == FORMAT_PCM && bits == 16;
    const bool float32 = format == FORMAT_FLOAT && bits == 32;
    if (!data || channels == 0 || rate == 0 || !(pcm16 || float32))
    {
        error = path + ": only 16-bit PCM or 32-bit float wave data is read";
        return false;
    }
    sound.rate = static_cast<int>(rate);
    sound.channels = channels;
    const size_t width = bits / 8;
    // Drops a partial frame at the end: 11 bytes of 16-bit stereo hold 5 samples, of which 4 are
    // kept. At relies on whole frames.
    const size_t count = dataBytes / width / channels * channels;
    sound.samples.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t* p = data + i * width;
        if (pcm16)
            sound.samples[i] = static_cast<int16_t>(Le16(p)) / 32768.0f;
        else
        {
            const uint32_t raw = Le32(p);
            std::memcpy(&sound.samples[i], &raw, 4);
        }
    }
    return true;
}

bool WriteWave(const std::string& path, const Sound& sound, std::string& error)
{
    const uint32_t dataBytes = static_cast<uint32_t>(sound.samples.size() * 4);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // Counts everything after this field: 4 bytes for "WAVE", 26 for the format chunk with its
    // header, 8 for the data header, then the samples. It has to change along with the chunks
    // written below.
    Put32(out, 4 + 26 + 8 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 18);
    Put16(out, FORMAT_FLOAT);
    Put16(out, static_cast<uint16_t>(sound.channels));
    Put32(out, static_cast<uint32_t>(sound.rate));
    // Bytes per second and then bytes per frame: stereo at 44100 Hz gives 352800 and 8.
    Put32(out, static_cast<uint32_t>(sound.rate * sound.channels * 4));
    Put16(out, static_cast<uint16_t>(sound.channels * 4));
    Put16(out, 32);
    // The length of the format extension, which is empty; these two bytes make the chunk 18 long
    // instead of 16.
    Put16(out, 0);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, dataBytes);
    // Samples go out bit for bit, without clipping, so values above 1.0 survive until a later step
    // lowers the level.
    for (float sample : sound.samples)
    {
        uint32_t raw;
        std::memcpy(&raw, &sample, 4);
        Put32(out, raw);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // A failed open leaves the stream in its failed state, so no separate test is needed after
    // opening.
    if (!file)
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool DecodeOgg(const std::string& path, Sound& sound, std::string& error)
{
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) < 0)
    {
        error = path + ": not an Ogg Vorbis file";
        return false;
    }
    const vorbis_info* info = ov_info(&file, -1);
    sound.rate = static_cast<int>(info->rate);
    sound.channels = info->channels;
    sound.samples.clear();
    char buffer[4096];
    int section = 0;
    for (;;)
    {
        // Asks for little-endian, two-byte, signed samples, the layout that Le16 and the cast
        // below expect. A call may return less than the buffer holds, so only got bytes are used.
        const long got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
        // A negative result also stands for a gap in the data; the whole decode fails there
        // instead of going on with a piece missing. The sound may already hold samples by then, so
        // callers must not use it after false.
        if (got < 0)
        {
            ov_clear(&file);
            error = path + ": error in the stream";
            return false;
        }
        if (got == 0)
            break;
        for (long i = 0; i + 1 < got; i += 2)
            sound.samples.push_back(static_cast<int16_t>(Le16(reinterpret_cast<uint8_t*>(buffer) + i)) / 32768.0f);
    }
    // Once the file has opened, each way out has to pass through ov_clear, which frees the decoder
    // and closes the file.
    ov_clear(&file);
    return true;
}
}
