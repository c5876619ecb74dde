// A sound in memory as the scene-sound tool works on it: interleaved float samples at full scale
// 1.0, read from and written to wave files (16-bit PCM or 32-bit float) and decoded from Ogg Vorbis
// as the scene player's reader decodes it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace scenesounds
{
struct Sound
{
    int rate = 44100;
    int channels = 1;
    std::vector<float> samples;   // frame after frame, `channels` samples each

    size_t Frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
    double Seconds() const { return rate > 0 ? static_cast<double>(Frames()) / rate : 0.0; }
    float& At(size_t frame, int channel) { return samples[frame * channels + channel]; }
    float At(size_t frame, int channel) const { return samples[frame * channels + channel]; }
};

// Sound with `frames` frames of silence.
Sound Silence(int rate, int channels, size_t frames);

// RIFF/WAVE with PCM of 16 bits or IEEE float of 32 bits (also inside WAVE_FORMAT_EXTENSIBLE).
bool ReadWave(const std::string& path, Sound& sound, std::string& error);
// 32-bit float, so that no step between two tools rounds the samples.
bool WriteWave(const std::string& path, const Sound& sound, std::string& error);
// Decoded to 16-bit samples with vorbisfile, as the player hears it.
bool DecodeOgg(const std::string& path, Sound& sound, std::string& error);
}
