#pragma once
// Mixes the playing voices of one World into stereo samples for the sound device. The World's
// sound sources start and stop voices on the main thread (SoundOutput); the device's thread pulls
// the mix with Mix(). Clips are synthesised from their names on first use and kept.
//
// Threading: every call is thread-safe; Mix() holds the lock only while it sums.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/sound_synth.h"
#include "engine/sound_output.h"

namespace vantrel::audio {

class Mixer final : public SoundOutput {
public:
    /// At most this many voices sound at once; a new one past it replaces the oldest effect.
    static constexpr std::size_t kMaxVoices = 32;

    std::uint64_t Play(const std::string& clip, float volume, bool loop, SoundGroup group) override;
    void Stop(std::uint64_t voice) override;
    void SetVolumes(const SoundVolumes& volumes) override;
    SoundVolumes volumes() const override;

    /// Adds `frames` stereo frames (interleaved left, right) of the mix into `out`, which the
    /// caller has cleared; values are kept within -1..1.
    void Mix(float* out, int frames);

    std::size_t playingVoices() const;
    /// Voices started since the mixer was made.
    std::uint64_t voicesStarted() const;

private:
    struct Voice {
        std::uint64_t id;
        std::shared_ptr<const Clip> clip;
        std::size_t position = 0;
        float volume = 1;
        bool loop = false;
        SoundGroup group = SoundGroup::Effects;
    };
    std::shared_ptr<const Clip> ClipFor(const std::string& name);

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Clip>> clips_;
    std::vector<Voice> voices_;
    SoundVolumes volumes_;
    std::uint64_t nextId_ = 1;
};

}  // namespace vantrel::audio
