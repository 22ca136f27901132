/*
 * Makes sound clips from nothing but their names. KindOf picks a recipe by the words in the name,
 * and a hash of the name seeds the noise and shifts the pitch, so one name gives the same sound
 * each time. Synthesize sizes a silent buffer, and Thump, Sweep and Tone add their layers into it,
 * which lets a recipe stack them. Music builds a longer looping track from the same parts.
 * Normalise then scales the sum to a set peak, so gains within a recipe matter only relative to
 * each other.
 */
#include "engine/audio/sound_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vantrel::audio {

namespace {

constexpr float kTau = 6.28318530718f;

bool Has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

std::uint32_t Hash(const std::string& s) {
    // This is FNV-1a rather than std::hash, whose result may differ between standard libraries and
    // would change the sounds.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

/// A small deterministic noise source.
struct Noise {
    // Must not start at 0: the shifts and xors below would keep it there and each sample would be
    // -1.
    std::uint32_t state;
    float Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the 32-bit state onto -1..1; 3221225472, for example, gives 1.5 - 1 = 0.5.
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
};

// The generators write only within the buffer they are given, so this length sets the clip's. Half
// a second is 22050 samples.
std::vector<float> Samples(float seconds) { return std::vector<float>(static_cast<std::size_t>(seconds * kSampleRate), 0.0f); }

float T(std::size_t i) { return static_cast<float>(i) / kSampleRate; }

/// A thump: a sine falling in pitch under a short burst of noise.
void Thump(std::vector<float>& out, float startHz, float endHz, float decay, float noiseMix, Noise& n) {
    float phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        float t = T(i);
        // Starts at startHz and closes in on endHz: from 140 to 50 Hz, the pitch is down to about
        // 65 Hz after 0.1 s.
        float hz = endHz + (startHz - endHz) * std::exp(-t * 18);
        // The phase is summed step by step because the pitch changes; computing it as hz * t would
        // bend the pitch wrongly.
        phase += kTau * hz / kSampleRate;
        float env = std::exp(-t * decay);
        // The noise dies three times as fast as the sine, leaving a sharp strike and then the
        // body.
        float noiseEnv = std::exp(-t * decay * 3);
        out[i] += 0.8f * env * std::sin(phase) + noiseMix * noiseEnv * n.Next();
    }
}

/// Noise through a one-pole low-pass whose cut-off sweeps from `fromHz` to `toHz`.
void Sweep(std::vector<float>& out, float fromHz, float toHz, float attack, float gain, Noise& n) {
    float y = 0;
    float len = static_cast<float>(out.size()) / kSampleRate;
    for (std::size_t i = 0; i < out.size(); ++i) {
        float t = T(i);
        float u = len > 0 ? t / len : 0;
        float hz = fromHz + (toHz - fromHz) * u;
        // The share of the gap to the new noise value that y closes per sample. At 44.1 kHz, 4000
        // Hz gives about 0.43 and 200 Hz about 0.03, so a low cut-off follows slowly and sounds
        // dull.
        float a = 1 - std::exp(-kTau * hz / kSampleRate);
        y += a * (n.Next() - y);
        // Rises over `attack` seconds, while the squared fade reaches a quarter at the halfway
        // point and nearly 0 at the end, so the sound does not stop with a click.
        float env = std::min(1.0f, t / attack) * (1 - u) * (1 - u);
        out[i] += gain * env * y * 3;
    }
}

/// A tone with a soft attack and exponential decay; harmonics make it brighter.
void Tone(std::vector<float>& out, float startSec, float hz, float seconds, float gain, int harmonics = 3,
          float glideTo = 0) {
    std::size_t from = static_cast<std::size_t>(startSec * kSampleRate);
    std::size_t count = static_cast<std::size_t>(seconds * kSampleRate);
    float phase = 0;
    // The second test cuts off a tone that would run past the end of the buffer.
    for (std::size_t k = 0; k < count && from + k < out.size(); ++k) {
        float t = T(k);
        float u = t / seconds;
        // A glideTo of 0 holds the pitch steady; otherwise it moves evenly from hz to glideTo over
        // the tone.
        float f = glideTo > 0 ? hz + (glideTo - hz) * u : hz;
        phase += kTau * f / kSampleRate;
        // A 5 ms rise avoids a click. The decay is scaled to the tone's length, so short and long
        // tones alike end at about 2% (e to the -4).
        float env = std::min(1.0f, t / 0.005f) * std::exp(-t * 4 / seconds);
        float s = 0;
        // Each harmonic is weighted by 1/h², so three of them count 1, 1/4 and 1/9.
        for (int h = 1; h <= harmonics; ++h) s += std::sin(phase * static_cast<float>(h)) / static_cast<float>(h * h);
        out[from + k] += gain * env * s;
    }
}

// Twelve steps double the frequency, so 220 Hz becomes 440 Hz; negative steps go down.
float Semitones(float base, int steps) { return base * std::pow(2.0f, static_cast<float>(steps) / 12.0f); }

/// Two bars of chords with a bass line and a light beat; loops from the start.
std::vector<float> Music(std::uint32_t seed, Noise& n) {
    const float bpm = 112;
    const float beat = 60.0f / bpm;
    const int beats = 16;
    // 16 beats at 112 a minute last about 8.57 s, filled below as four bars of four beats.
    std::vector<float> out = Samples(beat * beats);
    const std::array<std::array<int, 3>, 4> progressions[2] = {
        {{{0, 3, 7}, {-4, 0, 3}, {-2, 2, 5}, {-5, -1, 2}}},  // minor, driving
        {{{0, 4, 7}, {-3, 0, 4}, {-7, -3, 0}, {-5, -1, 2}}},  // major, bright
    };
    // The seed picks both the chords and the key. Seed 13 gives row 1 and, as 13 % 5 is 3, a root
    // one semitone up at about 233 Hz. The cast to int below lets the shift go negative instead of
    // wrapping.
    const auto& prog = progressions[seed % 2];
    float root = 220.0f * std::pow(2.0f, static_cast<float>(static_cast<int>(seed % 5) - 2) / 12.0f);
    for (int bar = 0; bar < 4; ++bar) {
        float at = static_cast<float>(bar * 4) * beat;
        for (int note : prog[static_cast<std::size_t>(bar)]) Tone(out, at, Semitones(root, note), beat * 4, 0.09f, 2);
        // The bass plays two octaves below the chord's first note, then moves up a fifth (7
        // semitones) for the second half of the bar.
        Tone(out, at, Semitones(root / 4, prog[static_cast<std::size_t>(bar)][0]), beat * 2, 0.22f, 3);
        Tone(out, at + beat * 2, Semitones(root / 4, prog[static_cast<std::size_t>(bar)][0] + 7), beat * 2, 0.18f, 3);
    }
    for (int b = 0; b < beats; ++b) {
        std::size_t at = static_cast<std::size_t>(static_cast<float>(b) * beat * kSampleRate);
        // Even beats get a low thump and odd beats a short tick of noise.
        std::vector<float> kick = Samples(b % 2 == 0 ? 0.18f : 0.06f);
        if (b % 2 == 0) Thump(kick, 140, 50, 22, 0.05f, n);
        else
            for (std::size_t i = 0; i < kick.size(); ++i) kick[i] = 0.15f * n.Next() * std::exp(-T(i) * 60);
        for (std::size_t i = 0; i < kick.size() && at + i < out.size(); ++i) out[at + i] += 0.5f * kick[i];
    }
    return out;
}

void Normalise(std::vector<float>& s, float peak) {
    float m = 0;
    for (float v : s) m = std::max(m, std::fabs(v));
    // A silent buffer has no peak to scale by, and dividing by it would fail.
    if (m < 1e-6f) return;
    // With a loudest sample of 1.7 and a peak of 0.85, all samples are halved.
    for (float& v : s) v = std::clamp(v * peak / m, -1.0f, 1.0f);
}

}  // namespace

