#pragma once
// The engine's audio: owns the back end and ticks voice clocks once a frame (end of
// frame, real time: audio does not slow down with the time scale).
//
//   app.Get<AudioSystem>().Open(AudioSystem::ModeFromArgs(argc, argv));
//
// Until Open is called the null back end plays, so tests never touch a device.
#include <memory>
#include <vector>

#include "engine/audio/audio_backend.h"
#include "engine/core/application.h"
#include "engine/core/object.h"

namespace engine {

class AudioSource;

enum class AudioMode { Null, Device };

class AudioSystem final : public Subsystem {
public:
    explicit AudioSystem(Application& app);
    ~AudioSystem() override;

    /// Null for --headless (and --screenshot, which is headless), Device otherwise.
    static AudioMode ModeFromArgs(int argc, const char* const* argv);
    /// Replaces the back end (whatever played stops). A device that fails to open is
    /// logged and replaced by the null back end; returns whether the device is used.
    bool Open(AudioMode mode);
    bool usingDevice() const { return !_backend->isNull(); }
    AudioBackend& backend() { return *_backend; }

    void OnInput() override;
    void OnEndOfFrame() override;

private:
    friend class AudioSource;
    void QueuePlayOnAwake(AudioSource* source);
    void OnPaused(bool paused);

    std::unique_ptr<AudioBackend> _backend;
    std::vector<ObjectRef<AudioSource>> _pendingAwake;
    SubscriptionId _pausedSub = 0;
};

}  // namespace engine
