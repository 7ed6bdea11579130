/*
 * Turns encoded sound bytes into a clip whose length, rate and channel count are known without
 * opening an audio device. The loader resolves a resource path to a file, the file is read whole,
 * and FromMemory picks a parser by the leading tag. The clip keeps the encoded bytes; a decoded
 * chunk may be attached later and is freed with the clip.
 */
#include "engine/audio/audio_clip.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <cstring>
#include <fstream>

#include "engine/core/log.h"
#include "engine/platform/resources.h"

namespace engine {
namespace {

// The top byte is widened before its shift, as shifting it as an int could reach the sign bit.
// Bytes 44 AC 00 00 read as 0xAC44, or 44100.
uint32_t ReadLE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint64_t ReadLE64(const uint8_t* p) { return ReadLE32(p) | (uint64_t(ReadLE32(p + 4)) << 32); }

bool StartsWith(const std::vector<uint8_t>& b, size_t at, const char* tag) {
    size_t n = std::strlen(tag);
    return b.size() >= at + n && std::memcmp(b.data() + at, tag, n) == 0;
}

// Ogg pages: the first carries the Vorbis identification header (channels, rate), the
// last one's granule position is the stream's length in samples.
bool ParseOggVorbis(const std::vector<uint8_t>& b, int& channels, int& rate, float& length) {
    if (!StartsWith(b, 0, "OggS") || b.size() < 27) return false;
    // Byte 26 counts the one-byte segment sizes that follow the 27-byte page header. With one
    // segment the packet starts at 28, its channel count is at 39 and its rate at 40 to 43.
    size_t segments = b[26];
    size_t packet = 27 + segments;
    if (!StartsWith(b, packet, "\x01vorbis") || b.size() < packet + 16) return false;
    channels = b[packet + 11];
    rate = int(ReadLE32(&b[packet + 12]));
    if (channels <= 0 || rate <= 0) return false;
    // Searches backwards for the last page, starting where a full 27-byte header still fits, so
    // the granule read stays in bounds. Decrementing inside the test lets the unsigned index reach
    // 0 without wrapping.
    for (size_t i = b.size() - 27 + 1; i-- > 0;) {
        if (b[i] == 'O' && StartsWith(b, i, "OggS")) {
            uint64_t granule = ReadLE64(&b[i + 6]);
            length = float(double(granule) / rate);
            return true;
        }
    }
    return false;
}

bool ParseWav(const std::vector<uint8_t>& b, int& channels, int& rate, float& length) {
    SDL_AudioSpec spec;
    Uint8* pcm = nullptr;
    Uint32 len = 0;
    SDL_RWops* rw = SDL_RWFromConstMem(b.data(), int(b.size()));
    // The 1 tells SDL to close rw itself, also on failure. The samples are decoded only to learn
    // their size and are freed at once.
    if (!rw || !SDL_LoadWAV_RW(rw, 1, &spec, &pcm, &len)) return false;
    SDL_FreeWAV(pcm);
    // One frame is a sample for each channel: 16-bit stereo takes 4 bytes, so 176400 bytes at
    // 44100 Hz last 1 second.
    int frameBytes = int(SDL_AUDIO_BITSIZE(spec.format) / 8) * spec.channels;
    if (frameBytes <= 0 || spec.freq <= 0) return false;
    channels = spec.channels;
    rate = spec.freq;
    length = float(double(len / uint32_t(frameBytes)) / spec.freq);
    return true;
}

}  // namespace

std::shared_ptr<AudioClip> AudioClip::FromMemory(std::vector<uint8_t> bytes, std::string name) {
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<AudioClip> clip(new AudioClip());
    bool ok = false;
    if (StartsWith(bytes, 0, "OggS")) {
        clip->_format = Format::OggVorbis;
        ok = ParseOggVorbis(bytes, clip->_channels, clip->_frequency, clip->_length);
    } else if (StartsWith(bytes, 0, "RIFF")) {
        clip->_format = Format::Wav;
        ok = ParseWav(bytes, clip->_channels, clip->_frequency, clip->_length);
    }
    if (!ok) {
        Log::Error("AUDIO: %s is not a WAV or Ogg Vorbis file we can read", name.c_str());
        return nullptr;
    }
    clip->_bytes = std::move(bytes);
    clip->_name = std::move(name);
    return clip;
}

std::shared_ptr<AudioClip> AudioClip::FromFile(const std::filesystem::path& file, std::string name) {
    std::ifstream in(file, std::ios::binary);
    // An unopenable file gives null without a log line; only unreadable content is logged.
    if (!in) return nullptr;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return FromMemory(std::move(bytes), std::move(name));
}

void AudioClip::RegisterLoader() {
    Resources::RegisterLoader<AudioClip>([](const std::string& path) -> std::shared_ptr<AudioClip> {
        auto file = Resources::Resolve(path, {".wav", ".ogg"});
        if (!file) return nullptr;
        return FromFile(*file, path);
    });
}

void AudioClip::ReleaseChunk() {
    if (chunk) Mix_FreeChunk(chunk);
    // Cleared so that a later call, such as the destructor's, does not free the chunk twice.
    chunk = nullptr;
}

AudioClip::~AudioClip() { ReleaseChunk(); }

}  // namespace engine
