#include "lobby/startup_screens.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/game_object.h"
#include "engine/world.h"
#include "services/device/permission_standin.h"

namespace vantrel {
namespace {

TEST(Splash, StaysExactlyTenSecondsAndTheJingleStartsAfterOne) {
    World w;
    GameObject* overlay = w.CreateObject("Splash");
    auto* splash = overlay->AddComponent<game::Splash>();
    splash->splashBG = w.CreateObject("Jingle")->AddComponent<AudioSource>();
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) w.Frame(0.02f);
    };
    // At 0.02 s a frame the checks fall at 0.98, 1.02, 9.98 and 10.02 s, just either side of each
    // moment, so rounding cannot decide them.
    frames(49);
    EXPECT_FALSE(splash->splashBG->isPlaying());
    frames(2);
    EXPECT_TRUE(splash->splashBG->isPlaying());
    frames(448);
    EXPECT_TRUE(overlay->activeSelf());
    frames(2);
    EXPECT_FALSE(overlay->activeSelf());
}

TEST(MicPermission, AsksOnlyWhenTheMicrophoneIsNotGranted) {
    for (bool granted : {false, true}) {
        World w;
        auto permissions = std::make_shared<device::PermissionStandIn>();
        if (granted) permissions->Grant(platform::kRecordAudioPermission);
        // The service is in place before the component's first frame, in which the request is
        // expected.
        w.SetService<platform::PermissionService>(permissions);
        auto* mic = w.CreateObject("Mic")->AddComponent<game::MicPermission>();
        w.Frame(0.02f);
        EXPECT_EQ(mic->requested, !granted);
        EXPECT_EQ(permissions->requests().size(), granted ? 0u : 1u);
        if (!granted) {
            EXPECT_EQ(permissions->requests()[0], "android.permission.RECORD_AUDIO");
        }
    }
}

TEST(ObjectRotator, TurnsTwentyDegreesASecondAtAnyFrameRate) {
    for (float dt : {0.01f, 0.05f}) {
        World w;
        GameObject* g = w.CreateObject("Spinner");
        g->AddComponent<game::ObjectRotator>();
        // Two seconds make 200 or 40 frames, and 40 degrees either way.
        int frames = static_cast<int>(std::lround(2.0f / dt));
        for (int i = 0; i < frames; ++i) w.Frame(dt);
        Vec3 f = g->transform().forward();
        float degrees = std::atan2(f.x, f.z) * 180.0f / 3.14159265f;
        EXPECT_NEAR(std::fabs(degrees), 40.0f, 1.0f) << dt;
    }
}

}  // namespace
}  // namespace vantrel
