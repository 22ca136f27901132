#include "services/device/sign_in_standins.h"

#include <gtest/gtest.h>

#include "device/fake_main_thread_queue.h"

namespace vantrel::device {
namespace {

class SignInFixture : public ::testing::Test {
  protected:
    // The key has to be filled before the signer is constructed, so a lambda called on the spot
    // builds it within the initialiser list.
    SignInFixture()
        : signer_([] {
              IdentityKey key;
              key.bytes.fill(3);
              return key;
          }()) {}

    std::int64_t now_ = 1'700'000'000;
    UnixClock clock_ = [this] { return now_; };
    IdentityTokenSigner signer_;
    testing::FakeMainThreadQueue queue_;
};

using FacebookStandInTest = SignInFixture;

TEST_F(FacebookStandInTest, SignInGivesATokenTheBackendAccepts) {
    FacebookStandIn facebook(queue_, signer_, {}, clock_);
    facebook.SetAccount({"1000777", "Ann", "ann@example.com"});
    std::vector<bool> shown;
    bool initialised = false;
    facebook.Init([&](bool ok) { initialised = ok; },
                  [&](bool isShown) { shown.push_back(isShown); });
    ASSERT_TRUE(queue_.RunUntil([&] { return initialised; }));
    // Called only once initialisation has been reported, and counted separately from it.
    facebook.ActivateApp();
    EXPECT_EQ(facebook.ActivationCount(), 1);

    std::optional<platform::FacebookLoginResult> result;
    facebook.LogInWithReadPermissions({"public_profile", "email", "user_friends"},
                                      [&](const platform::FacebookLoginResult& r) { result = r; });
    EXPECT_FALSE(result) << "the answer comes through the main-thread queue";
    ASSERT_TRUE(queue_.RunUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->cancelled);
    EXPECT_TRUE(result->error.empty());
    EXPECT_EQ(result->accessToken.userId, "1000777");
    EXPECT_EQ(shown, (std::vector<bool>{false, true}))
        << "the sign-in screens cover the game, then uncover it";
    EXPECT_TRUE(facebook.IsLoggedIn());
    EXPECT_EQ(facebook.CurrentAccessToken().tokenString, result->accessToken.tokenString);

    const auto verified =
        signer_.Verify(IdentityProvider::Facebook, result->accessToken.tokenString, now_);
    ASSERT_EQ(verified.check, TokenCheck::Valid);
    EXPECT_EQ(verified.claims.subject, "1000777");

    now_ += 61LL * 24 * 3600;  // past the token's lifetime
    // Nobody logs out here. Moving the clock on by 61 days, 5,270,400 seconds, is enough to end
    // the session and blank the token.
    EXPECT_FALSE(facebook.IsLoggedIn());
    EXPECT_TRUE(facebook.CurrentAccessToken().tokenString.empty());
}

TEST_F(FacebookStandInTest, DeclinedFailedAndUninitialisedSignInsGiveNoToken) {
    FacebookStandIn facebook(queue_, signer_, {}, clock_);
    std::optional<platform::FacebookLoginResult> result;
    // Runs one sign-in to its answer. The reset matters: with an earlier result still in place,
    // `RunUntil` would return at once and the checks would read the old answer.
    const auto signIn = [&] {
        result.reset();
        facebook.LogInWithReadPermissions(
            {"public_profile"}, [&](const platform::FacebookLoginResult& r) { result = r; });
        EXPECT_TRUE(queue_.RunUntil([&] { return result.has_value(); }));
    };
    // Signing in before `Init` still gets an answer, one that carries an error, so a caller is not
    // left waiting.
    signIn();
    EXPECT_FALSE(result->error.empty()) << "not initialised";
    bool initialised = false;
    // The callback for covering and uncovering the game may be null; the sign-ins below run
    // without one.
    facebook.Init([&](bool ok) { initialised = ok; }, nullptr);
    ASSERT_TRUE(queue_.RunUntil([&] { return initialised; }));

    // A declined sign-in is reported through `cancelled`, a failed one through `error`. The
    // outcome is set anew before each attempt.
    facebook.SetNextOutcome(SignInOutcome::Decline);
    signIn();
    EXPECT_TRUE(result->cancelled);
    facebook.SetNextOutcome(SignInOutcome::Fail);
    signIn();
    EXPECT_FALSE(result->error.empty());
    EXPECT_TRUE(result->accessToken.tokenString.empty());
    EXPECT_FALSE(facebook.IsLoggedIn());
}

TEST_F(FacebookStandInTest, AnswersStillQueuedWhenItIsDestroyedDoNotRun) {
    bool ran = false;
    {
        FacebookStandIn facebook(queue_, signer_, {}, clock_);
        facebook.Init([&](bool) { ran = true; }, nullptr);
    }
    queue_.RunPending();
    EXPECT_FALSE(ran);
}

using GoogleStandInTest = SignInFixture;

TEST_F(GoogleStandInTest, GivesAShortLivedServerCodeOnlyWhenConfiguredForOne) {
    GoogleStandIn google(queue_, signer_, {}, clock_);
    google.SetAccount({"g-42", "Ben", ""});
    std::optional<bool> done;
    google.Authenticate([&](bool ok) { done = ok; });
    ASSERT_TRUE(queue_.RunUntil([&] { return done.has_value(); }));
    EXPECT_TRUE(*done);
    // Signing in succeeds without the server-code setting, but leaves the code empty.
    EXPECT_TRUE(google.GetServerAuthCode().empty());

    google.Configure({true, false, {"profile"}, true});
    google.Activate();
    EXPECT_TRUE(google.IsActive());
    done.reset();
    // A fresh sign-in follows the new configuration, and the code is read only after its answer
    // has arrived.
    google.Authenticate([&](bool ok) { done = ok; });
    ASSERT_TRUE(queue_.RunUntil([&] { return done.has_value(); }));
    const std::string code = google.GetServerAuthCode();
    const auto verified = signer_.Verify(IdentityProvider::Google, code, now_);
    ASSERT_EQ(verified.check, TokenCheck::Valid);
    EXPECT_EQ(verified.claims.subject, "g-42");
    // `Verify` takes the time as an argument, so the test looks 301 seconds ahead without moving
    // `now_`. Valid at `now_` and expired here, the code lives for 301 seconds at most.
    EXPECT_EQ(signer_.Verify(IdentityProvider::Google, code, now_ + 301).check,
              TokenCheck::Expired);

    google.SetNextOutcome(SignInOutcome::Decline);
    done.reset();
    google.Authenticate([&](bool ok) { done = ok; });
    ASSERT_TRUE(queue_.RunUntil([&] { return done.has_value(); }));
    EXPECT_FALSE(*done);
}

TEST_F(GoogleStandInTest, DelayedAnswersArriveAfterTheDelay) {
    GoogleStandIn google(queue_, signer_, {}, clock_);
    google.SetDelay(std::chrono::milliseconds(150));
    std::optional<bool> done;
    // Taken before the call, so the measured span covers the whole delay.
    const auto start = std::chrono::steady_clock::now();
    google.Authenticate([&](bool ok) { done = ok; });
    ASSERT_TRUE(queue_.RunUntil([&] { return done.has_value(); }));
    // The bound is 10 ms below the 150 ms delay, which leaves room for small timing differences.
    // Real time is measured here, not `clock_`.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
}

}  // namespace
}  // namespace vantrel::device
