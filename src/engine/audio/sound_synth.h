#pragma once
// The game's sounds, made from their clip names: every clip a source can name is synthesised
// here, so each plays a real sound without sound files. The name picks a kind by its words
// ("hit", "smash", "music", "countdown", ...) and the rest of the name varies pitch and timbre, so
// "swing 1" and "swing 2" differ. Pure code: no device, no threads.

#include <memory>
#include <string>
#include <vector>

namespace vantrel::audio {

constexpr int kSampleRate = 44100;

/// A mono clip, samples in -1..1 at kSampleRate.
struct Clip {
    std::string name;
    std::vector<float> samples;
    /// Loops start again at this sample (music loops cleanly at its bar line).
    std::size_t loopStart = 0;
    float Seconds() const { return static_cast<float>(samples.size()) / kSampleRate; }
};

/// What a clip name sounds like.
enum class SoundKind { Hit, HeavyHit, Smash, Swing, Throw, Death, Fall, Countdown, Go, Button, Entry, Portal, Fanfare, Spin, Music, Blip };

SoundKind KindOf(const std::string& clipName);

/// Synthesises the clip for `clipName`; the same name always gives the same samples.
std::shared_ptr<const Clip> Synthesize(const std::string& clipName);

}  // namespace vantrel::audio
