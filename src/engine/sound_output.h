#pragma once
// Where a World's sound sources are heard: the client's mixer, installed as the World's service
// SoundOutput. A World without one keeps every source's state (playing, counts) and is silent.
//
// Threading: main thread only (the mixer behind it hands the samples to the audio thread).

#include <cstdint>
#include <string>

namespace vantrel {

enum class SoundGroup { Effects, Music };

/// Volumes, each 0..1; a voice is heard at master × group × its own volume.
struct SoundVolumes {
    float master = 1, effects = 1, music = 1;
    friend bool operator==(const SoundVolumes&, const SoundVolumes&) = default;
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    /// Starts `clip` at `volume` (0..1). Returns the voice (0 when the clip cannot be played).
    virtual std::uint64_t Play(const std::string& clip, float volume, bool loop, SoundGroup group) = 0;
    /// Stops a voice; unknown or finished voices are ignored.
    virtual void Stop(std::uint64_t voice) = 0;
    virtual void SetVolumes(const SoundVolumes& volumes) = 0;
    virtual SoundVolumes volumes() const = 0;
};

}  // namespace vantrel
