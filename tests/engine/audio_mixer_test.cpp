/*
 * Checks sound synthesis and voice mixing by measuring the samples they produce. Clips are made
 * from their names alone; the mixer tests render frames into a buffer, then look at its loudest
 * sample and the number of live voices. A mixer keeps its voices and volumes for the whole test,
 * so each step depends on those before it. The last test reaches the mixer through AudioSource
 * components and the world's SoundOutput service.
 */
#include "engine/audio/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/game_object.h"
#include "engine/scene_components.h"
#include "engine/world.h"

namespace vantrel::audio {
namespace {

float Peak(const std::vector<float>& s) {
    float m = 0;
    for (float v : s) m = std::max(m, std::fabs(v));
    return m;
}

// The buffer holds two floats per frame. Mixing moves the voices on, so consecutive calls hear
// consecutive stretches of sound.
std::vector<float> MixFrames(Mixer& m, int frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2, 0.0f);
    m.Mix(out.data(), frames);
    return out;
}

TEST(SoundSynth, EachKindOfClipSoundsAndTheSameNameGivesTheSameSamples) {
    // Some names share words but differ in kind: "heavy hit" must not count as a plain hit, nor
    // "match entry" as "match start". The last row shows an unmatched name falling back to Blip.
    const struct {
        const char* clip;
        SoundKind kind;
    } cases[] = {{"hit", SoundKind::Hit},          {"heavy hit", SoundKind::HeavyHit}, {"bomb smash", SoundKind::Smash},
                 {"swing 2", SoundKind::Swing},    {"throw 1", SoundKind::Throw},      {"game over", SoundKind::Death},
                 {"fall", SoundKind::Fall},        {"countdown tick", SoundKind::Countdown}, {"go", SoundKind::Go},
                 {"button click", SoundKind::Button}, {"match entry", SoundKind::Entry}, {"portal exit", SoundKind::Portal},
                 {"match start", SoundKind::Fanfare}, {"dagger spin", SoundKind::Spin}, {"arena music 1", SoundKind::Music},
                 {"anything else", SoundKind::Blip}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.clip);
        EXPECT_EQ(KindOf(c.clip), c.kind);
        auto clip = Synthesize(c.clip);
        EXPECT_GT(clip->Seconds(), 0.04f);
        EXPECT_GT(Peak(clip->samples), 0.3f) << "silent";
        EXPECT_LE(Peak(clip->samples), 1.0f);
        EXPECT_EQ(Synthesize(c.clip)->samples, clip->samples);
    }
    EXPECT_NE(Synthesize("swing 1")->samples, Synthesize("swing 2")->samples) << "numbered variants sound alike";
    EXPECT_GT(Synthesize("arena music 1")->Seconds(), 5.0f);
}

TEST(Mixer, VolumesScaleTheirGroupAndVoicesEndOrLoop) {
    Mixer m;
    std::uint64_t hit = m.Play("hit", 1, false, SoundGroup::Effects);
    ASSERT_NE(hit, 0u);
    float full = Peak(MixFrames(m, 2000));
    EXPECT_GT(full, 0.3f);

    m.Stop(hit);
    m.Play("hit", 1, false, SoundGroup::Effects);
    m.SetVolumes({0.5f, 0.5f, 1});
    // Overall and effects volume multiply: 0.5 * 0.5 leaves a quarter, so a full peak of 0.8 would
    // come out as 0.2. The third volume is for music.
    EXPECT_NEAR(Peak(MixFrames(m, 2000)), full * 0.25f, 0.02f);
    m.Stop(hit + 1);
    // Music follows its own volume only.
    m.SetVolumes({1, 0, 1});
    m.Play("arena music 1", 1, true, SoundGroup::Music);
    m.Play("hit", 1, false, SoundGroup::Effects);
    EXPECT_GT(Peak(MixFrames(m, 4000)), 0.05f);
    MixFrames(m, 10000);
    m.SetVolumes({1, 1, 0});
    EXPECT_EQ(m.playingVoices(), 1u) << "the hit has ended, the music loops on";
    EXPECT_EQ(Peak(MixFrames(m, 4000)), 0.0f);
    m.SetVolumes({1, 1, 1});
    auto music = Synthesize("arena music 1");
    // More frames than the clip has samples, so the music survives only by starting over.
    MixFrames(m, static_cast<int>(music->samples.size()) + 100);
    EXPECT_EQ(m.playingVoices(), 1u);
    EXPECT_EQ(m.Play("", 1, false, SoundGroup::Effects), 0u);
    // Past the voice limit the oldest effect makes room; the mix stays within range.
    for (std::size_t i = 0; i < Mixer::kMaxVoices + 5; ++i) m.Play("smash", 1, false, SoundGroup::Effects);
    // The looping music still holds a voice, so with the loop above kMaxVoices + 6 were asked for
    // and six had to give way.
    EXPECT_EQ(m.playingVoices(), Mixer::kMaxVoices);
    EXPECT_LE(Peak(MixFrames(m, 1000)), 1.0f);
}

TEST(Mixer, AudioSourcesOfAWorldPlayThroughItsSoundOutput) {
    World w;
    auto mixer = std::make_shared<Mixer>();
    w.SetService<SoundOutput>(mixer);
    auto* src = w.CreateObject("Sound")->AddComponent<AudioSource>();
    src->clip = "fall";
    w.Frame(0.02f);
    src->Play();
    src->Play();  // a source restarts its clip rather than doubling it
    EXPECT_EQ(mixer->playingVoices(), 1u);
    src->PlayOneShot("hit");
    EXPECT_EQ(mixer->playingVoices(), 2u);
    src->Stop();
    // Stop ends the source's own clip but leaves its one-shot playing; that one-shot is also the
    // voice left after the source is destroyed.
    EXPECT_EQ(mixer->playingVoices(), 1u);
    src->loop = true;
    src->Play();
    w.Destroy(&src->gameObject());
    w.Frame(0.02f);
    EXPECT_EQ(mixer->playingVoices(), 1u) << "a destroyed source keeps playing";
    // Counts starts, not live voices: three calls to Play and one PlayOneShot.
    EXPECT_EQ(mixer->voicesStarted(), 4u);
}

}  // namespace
}  // namespace vantrel::audio