// The first match wins, so the order of the tests is part of the rules: "fight music" is Music and
// "heavy punch" is HeavyHit, not Hit. Matching is case-sensitive and finds words inside longer
// ones.
SoundKind KindOf(const std::string& c) {
    if (Has(c, "music")) return SoundKind::Music;
    if (Has(c, "heavy")) return SoundKind::HeavyHit;
    if (Has(c, "smash") || Has(c, "explosion") || Has(c, "bomb") || Has(c, "grenade")) return SoundKind::Smash;
    if (Has(c, "hit") || Has(c, "punch") || Has(c, "kick") || Has(c, "fight") || Has(c, "damage")) return SoundKind::Hit;
    if (Has(c, "swing") || Has(c, "slash") || Has(c, "whoosh")) return SoundKind::Swing;
    if (Has(c, "throw") || Has(c, "shoot") || Has(c, "laser") || Has(c, "gun")) return SoundKind::Throw;
    if (Has(c, "game over") || Has(c, "death") || Has(c, "die")) return SoundKind::Death;
    if (Has(c, "fall")) return SoundKind::Fall;
    if (Has(c, "countdown") || Has(c, "tick")) return SoundKind::Countdown;
    // The length limit keeps longer names that merely contain "go", such as "dragon", from
    // matching; "go!" still does.
    if (Has(c, "go") && c.size() <= 4) return SoundKind::Go;
    if (Has(c, "button") || Has(c, "click")) return SoundKind::Button;
    if (Has(c, "entry")) return SoundKind::Entry;
    if (Has(c, "portal") || Has(c, "teleport")) return SoundKind::Portal;
    if (Has(c, "start") || Has(c, "amazing") || Has(c, "win") || Has(c, "reward")) return SoundKind::Fanfare;
    if (Has(c, "spin")) return SoundKind::Spin;
    return SoundKind::Blip;
}

