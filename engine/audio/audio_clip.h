#pragma once
// A sound asset: the encoded bytes of a WAV or Ogg Vorbis file and what its header
// says (length, rate, channels). Nothing here needs an audio device, so headless runs
// know clip lengths too; the mixer back end decodes the bytes on first play.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct Mix_Chunk;

namespace engine {

class AudioClip {
public:
    enum class Format { Wav, OggVorbis };

    /// Parses the header of WAV or Ogg Vorbis bytes; null and a log line on bad data.
    static std::shared_ptr<AudioClip> FromMemory(std::vector<uint8_t> bytes, std::string name);
    static std::shared_ptr<AudioClip> FromFile(const std::filesystem::path& file, std::string name);
    /// Makes Resources::Load<AudioClip>("Sounds/Click") find "Sounds/Click.wav" or
    /// "Sounds/Click.ogg" under the asset roots. Idempotent; AudioSystem calls it.
    static void RegisterLoader();

    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;
    ~AudioClip();

    const std::string& name() const { return _name; }
    /// Seconds at pitch 1.
    float length() const { return _length; }
    int frequency() const { return _frequency; }
    int channels() const { return _channels; }
    Format format() const { return _format; }
    const std::vector<uint8_t>& bytes() const { return _bytes; }

    // Mixer back end cache: the decoded chunk in the device's format (owned).
    Mix_Chunk* chunk = nullptr;
    /// Largest sample magnitude of the decoded chunk (0..1); full scale until decoded.
    float peak = 1;
    void ReleaseChunk();

private:
    AudioClip() = default;
    std::vector<uint8_t> _bytes;
    std::string _name;
    float _length = 0;
    int _frequency = 0;
    int _channels = 0;
    Format _format = Format::Wav;
};

}  // namespace engine
