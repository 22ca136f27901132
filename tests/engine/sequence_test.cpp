/*
 * Drives coroutine sequences by calling World::Frame by hand and checks on which frame and in
 * which phase each one resumes. Stepper records a mark at each step, so the number of marks tells
 * how far a sequence has got. OrderProbe writes its engine hooks and its sequence steps into one
 * shared log, which makes their relative order visible. The deltas are fixed, so the expected
 * frame numbers follow from plain arithmetic.
 */
#include "engine/sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world.h"

namespace vantrel {
namespace {

// Records the frame and scaled time at which each step of a sequence ran.
class Stepper : public Component {
public:
    std::vector<std::pair<std::int64_t, double>> marks;
    void Mark() { marks.emplace_back(world().time().frameCount, world().time().time); }
    Sequence WaitTwice(double a, double b) {
        Mark();
        co_await Seconds{a};
        Mark();
        co_await Seconds{b};
        Mark();
    }
    Sequence Frames() {
        Mark();
        co_await NextFrame{};
        Mark();
        co_await NextFrame{};
        Mark();
    }
};

class OrderProbe : public Component {
public:
    // Borrowed from the test and written through without a check, so it must be set before the
    // first frame runs.
    std::vector<std::string>* out = nullptr;
    void Update() override { out->push_back("update"); }
    void LateUpdate() override { out->push_back("late"); }
    void FixedUpdate() override { out->push_back("fixed"); }
    Sequence Waits() {
        co_await NextFrame{};
        out->push_back("next-frame");
        co_await EndOfFrame{};
        out->push_back("end-of-frame");
        co_await NextFixedStep{};
        out->push_back("fixed-step");
    }
};

TEST(Sequence, WaitsCountScaledTimeAndResumeOnTheDueFrame) {
    World w;
    auto* s = w.CreateObject("s")->AddComponent<Stepper>();
    s->StartSequence(s->WaitTwice(1.0, 0.5));
    ASSERT_EQ(s->marks.size(), 1u);  // ran up to the first wait inside the start
    for (int i = 0; i < 50; ++i) w.Frame(0.02f);
    ASSERT_EQ(s->marks.size(), 2u);
    EXPECT_EQ(s->marks[1].first, 50);  // 50 × 0.02 s is due despite float sums
    for (int i = 0; i < 25; ++i) w.Frame(0.02f);
    ASSERT_EQ(s->marks.size(), 3u);
    // The second wait counts from the frame that ended the first: 0.5 / 0.02 is 25 frames, and 50
    // + 25 = 75.
    EXPECT_EQ(s->marks[2].first, 75);
    EXPECT_EQ(w.RunningSequenceCount(), 0u);
}

TEST(Sequence, TimeScaleZeroHoldsSecondsButNotFrames) {
    World w;
    auto* s = w.CreateObject("s")->AddComponent<Stepper>();
    w.time().timeScale = 0;
    s->StartSequence(s->WaitTwice(0.1, 0.1));
    auto* f = w.CreateObject("f")->AddComponent<Stepper>();
    f->StartSequence(f->Frames());
    for (int i = 0; i < 100; ++i) w.Frame(0.02f);
    EXPECT_EQ(s->marks.size(), 1u);
    EXPECT_EQ(f->marks.size(), 3u);
    w.time().timeScale = 2;
    // The 0.1 s wait stands at 0.04, 0.08 and 0.12 after these frames, so it ends on the third.
    // The second wait has then just begun, which is why exactly two marks are expected.
    for (int i = 0; i < 3; ++i) w.Frame(0.02f);  // 0.04 scaled per frame
    EXPECT_EQ(s->marks.size(), 2u);
}

TEST(Sequence, ZeroSecondsStillWaitsForTheNextFrame) {
    World w;
    auto* s = w.CreateObject("s")->AddComponent<Stepper>();
    w.Frame(0.02f);
    s->StartSequence(s->WaitTwice(0, 0));
    EXPECT_EQ(s->marks.size(), 1u);
    w.Frame(0.02f);
    EXPECT_EQ(s->marks.size(), 2u);
    w.Frame(0.02f);
    EXPECT_EQ(s->marks.size(), 3u);
}

TEST(Sequence, NewerSequenceDoesNotCancelOlder) {
    World w;
    auto* s = w.CreateObject("s")->AddComponent<Stepper>();
    s->StartSequence(s->WaitTwice(1, 1));
    s->StartSequence(s->WaitTwice(1, 1));
    // 120 frames make 2.4 s, enough for both waits of 1 s. Each sequence leaves three marks, so
    // two independent ones leave six.
    for (int i = 0; i < 120; ++i) w.Frame(0.02f);
    EXPECT_EQ(s->marks.size(), 6u);
}

TEST(Sequence, StopsWhenObjectIsDestroyedOrDeactivated) {
    World w;
    auto* a = w.CreateObject("a")->AddComponent<Stepper>();
    auto* b = w.CreateObject("b")->AddComponent<Stepper>();
    a->StartSequence(a->WaitTwice(0.1, 0.1));
    b->StartSequence(b->WaitTwice(0.1, 0.1));
    // One frame of 0.02 s leaves both sequences inside their first 0.1 s wait, with one mark each.
    w.Frame(0.02f);
    w.Destroy(&a->gameObject());
    b->gameObject().SetActive(false);
    for (int i = 0; i < 20; ++i) w.Frame(0.02f);
    EXPECT_EQ(b->marks.size(), 1u);
    EXPECT_EQ(w.RunningSequenceCount(), 0u);
    // Re-activation does not bring a stopped sequence back.
    b->gameObject().SetActive(true);
    for (int i = 0; i < 20; ++i) w.Frame(0.02f);
    EXPECT_EQ(b->marks.size(), 1u);
}

TEST(Sequence, DisablingTheComponentKeepsItsSequencesRunning) {
    World w;
    auto* s = w.CreateObject("s")->AddComponent<Stepper>();
    s->StartSequence(s->WaitTwice(0.1, 0.1));
    s->SetEnabled(false);
    for (int i = 0; i < 20; ++i) w.Frame(0.02f);
    EXPECT_EQ(s->marks.size(), 3u);
}

TEST(World, FrameRunsPhasesInOrder) {
    World w;
    std::vector<std::string> log;
    auto* p = w.CreateObject("p")->AddComponent<OrderProbe>();
    p->out = &log;
    w.Frame(0.02f);  // Start, one fixed step
    // Drops what the first frame logged, so that the log starts with the frame the sequence lives
    // through.
    log.clear();
    p->StartSequence(p->Waits());
    w.Frame(0.02f);
    w.Frame(0.02f);
    // NextFrame resumes after Update and before LateUpdate, EndOfFrame after LateUpdate.
    // NextFixedStep then has to wait for the second frame, where it resumes between FixedUpdate
    // and Update.
    std::vector<std::string> expected{"fixed", "update", "next-frame", "late", "end-of-frame",
                                      "fixed", "fixed-step", "update", "late"};
    EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace vantrel