std::shared_ptr<const Clip> Synthesize(const std::string& name) {
    auto clip = std::make_shared<Clip>();
    clip->name = name;
    std::uint32_t h = Hash(name);
    // Setting the lowest bit keeps the noise state from being 0.
    Noise n{h | 1u};
    // Names that differ only in their number differ in pitch by up to a few semitones.
    float vary = std::pow(2.0f, static_cast<float>(static_cast<int>(h % 7) - 3) / 24.0f);
    std::vector<float>& s = clip->samples;
    // vary lies between about 0.92 and 1.09, in quarter-tone steps. Recipes with neither vary nor
    // noise, such as Countdown, Go and Button, sound the same for any name of their kind.
    switch (KindOf(name)) {
        case SoundKind::Hit: s = Samples(0.22f); Thump(s, 260 * vary, 90 * vary, 16, 0.5f, n); break;
        case SoundKind::HeavyHit: s = Samples(0.4f); Thump(s, 180 * vary, 45 * vary, 9, 0.7f, n); break;
        case SoundKind::Smash:
            s = Samples(1.2f);
            Thump(s, 120 * vary, 30, 4, 0.9f, n);
            Sweep(s, 4000, 200, 0.005f, 0.6f, n);
            break;
        case SoundKind::Swing: s = Samples(0.28f); Sweep(s, 600 * vary, 5000 * vary, 0.08f, 0.7f, n); break;
        case SoundKind::Throw: s = Samples(0.35f); Sweep(s, 3000 * vary, 400, 0.01f, 0.6f, n); Tone(s, 0, 900 * vary, 0.2f, 0.2f, 1, 300); break;
        case SoundKind::Death: s = Samples(1.1f); Tone(s, 0, 440 * vary, 1.1f, 0.5f, 4, 110 * vary); break;
        case SoundKind::Fall: s = Samples(0.7f); Tone(s, 0, 700 * vary, 0.5f, 0.35f, 2, 150); Thump(s, 90, 40, 10, 0.3f, n); break;
        case SoundKind::Countdown: s = Samples(0.16f); Tone(s, 0, 880, 0.16f, 0.6f, 2); break;
        case SoundKind::Go: s = Samples(0.5f); Tone(s, 0, 1320, 0.5f, 0.6f, 3); break;
        case SoundKind::Button: s = Samples(0.06f); Tone(s, 0, 1800, 0.05f, 0.5f, 1); break;
        case SoundKind::Entry:
            s = Samples(2.0f);
            Sweep(s, 150, 2500, 0.6f, 0.5f, n);
            Tone(s, 0.2f, 110, 1.8f, 0.3f, 4, 220);
            break;
        case SoundKind::Portal:
            s = Samples(1.0f);
            Tone(s, 0, 300 * vary, 1.0f, 0.35f, 3, 1200 * vary);
            Sweep(s, 2000, 300, 0.05f, 0.3f, n);
            break;
        case SoundKind::Fanfare:
            s = Samples(1.2f);
            // A rising major chord whose notes start 0.12 s apart and overlap; the last ends at
            // 0.36 + 0.8 = 1.16 s, inside the buffer.
            for (int i = 0; i < 4; ++i) Tone(s, 0.12f * static_cast<float>(i), Semitones(523.25f * vary, std::array{0, 4, 7, 12}[static_cast<std::size_t>(i)]), 0.8f, 0.35f, 3);
            break;
        case SoundKind::Spin:
            s = Samples(0.5f);
            // The noise swells and fades 14 times a second, its factor running between 0 and 1.
            for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.4f * n.Next() * (0.5f + 0.5f * std::sin(kTau * 14 * T(i)));
            break;
        case SoundKind::Music: s = Music(h, n); break;
        case SoundKind::Blip: s = Samples(0.15f); Tone(s, 0, 660 * vary, 0.15f, 0.5f, 2); break;
    }
    // Music gets a lower peak, so at equal volume settings a track stays below the effects.
    Normalise(s, KindOf(name) == SoundKind::Music ? 0.55f : 0.85f);
    return clip;
}

}  // namespace vantrel::audio
