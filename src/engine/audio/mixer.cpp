/*
 * Sums playing voices into a stereo buffer for the audio thread while other threads start and stop
 * them. Play takes its clip from a cache, synthesising it on first use, and appends a voice whose
 * id Stop accepts. Mix moves each voice along its clip and drops those that have run out. One
 * mutex guards the cache, the voices, the volumes and the id counter.
 */
#include "engine/audio/mixer.h"

#include <algorithm>

namespace vantrel::audio {

std::shared_ptr<const Clip> Mixer::ClipFor(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        auto it = clips_.find(name);
        if (it != clips_.end()) return it->second;
    }
    // Synthesised outside the lock so the audio thread never waits on it.
    auto clip = Synthesize(name);
    std::lock_guard lock(mutex_);
    // If another thread stored the same name meanwhile, emplace keeps that clip and this one is
    // discarded, so callers share one copy.
    return clips_.emplace(name, clip).first->second;
}

std::uint64_t Mixer::Play(const std::string& clipName, float volume, bool loop, SoundGroup group) {
    // 0 means nothing was started; real ids begin at 1.
    if (clipName.empty()) return 0;
    auto clip = ClipFor(clipName);
    if (!clip || clip->samples.empty()) return 0;
    std::lock_guard lock(mutex_);
    if (voices_.size() >= kMaxVoices) {
        // Voices are appended, so the first effect found is the oldest. If all are music, the
        // oldest music voice goes.
        auto oldest = std::find_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.group == SoundGroup::Effects; });
        voices_.erase(oldest == voices_.end() ? voices_.begin() : oldest);
    }
    Voice v{nextId_++, std::move(clip), 0, std::clamp(volume, 0.0f, 1.0f), loop, group};
    voices_.push_back(std::move(v));
    return voices_.back().id;
}

void Mixer::Stop(std::uint64_t voice) {
    std::lock_guard lock(mutex_);
    voices_.erase(std::remove_if(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.id == voice; }), voices_.end());
}

void Mixer::SetVolumes(const SoundVolumes& v) {
    std::lock_guard lock(mutex_);
    volumes_ = {std::clamp(v.master, 0.0f, 1.0f), std::clamp(v.effects, 0.0f, 1.0f), std::clamp(v.music, 0.0f, 1.0f)};
}

SoundVolumes Mixer::volumes() const {
    std::lock_guard lock(mutex_);
    return volumes_;
}

void Mixer::Mix(float* out, int frames) {
    std::lock_guard lock(mutex_);
    std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    for (Voice& v : voices_) {
        // Worked out on each call, so SetVolumes also reaches voices already playing. Master 0.5,
        // voice 0.8 and effects 0.5 give 0.2.
        float gain = volumes_.master * v.volume * (v.group == SoundGroup::Music ? volumes_.music : volumes_.effects);
        const std::vector<float>& s = v.clip->samples;
        for (std::size_t i = 0; i < n; ++i) {
            if (v.position >= s.size()) {
                if (!v.loop) break;
                // A loop start past the end falls back to 0, which exists because Play refuses
                // empty clips.
                v.position = v.clip->loopStart < s.size() ? v.clip->loopStart : 0;
            }
            float x = s[v.position++] * gain;
            out[2 * i] += x;
            out[2 * i + 1] += x;
        }
    }
    voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                                 [](const Voice& v) { return !v.loop && v.position >= v.clip->samples.size(); }),
                  voices_.end());
    // Clamped only after all voices are summed: 0.8 + 0.7 - 0.6 gives 0.9, while clamping along
    // the way would give 0.4.
    for (std::size_t i = 0; i < 2 * n; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

std::size_t Mixer::playingVoices() const {
    std::lock_guard lock(mutex_);
    return voices_.size();
}

std::uint64_t Mixer::voicesStarted() const {
    std::lock_guard lock(mutex_);
    return nextId_ - 1;
}

}  // namespace vantrel::audio
