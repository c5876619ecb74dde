// Makes the sounds that the sound tests read: wave files written byte by byte (among them the
// broken ones a reader must refuse) and Ogg Vorbis encoded with libvorbisenc. The same run
// always writes the same bytes.
//   soundgen <output folder>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const double PI = 3.14159265358979323846;

// A growing byte buffer that writes numbers low byte first, as RIFF files need, whatever the byte
// order of the machine.
class CBytes
{
public:
    // Copies exactly four characters and no terminator, so the text must have at least four.
    void Tag(const char* fourCC) { m_Data.insert(m_Data.end(), fourCC, fourCC + 4); }
    // Bits above the lowest 16 are dropped.
    void U16(unsigned value)
    {
        m_Data.push_back(static_cast<uint8_t>(value & 0xFF));
        m_Data.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    }
    void U32(uint32_t value)
    {
        // The low half goes first, which keeps the whole number little-endian: 22050 = 0x5622
        // becomes 22 56 00 00.
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    void Append(const std::vector<uint8_t>& bytes) { m_Data.insert(m_Data.end(), bytes.begin(), bytes.end()); }

    std::vector<uint8_t> m_Data;
};

// 16-bit samples of a sine per channel (440 Hz left or mono, 660 Hz right) at half scale.
std::vector<uint8_t> SinePcm(unsigned channels, unsigned rate, unsigned frames)
{
    CBytes pcm;
    for (unsigned frame = 0; frame < frames; ++frame)
        for (unsigned channel = 0; channel < channels; ++channel)
        {
            const double hertz = channel == 0 ? 440.0 : 660.0;
            const double value = 0.5 * std::sin(2.0 * PI * hertz * frame / rate);
            // The peak is about 16384, well inside 16 bits. The mask keeps the two's complement
            // pattern of negative samples, so -1 is written as FF FF.
            pcm.U16(static_cast<unsigned>(static_cast<int16_t>(std::lround(value * 32767.0))) & 0xFFFF);
        }
    return pcm.m_Data;
}

// The fixed part of a format: tag, channels, rate, bytes a second, block, bits.
void FormatFields(CBytes& out, unsigned tag, unsigned channels, unsigned rate)
{
    out.U16(tag);
    out.U16(channels);
    out.U32(rate);
    // The 2 is the bytes of one 16-bit sample: stereo at 44100 Hz gives 176400 bytes a second and,
    // below, blocks of 4.
    out.U32(rate * channels * 2);
    out.U16(channels * 2);
    out.U16(16);
}

// RIFF/WAVE around a "fmt " chunk and a "data" chunk whose size field says `dataSize`.
std::vector<uint8_t> Wave(const std::vector<uint8_t>& format, const std::vector<uint8_t>& data, uint32_t dataSize)
{
    // The chunks are built first because the RIFF size, which stands before them, counts
    // everything after itself, "WAVE" included.
    CBytes chunks;
    chunks.Tag("WAVE");
    chunks.Tag("fmt ");
    chunks.U32(static_cast<uint32_t>(format.size()));
    chunks.Append(format);
    // RIFF chunks start at even offsets. The padding byte is not counted in the chunk's own size
    // field.
    if (format.size() % 2)
        chunks.m_Data.push_back(0);
    chunks.Tag("data");
    // Written as given and not compared with `data`, which is how TruncatedWave makes its false
    // size. The RIFF size above the chunks still counts the bytes really present.
    chunks.U32(dataSize);
    chunks.Append(data);
    CBytes file;
    file.Tag("RIFF");
    file.U32(static_cast<uint32_t>(chunks.m_Data.size()));
    file.Append(chunks.m_Data);
    return file.m_Data;
}

// A plain, valid file: format tag 1 is PCM, and the size field matches the data.
std::vector<uint8_t> PcmWave(unsigned channels, unsigned rate, unsigned frames)
{
    CBytes format;
    FormatFields(format, 1, channels, rate);
    const std::vector<uint8_t> data = SinePcm(channels, rate, frames);
    return Wave(format.m_Data, data, static_cast<uint32_t>(data.size()));
}

std::vector<uint8_t> ShortFormatWave()
{
    // WAVEFORMAT without its bits-per-sample field: 14 bytes.
    CBytes format;
    // Written field by field because FormatFields would add the bits per sample. The values are
    // PCM, mono, 22050 Hz, 44100 bytes a second and blocks of 2.
    format.U16(1);
    format.U16(1);
    format.U32(22050);
    format.U32(44100);
    format.U16(2);
    const std::vector<uint8_t> data = SinePcm(1, 22050, 100);
    return Wave(format.m_Data, data, static_cast<uint32_t>(data.size()));
}

std::vector<uint8_t> ExtensibleWave()
{
    CBytes format;
    // Tag 0xFFFE says that the real format stands in the GUID at the end. The 22 extra bytes that
    // follow the usual fields make the chunk 40 bytes long.
    FormatFields(format, 0xFFFE, 1, 22050);
    format.U16(22);       // extra bytes
    format.U16(16);       // valid bits per sample
    format.U32(4);        // channel mask: front centre
    // KSDATAFORMAT_SUBTYPE_PCM {00000001-0000-0010-8000-00aa00389b71}
    format.U32(1);
    format.U16(0);
    format.U16(0x10);
    // The first three fields of a GUID are little-endian numbers, but its last eight bytes are
    // stored in the order they are read.
    const uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    format.m_Data.insert(format.m_Data.end(), tail, tail + 8);
    const std::vector<uint8_t> data = SinePcm(1, 22050, 1000);
    return Wave(format.m_Data, data, static_cast<uint32_t>(data.size()));
}

std::vector<uint8_t> TruncatedWave()
{
    CBytes format;
    FormatFields(format, 1, 1, 22050);
    const std::vector<uint8_t> data = SinePcm(1, 22050, 4000);
    // 4000 mono frames are 8000 bytes, while the size field promises 20000, so the file ends 12000
    // bytes early.
    return Wave(format.m_Data, data, 20000);
}

// Encodes the same sines as SinePcm, straight from floats. An empty result means the encoder
// refused the settings. The caller chooses the stream's serial number, since a random one would
// change the bytes from run to run.
std::vector<uint8_t> OggVorbis(unsigned channels, unsigned rate, unsigned frames, int serial)
{
    std::vector<uint8_t> out;
    auto writePage = [&out](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };

    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, static_cast<long>(channels), static_cast<long>(rate), 0.3f) != 0)
    {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "soundgen");
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // Flushes the three header packets out before any audio is queued, because Vorbis audio must
    // begin on a page of its own.
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);

    const unsigned chunk = 1024;
    bool ended = false;
    for (unsigned done = 0; !ended;)
    {
        // `done` never passes `frames`, so the unsigned difference cannot wrap. 22050 frames make
        // 21 chunks of 1024, one of 546, and then a count of 0.
        const unsigned count = frames - done < chunk ? frames - done : chunk;
        if (count == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            float** pBuffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (unsigned i = 0; i < count; ++i)
                for (unsigned channel = 0; channel < channels; ++channel)
                {
                    const double hertz = channel == 0 ? 440.0 : 660.0;
                    // The phase is taken from the position in the whole sound, not in the chunk,
                    // so the sine runs on unbroken from chunk to chunk.
                    pBuffer[channel][i] = static_cast<float>(0.5 * std::sin(2.0 * PI * hertz * (done + i) / rate));
                }
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            done += count;
        }
        // The encoder gathers samples until it has a full block, so one chunk may yield no block
        // or several. All that are ready are taken before more samples go in.
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    writePage(page);
                    // The page that carries the last packet has the end flag, and only this stops
                    // the outer loop. The page is written before the flag is looked at, so the end
                    // of the stream is in the output.
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
    }

    // Released in the reverse order of their setup, with the info last because the encoder state
    // refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* pFile = std::fopen(path.c_str(), "wb");
    if (!pFile)
        return false;
    // An empty vector may have a null data pointer, so fwrite is skipped and the file is simply
    // left empty.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a failed write.
    // Its result counts too, because buffered bytes may reach the disk only then.
    return std::fclose(pFile) == 0 && written;
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: soundgen <output folder>\n");
        return 2;
    }
    // The folder must already exist, as opening a file for writing does not create it.
    const std::string folder = std::string(argv[1]) + "/";
    // Every sound is made in memory while this table is built, before the first file is written.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"mono22050.wav", PcmWave(1, 22050, 15000)},
        {"stereo44100.wav", PcmWave(2, 44100, 26460)},
        {"shortfmt.wav", ShortFormatWave()},
        {"extensible.wav", ExtensibleWave()},
        {"truncated.wav", TruncatedWave()},
        {"mono22050.ogg", OggVorbis(1, 22050, 22050, 22050)},
        {"stereo44100.ogg", OggVorbis(2, 44100, 66150, 44100)},
        // Streamed music: a track shorter than one decoder read, and slow formats with a
        // ring of 66150 bytes and of 48000.
        {"short44100.ogg", OggVorbis(2, 44100, 4410, 44101)},
        {"mono11025.ogg", OggVorbis(1, 11025, 11025, 11025)},
        {"mono8000.ogg", OggVorbis(1, 8000, 4000, 8000)},
        {"empty.ogg", {}},
    };
    for (const auto& file : files)
    {
        // No bytes means that the encoder failed, except for empty.ogg, which is meant to have
        // none.
        const bool encoded = file.bytes.size() > 0 || std::strcmp(file.name, "empty.ogg") == 0;
        if (!encoded || !WriteFile(folder + file.name, file.bytes))
        {
            std::fprintf(stderr, "soundgen: cannot write %s%s\n", folder.c_str(), file.name);
            // Stops at the first failure and leaves the files already written in place. The exit
            // code is 1 here and 2 for wrong arguments.
            return 1;
        }
    }
    return 0;
}
