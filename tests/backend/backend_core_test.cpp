// The backend's rules, called on the core directly (the store under it is SQLite; the store
// suite covers PostgreSQL).

#include "services/backend/backend_core.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backend/backend_test_support.h"
#include "services/device/identity_token.h"
#include "services/device/push_hub.h"

namespace vantrel::backend {
namespace {

using nlohmann::json;
namespace p = platform;

// Exercises BackendCore through its public calls, over a SQLite store, a clock that moves when a
// test advances it, a captured log, and a token signer and push hub held in memory. A test usually
// logs in with Guest, which gives a call context and remembers the player behind its ticket; that
// context then goes to the core or to helpers such as Cloud, Add and Coins. Limits and amounts
// come from settings_, so a test that changes them must call Rebuild before the new values count.
// Some tests write to or read from the store directly, to set up what a client may not do or to
// check what was really kept.
device::IdentityKey Key(unsigned char fill) {
    device::IdentityKey key;
    key.bytes.fill(fill);
    return key;
}

// The members are destroyed in reverse order, so core_ goes before the hub, signer, log, clock and
// store it was built on. Keep core_ declared after them, and store_ after target_.
class BackendCoreTest : public ::testing::Test {
  protected:
    // A failed assertion here keeps GoogleTest from running the test body, so the tests may use
    // store_ and core_ without checking them for null.
    void SetUp() override {
        store_ = testing::OpenOrFail(target_);
        ASSERT_TRUE(store_);
        // Must come before Rebuild, which passes settings_ to the core. The lowest cost keeps the
        // password work of the many registrations and logins small.
        settings_.passwordCost = PasswordCost::Min;
        Rebuild();
    }
    // Builds a new core over the same store, clock, log, signer and hub, so accounts already
    // stored stay there. Call it after changing settings_.
    void Rebuild() {
        CoreDependencies dependencies;
        // The core gets plain pointers to fixture members and does not own them.
        dependencies.identity = &signer_;
        dependencies.push = &hub_;
        dependencies.clock = clock_.AsClock();
        dependencies.log = log_.AsSink();
        core_ = std::make_unique<BackendCore>(*store_, settings_, dependencies);
    }

    // Logs in with a custom id, creating the account if needed, and files the player id under the
    // new ticket for PlayerOf. On failure the test is marked failed but goes on with an empty
    // context, and created is left as it was. Two calls for one device give two tickets for the
    // same player.
    CallContext Guest(const std::string& device, bool* created = nullptr) {
        p::LoginWithCustomIdRequest request;
        request.customId = device;
        auto login = core_->LoginWithCustomId({"", "10.0.0.1"}, "VANTREL", request);
        EXPECT_TRUE(login.Ok()) << (login.Ok() ? "" : login.Error().errorMessage);
        if (!login.Ok()) return {};
        if (created) *created = login->newlyCreated;
        playerOf_[login->sessionTicket] = login->playerId;
        return CallContext{login->sessionTicket, "10.0.0.1"};
    }
    // A ticket that did not come from Guest yields an empty string, because operator[] adds a
    // blank entry; that is also why the method is not const.
    std::string PlayerOf(const CallContext& context) { return playerOf_[context.sessionTicket]; }

    // Issues a token dated at the test clock's present. A negative lifetime puts the expiry before
    // the issue time, which gives a token that is already expired. Without a signer of its own the
    // call uses signer_, the one the core checks against.
    std::string Token(device::IdentityProvider provider, const std::string& subject,
                      std::int64_t lifetime = 3600,
                      const device::IdentityTokenSigner* signer = nullptr) {
        device::IdentityClaims claims;
        claims.provider = provider;
        claims.subject = subject;
        // The clock counts milliseconds, while the claims and lifetime are in seconds.
        claims.issuedAt = clock_.now / 1000;
        claims.expiresAt = claims.issuedAt + lifetime;
        return (signer ? *signer : signer_).Issue(claims);
    }

    // Runs a cloud function and returns its result as JSON text, or passes the core's error on. A
    // refusal can come either way: as an error, or as a successful result that says so in its
    // JSON, as AddReferralReward does.
    Result<std::string> Cloud(const CallContext& context, const std::string& name,
                              const json& args) {
        p::ExecuteCloudFunctionRequest request;
        request.functionName = name;
        // Null arguments are sent as an empty string, not as the JSON text "null".
        request.functionParameterJson = args.is_null() ? "" : args.dump();
        auto result = core_->ExecuteCloudFunction(context, request);
        if (!result) return result.Error();
        return result->functionResultJson;
    }
    // Reads the balance through the inventory call, so it needs a live ticket. On failure it
    // returns -1, which no expected balance here equals; a missing "CO" entry makes at() throw.
    std::int64_t Coins(const CallContext& context) {
        auto inventory = core_->GetUserInventory(context);
        EXPECT_TRUE(inventory.Ok());
        return inventory.Ok() ? inventory->virtualCurrency.at("CO") : -1;
    }
    // Leaves the currency at the request's default, which is the "CO" balance that Coins reads.
    Result<p::ModifyUserVirtualCurrencyResult> Add(const CallContext& context, int amount,
                                                   p::CurrencyAddReason reason) {
        p::AddUserVirtualCurrencyRequest request;
        request.amount = amount;
        request.reason = reason;
        return core_->AddUserVirtualCurrency(context, request);
    }
    Result<p::ModifyUserVirtualCurrencyResult> Subtract(const CallContext& context, int amount) {
        p::SubtractUserVirtualCurrencyRequest request;
        request.amount = amount;
        return core_->SubtractUserVirtualCurrency(context, request);
    }

    testing::SqliteTarget target_;
    std::unique_ptr<Store> store_;
    // Tests take windows, intervals and most limits from here, so that they follow the defaults
    // when these change.
    BackendSettings settings_ = DefaultBackendSettings();
    // Starts at 2024-05-17T10:20:30Z, the time several tests compare against, and stands still
    // between calls to Advance, whose argument is in seconds.
    testing::ManualClock clock_;
    testing::LogCapture log_;
    // Tokens signed with this key are accepted. The tests that need a forged token use another
    // fill byte, such as 6 or 7.
    device::IdentityTokenSigner signer_{Key(5)};
    device::PushHub hub_;
    std::unique_ptr<BackendCore> core_;
    // Session ticket to player id, filled by Guest.
    std::map<std::string, std::string> playerOf_;
};

TEST_F(BackendCoreTest, AGuestLoginCreatesTheAccountOnceAndReturnsToIt) {
    bool created = false;
    const auto first = Guest("device-1", &created);
    EXPECT_TRUE(created);
    const auto again = Guest("device-1", &created);
    EXPECT_FALSE(created);
    EXPECT_EQ(PlayerOf(first), PlayerOf(again));
    // Each login opens a session of its own; the later one does not replace the earlier.
    EXPECT_NE(first.sessionTicket, again.sessionTicket);
    EXPECT_EQ(core_->AuthenticateTicket(first.sessionTicket).Value(), PlayerOf(first))
        << "both sessions stay valid";

    p::LoginWithCustomIdRequest request;
    request.customId = "device-unknown";
    // With creation turned off, an unknown id is an error instead of a new account.
    request.createAccount = false;
    EXPECT_EQ(core_->LoginWithCustomId({}, "VANTREL", request).Error().code,
              BackendErrorCode::AccountNotFound);
    // A known device, so that the wrong title is the one thing left to refuse.
    request.customId = "device-1";
    EXPECT_EQ(core_->LoginWithCustomId({}, "OTHER", request).Error().code,
              BackendErrorCode::InvalidTitleId);
    request.customId = std::string(101, 'x');
    EXPECT_EQ(core_->LoginWithCustomId({}, "VANTREL", request).Error().code,
              BackendErrorCode::InvalidRequest);
}

TEST_F(BackendCoreTest, ALoginAsksForExtraAccountInformation) {
    const auto context = Guest("device-1");
    p::UpdateDisplayNameRequest name{"Ann"};
    ASSERT_TRUE(core_->UpdateDisplayName(context, name).Ok());
    p::LoginWithCustomIdRequest request;
    request.customId = "device-1";
    // Asks for all four kinds of extra information at once; without these flags the payload checks
    // below would have nothing to find.
    request.infoRequestParameters = {true, true, true, true};
    const auto login = core_->LoginWithCustomId({}, "VANTREL", request);
    ASSERT_TRUE(login.Ok());
    EXPECT_TRUE(login->infoPayload.hasPlayerProfile);
    EXPECT_EQ(login->infoPayload.playerProfile.displayName, "Ann");
    EXPECT_TRUE(login->infoPayload.hasUserVirtualCurrency);
    // A new guest already has a coin balance of zero, not a missing entry.
    EXPECT_EQ(login->infoPayload.userVirtualCurrency.at("CO"), 0);
    EXPECT_EQ(login->infoPayload.titleData.count("GameDetails"), 1u);
    // The clock has not moved since Guest, so this value does not show whether the time is that of
    // the earlier login or of this one.
    EXPECT_EQ(login->lastLoginTime, "2024-05-17T10:20:30Z");
}

TEST_F(BackendCoreTest, FacebookAndGoogleLoginsTakeOnlyValidCredentials) {
    p::LoginWithFacebookRequest facebook;
    facebook.accessToken = Token(device::IdentityProvider::Facebook, "fb-ann");
    const auto first = core_->LoginWithFacebook({}, "VANTREL", facebook);
    ASSERT_TRUE(first.Ok());
    EXPECT_TRUE(first->newlyCreated);
    // A second token for the same subject: the account is found by the subject inside the token,
    // not by the token's text.
    facebook.accessToken = Token(device::IdentityProvider::Facebook, "fb-ann");
    EXPECT_EQ(core_->LoginWithFacebook({}, "VANTREL", facebook)->playerId, first->playerId);

    // Same kind of signer with a different key, so that its tokens are well formed and fail on the
    // signature alone.
    const device::IdentityTokenSigner forger(Key(6));
    struct Case {
        const char* name;
        std::string token;
    };
    // Every row names the subject of an account that exists, so a lookup that skipped the token
    // check would log in and fail the test.
    const Case cases[] = {
        {"the user id alone", "fb-ann"},
        {"signed with another key",
         Token(device::IdentityProvider::Facebook, "fb-ann", 3600, &forger)},
        {"expired", Token(device::IdentityProvider::Facebook, "fb-ann", -1)},
        {"a Google code", Token(device::IdentityProvider::Google, "fb-ann")},
    };
    for (const auto& c : cases) {
        facebook.accessToken = c.token;
        // Refused tokens count as failures of the calling address. An address used nowhere else in
        // this test keeps these four away from the Google logins below.
        EXPECT_EQ(core_->LoginWithFacebook({"", "10.9.9.9"}, "VANTREL", facebook).Error().code,
                  BackendErrorCode::InvalidIdentityToken)
            << c.name;
    }
    // Four rows, four log entries; the logins before the loop succeeded and add none.
    EXPECT_EQ(log_.Count({"[login]", "InvalidIdentityToken"}), std::size(cases))
        << "every refusal is logged";

    p::LoginWithGoogleRequest google;
    google.serverAuthCode = Token(device::IdentityProvider::Google, "g-ben", 300);
    const auto ben = core_->LoginWithGoogle({}, "VANTREL", google);
    ASSERT_TRUE(ben.Ok());
    EXPECT_NE(ben->playerId, first->playerId);
    // The code was issued for 300 seconds, so 301 puts it one second past its expiry.
    clock_.Advance(301);
    EXPECT_EQ(core_->LoginWithGoogle({}, "VANTREL", google).Error().code,
              BackendErrorCode::InvalidIdentityToken)
        << "server codes are short-lived";
}

TEST_F(BackendCoreTest, EmailAccountsRegisterAndLogInWithTheirPassword) {
    // The address is registered in mixed case and used in lower case below, which shows that
    // letter case does not matter when it is looked up.
    p::RegisterUserRequest registration{"Ann@Example.com", "secret-1", "ann", ""};
    const auto created = core_->RegisterUser({}, "VANTREL", registration);
    ASSERT_TRUE(created.Ok());
    EXPECT_TRUE(created->newlyCreated);
    EXPECT_EQ(core_->RegisterUser({}, "VANTREL", registration).Error().code,
              BackendErrorCode::EmailNotAvailable);

    p::LoginWithEmailRequest login{"ann@example.com", "secret-1", {}};
    const auto back = core_->LoginWithEmail({}, "VANTREL", login);
    ASSERT_TRUE(back.Ok());
    EXPECT_EQ(back->playerId, created->playerId);
    EXPECT_FALSE(back->newlyCreated);

    login.password = "secret-2";
    EXPECT_EQ(core_->LoginWithEmail({}, "VANTREL", login).Error().code,
              BackendErrorCode::InvalidCredentials);
    login.email = "nobody@example.com";
    EXPECT_EQ(core_->LoginWithEmail({}, "VANTREL", login).Error().code,
              BackendErrorCode::InvalidCredentials)
        << "an unknown address and a wrong password look the same";

    struct Case {
        const char* name;
        p::RegisterUserRequest request;
        BackendErrorCode expected;
    };
    const Case cases[] = {
        {"no @", {"annexample.com", "secret-1", "", ""}, BackendErrorCode::InvalidEmail},
        {"two @", {"a@b@c", "secret-1", "", ""}, BackendErrorCode::InvalidEmail},
        {"short password", {"b@example.com", "12345", "", ""}, BackendErrorCode::InvalidPassword},
        {"bad user name",
         {"b@example.com", "secret-1", "a b", ""},
         BackendErrorCode::InvalidUsername},
        {"taken user name",
         {"b@example.com", "secret-1", "ANN", ""},
         BackendErrorCode::UsernameNotAvailable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core_->RegisterUser({}, "VANTREL", c.request).Error().code, c.expected) << c.name;
    }
    // Still just Ann: neither the repeated registration nor any row of the table created a player.
    EXPECT_EQ(store_->CountPlayers().Value(), 1);
}

TEST_F(BackendCoreTest, FailedLoginsAreLimitedPerAccountAndPerAddress) {
    ASSERT_TRUE(core_->RegisterUser({}, "VANTREL", {"ann@example.com", "secret-1", "", ""}).Ok());
    p::LoginWithEmailRequest wrong{"ann@example.com", "guess", {}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(core_->LoginWithEmail({"", "10.0.0." + std::to_string(i)}, "VANTREL", wrong)
                      .Error()
                      .code,
                  BackendErrorCode::InvalidCredentials);
    }
    p::LoginWithEmailRequest right{"ann@example.com", "secret-1", {}};
    EXPECT_EQ(core_->LoginWithEmail({"", "10.0.1.1"}, "VANTREL", right).Error().code,
              BackendErrorCode::TooManyAttempts)
        << "the account is locked even for the right password, from any address";
    // All failures happened at one moment, so moving on by exactly the window is enough for them
    // to stop counting.
    clock_.Advance(settings_.loginLimits.windowSeconds);
    EXPECT_TRUE(core_->LoginWithEmail({"", "10.0.1.1"}, "VANTREL", right).Ok());

    // The address limit is tested with forged tokens, which name no account that could be locked
    // instead.
    p::LoginWithFacebookRequest forged;
    forged.accessToken = "fb-ann";
    for (int i = 0; i < settings_.loginLimits.maxFailuresPerAddress; ++i) {
        EXPECT_FALSE(core_->LoginWithFacebook({"", "10.6.6.6"}, "VANTREL", forged).Ok());
    }
    // A guest login needs no credentials and would normally succeed. Its refusal shows that
    // failures of one login method block the address for the others too.
    p::LoginWithCustomIdRequest guest;
    guest.customId = "device-9";
    EXPECT_EQ(core_->LoginWithCustomId({"", "10.6.6.6"}, "VANTREL", guest).Error().code,
              BackendErrorCode::TooManyAttempts);
    // The same device gets in from another address, so the block belongs to the address and not to
    // the device.
    EXPECT_TRUE(core_->LoginWithCustomId({"", "10.7.7.7"}, "VANTREL", guest).Ok());
}

TEST_F(BackendCoreTest, ServersOnOneStoreCountFailedLoginsTogether) {
    ASSERT_TRUE(core_->RegisterUser({}, "VANTREL", {"ann@example.com", "secret-1", "", ""}).Ok());
    CoreDependencies dependencies;
    dependencies.clock = clock_.AsClock();
    dependencies.log = log_.AsSink();
    // Shares the store, settings, clock and log with core_, but has no signer or push hub, which
    // e-mail logins do not need here.
    BackendCore other(*store_, settings_, dependencies);  // a second server on the same database
    p::LoginWithEmailRequest wrong{"ann@example.com", "guess", {}};
    for (int i = 0; i < settings_.loginLimits.maxFailuresPerAccount; ++i) {
        // Even turns go to core_, odd ones to other. With a limit of 5 that is three failures on
        // one and two on the other, so neither would reach the limit if it counted only its own.
        BackendCore& server = i % 2 ? other : *core_;
        EXPECT_EQ(server.LoginWithEmail({"", "10.0.0." + std::to_string(i)}, "VANTREL", wrong)
                      .Error()
                      .code,
                  BackendErrorCode::InvalidCredentials);
    }
    p::LoginWithEmailRequest right{"ann@example.com", "secret-1", {}};
    // Both servers must refuse the right password, including the one that saw fewer failures.
    EXPECT_EQ(other.LoginWithEmail({"", "10.0.1.1"}, "VANTREL", right).Error().code,
              BackendErrorCode::TooManyAttempts);
    EXPECT_EQ(core_->LoginWithEmail({"", "10.0.1.1"}, "VANTREL", right).Error().code,
              BackendErrorCode::TooManyAttempts);
}

TEST_F(BackendCoreTest, RegistrationIsThrottledPerAddressAndChecksNamesBeforeItHashes) {
    // A small limit keeps the test short. It takes effect through Rebuild, since the core from
    // SetUp was built with the default.
    settings_.registrationLimits.maxPerAddress = 3;
    Rebuild();
    // The first of the three registrations this address may make.
    ASSERT_TRUE(core_->RegisterUser({"", "10.1.1.1"}, "VANTREL", {"a@example.com", "secret-1", "", ""}).Ok());
    // A taken address is answered from the store, and costs the caller no attempt.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(core_->RegisterUser({"", "10.1.1.1"}, "VANTREL", {"A@example.com", "secret-1", "", ""})
                      .Error()
                      .code,
                  BackendErrorCode::EmailNotAvailable);
    }
    // These two must still pass after five refusals. If a taken address used up attempts, the
    // limit of 3 would already be reached.
    ASSERT_TRUE(core_->RegisterUser({"", "10.1.1.1"}, "VANTREL", {"b@example.com", "secret-1", "", ""}).Ok());
    ASSERT_TRUE(core_->RegisterUser({"", "10.1.1.1"}, "VANTREL", {"c@example.com", "secret-1", "", ""}).Ok());
    EXPECT_EQ(core_->RegisterUser({"", "10.1.1.1"}, "VANTREL", {"d@example.com", "secret-1", "", ""})
                  .Error()
                  .code,
              BackendErrorCode::TooManyAttempts);
    // The address refused a moment ago is still free, so the throttled call registered nothing.
    EXPECT_TRUE(core_->RegisterUser({"", "10.2.2.2"}, "VANTREL", {"d@example.com", "secret-1", "", ""}).Ok())
        << "another address may";
    clock_.Advance(settings_.registrationLimits.windowSeconds);
    EXPECT_TRUE(core_->RegisterUser({"", "10.1.1.1"}, "VANTREL", {"e@example.com", "secret-1", "", ""}).Ok());
    // a, b, c, d and e: five accounts, with none from the refused calls.
    EXPECT_EQ(store_->CountPlayers().Value(), 5);
}

TEST_F(BackendCoreTest, ReferralsAreCountedByTheServerOnly) {
    const auto ann = Guest("device-ann");
    const auto ben = Guest("device-ben");
    EXPECT_TRUE(core_->UpdateUserData(ann, {{{"Referrals", "0"}}}).Ok()) << "the account set-up";
    // Once the entry exists a client may not write it again, not even with the "0" that was
    // accepted the first time.
    for (const std::string value : {"0", "5", "1000000"}) {
        EXPECT_EQ(core_->UpdateUserData(ann, {{{"Referrals", value}}}).Error().code,
                  BackendErrorCode::InvalidRequest)
            << value;
    }
    // Ben has no entry yet, so this is a first write like Ann's, but with a value other than "0".
    EXPECT_EQ(core_->UpdateUserData(ben, {{{"Referrals", "7"}}}).Error().code,
              BackendErrorCode::InvalidRequest);
    const auto redeemed = Cloud(ben, "AddReferralReward", {{"referralCode", PlayerOf(ann)}});
    ASSERT_TRUE(redeemed.Ok());
    EXPECT_TRUE(json::parse(redeemed.Value())["granted"]);
    // Ben's use of her code raised Ann's count from "0" to "1". It is read from the store, where
    // the server wrote it.
    EXPECT_EQ(store_->GetUserData(PlayerOf(ann), {"Referrals"}).Value().data.at("Referrals").value, "1");

    // A code with a NUL after the player's own id is not an id at all, on every store.
    const auto own = Cloud(ann, "AddReferralReward",
                           {{"referralCode", PlayerOf(ann) + std::string(1, '\0') + "x"}});
    // The call itself succeeds; the refusal is the "granted" field in its result.
    ASSERT_TRUE(own.Ok());
    EXPECT_FALSE(json::parse(own.Value())["granted"]);
    // The length of 3 is needed: built from the literal alone, the string would end at the NUL and
    // hold just "a".
    EXPECT_EQ(core_->UpdateUserData(ann, {{{"k", std::string("a\0b", 3)}}}).Error().code,
              BackendErrorCode::InvalidRequest);
}

TEST_F(BackendCoreTest, CallsNeedALiveSessionTicket) {
    const auto context = Guest("device-1");
    EXPECT_TRUE(core_->GetUserInventory(context).Ok());
    // No ticket, one that was not issued, and an overlong one all give the same answer.
    for (const std::string& ticket :
         {std::string(), std::string("made-up"), std::string(200, 'x')}) {
        EXPECT_EQ(core_->GetUserInventory({ticket, "10.0.0.1"}).Error().code,
                  BackendErrorCode::NotAuthenticated);
    }
    // The session ends at exactly its lifetime; no extra second is needed.
    clock_.Advance(settings_.sessionLifetimeSeconds);
    EXPECT_EQ(core_->GetUserInventory(context).Error().code, BackendErrorCode::NotAuthenticated)
        << "expired";

    const auto fresh = Guest("device-1");
    ASSERT_TRUE(core_->Logout(fresh).Ok());
    EXPECT_EQ(core_->GetUserInventory(fresh).Error().code, BackendErrorCode::NotAuthenticated)
        << "logged out";
}

TEST_F(BackendCoreTest, MatchRewardsStayWithinWhatAMatchPaysAndHowOftenItEnds) {
    const auto context = Guest("device-1");
    // Pins the default so that the amounts below sit at the edge: 280 is the most a match pays and
    // 281 is one too many.
    EXPECT_EQ(settings_.matchReward.MaxReward(), 280);
    EXPECT_TRUE(Add(context, 280, p::CurrencyAddReason::MatchReward).Ok());
    clock_.Advance(10);
    // 35 is an acceptable amount, as its later success shows, so this refusal is due to the
    // interval alone.
    EXPECT_EQ(Add(context, 35, p::CurrencyAddReason::MatchReward).Error().code,
              BackendErrorCode::CurrencyChangeRefused)
        << "no match ends 10 s after another";
    // Now the interval has passed, and 281 can fail only for its size.
    clock_.Advance(settings_.matchReward.minIntervalSeconds);
    EXPECT_EQ(Add(context, 281, p::CurrencyAddReason::MatchReward).Error().code,
              BackendErrorCode::CurrencyChangeRefused);
    // Accepted at the same moment as the refusal above: a refused claim does not start the
    // interval again.
    EXPECT_TRUE(Add(context, 35, p::CurrencyAddReason::MatchReward).Ok());
    // 280 + 35; the refused 35 and 281 left no trace in the balance.
    EXPECT_EQ(Coins(context), 315);
    EXPECT_EQ(log_.Count({"[coins]", "match reward", "refused"}), 2u);
}

TEST_F(BackendCoreTest, ARefundGivesBackSpentCoinsOnly) {
    const auto context = Guest("device-1");
    EXPECT_EQ(Add(context, 1, p::CurrencyAddReason::Refund).Error().code,
              BackendErrorCode::CurrencyChangeRefused)
        << "nothing was spent";
    // The starting grant for a guest is 250 coins, so the two spends below bring the balance to
    // 200 and then 170.
    ASSERT_TRUE(Cloud(context, "AddUserVirtualCurrency", {{"rewardType", "Guest_Type"}}).Ok());
    ASSERT_TRUE(Subtract(context, 50).Ok());  // entry fee
    ASSERT_TRUE(Subtract(context, 30).Ok());  // an upgrade
    // One refund may cover several spends, here 50 + 30, and takes the balance from 170 back to
    // 250.
    const auto refund = Add(context, 80, p::CurrencyAddReason::Refund);
    ASSERT_TRUE(refund.Ok());
    EXPECT_EQ(refund->balance, 250);
    EXPECT_EQ(refund->balanceChange, 80);
    // The refund used up both spends, so the same 80 cannot be claimed twice.
    EXPECT_EQ(Add(context, 80, p::CurrencyAddReason::Refund).Error().code,
              BackendErrorCode::CurrencyChangeRefused)
        << "refunded already";
    // One coin more than the balance. The call must fail without taking a part of it.
    EXPECT_EQ(Subtract(context, 251).Error().code, BackendErrorCode::InsufficientFunds);
    EXPECT_EQ(Coins(context), 250);

    // Each spend counts from its own time: the fee of a room left long ago is not paid back with
    // the upgrade just bought.
    ASSERT_TRUE(Subtract(context, 50).Ok());
    // Sixty seconds before the spend of 50 falls out of the window, another 30 are spent, which
    // leaves 170.
    clock_.Advance(settings_.refundWindowSeconds - 60);
    ASSERT_TRUE(Subtract(context, 30).Ok());
    // The 50 is now one second older than the window and the 30 is 61 seconds old, so 30 is all
    // that can be refunded.
    clock_.Advance(61);
    // A request above the refundable sum is refused whole, not cut down to 30.
    const auto late = Add(context, 80, p::CurrencyAddReason::Refund);
    ASSERT_FALSE(late.Ok());
    EXPECT_NE(late.Error().errorMessage.find("only 30 of the coins spent in the last 30 minutes"),
              std::string::npos)
        << late.Error().errorMessage;
    // The refused request did not use up the recent spend, so the 30 can still be claimed: 170 +
    // 30 = 200.
    EXPECT_TRUE(Add(context, 30, p::CurrencyAddReason::Refund).Ok());
    EXPECT_EQ(Coins(context), 200);

    p::AddUserVirtualCurrencyRequest gems;
    gems.virtualCurrency = "GM";
    gems.amount = 5;
    EXPECT_EQ(core_->AddUserVirtualCurrency(context, gems).Error().code,
              BackendErrorCode::UnknownCurrency);
    EXPECT_EQ(Subtract(context, 0).Error().code, BackendErrorCode::InvalidRequest);
    // A negative amount has to be refused, since subtracting it would add coins.
    EXPECT_EQ(Subtract(context, -5).Error().code, BackendErrorCode::InvalidRequest);
}

TEST_F(BackendCoreTest, GrantsArePaidOncePerAccountPerDayOrPerAdvert) {
    const auto context = Guest("device-1");
    // Sends the reward type without a receipt, which is enough for the starting and daily grants
    // but not for an advert's.
    const auto grant = [&](const std::string& type) {
        return Cloud(context, "AddUserVirtualCurrency", {{"rewardType", type}});
    };
    const auto first = grant("Social_Type");
    ASSERT_TRUE(first.Ok());
    EXPECT_EQ(json::parse(first.Value())["amount"], 500);
    // Social_Type and Guest_Type draw on the same single starting grant, so having taken one
    // closes the other.
    EXPECT_EQ(grant("Guest_Type").Error().code, BackendErrorCode::CloudFunctionError)
        << "one starting grant";

    const auto daily = grant("DAILY");
    ASSERT_TRUE(daily.Ok());
    EXPECT_EQ(json::parse(daily.Value())["amount"], 100) << "the title data's DAILYREWARDCOINS";
    EXPECT_EQ(grant("DAILY").Error().code, BackendErrorCode::CloudFunctionError);
    // Only 13 hours 40 minutes later, yet the daily grant is open again: what counts is the change
    // of date, not 24 hours since the last one.
    clock_.Advance(13 * 3600 + 40 * 60);  // 2024-05-18T00:00:30Z, the next server day
    EXPECT_TRUE(grant("DAILY").Ok());

    // An advert's reward: only against the advert service's receipt for that reward, once each.
    const auto receipt = [&](const std::string& id, const std::string& type, std::int64_t lifetime = 3600,
                             const device::IdentityTokenSigner* signer = nullptr) {
        device::IdentityClaims claims;
        claims.provider = device::IdentityProvider::Adverts;
        // The subject carries the advert's own id and the name the reward type, so a receipt is
        // tied to one advert and one reward.
        claims.subject = id;
        claims.name = type;
        claims.issuedAt = clock_.now / 1000;
        claims.expiresAt = claims.issuedAt + lifetime;
        return (signer ? *signer : signer_).Issue(claims);
    };
    const auto advert = [&](const std::string& r) {
        return Cloud(context, "AddUserVirtualCurrency", {{"rewardType", "Pack6"}, {"receipt", r}});
    };
    EXPECT_EQ(grant("Pack6").Error().code, BackendErrorCode::CloudFunctionError) << "a client's word alone";
    const std::string watched = receipt("ad-1", "Pack6");
    EXPECT_TRUE(advert(watched).Ok());
    // Waiting out the interval leaves the reuse of the receipt as the reason for the refusal
    // below. The interval has to stay under the receipt's 3600 seconds, or it would have expired
    // as well.
    clock_.Advance(settings_.advertRewardMinIntervalSeconds);
    EXPECT_EQ(advert(watched).Error().code, BackendErrorCode::CloudFunctionError) << "one receipt, one reward";
    const std::string next = receipt("ad-2", "Pack6");
    EXPECT_TRUE(advert(next).Ok()) << "the next advert watched";
    // A new, valid receipt, but no time has passed since ad-2 was paid.
    EXPECT_EQ(advert(receipt("ad-7", "Pack6")).Error().code, BackendErrorCode::CloudFunctionError)
        << "faster than an advert";
    // Clears the interval again, so that the rows below are refused for what is wrong with their
    // receipts.
    clock_.Advance(settings_.advertRewardMinIntervalSeconds);
    device::IdentityKey otherKey;
    otherKey.bytes.fill(7);
    const device::IdentityTokenSigner forger(otherKey);
    // Each row spoils one thing: the key, the expiry, the reward named, the provider, or the
    // format.
    const struct {
        const char* what;
        std::string receipt;
    } refused[] = {
        {"forged", receipt("ad-3", "Pack6", 3600, &forger)},
        {"expired", receipt("ad-4", "Pack6", -1)},
        {"another reward's", receipt("ad-5", "DAILY")},
        {"a Facebook token", Token(device::IdentityProvider::Facebook, "ad-6")},
        {"not a receipt", "receipt please"},
    };
    for (const auto& r : refused) EXPECT_EQ(advert(r.receipt).Error().code, BackendErrorCode::CloudFunctionError) << r.what;
    // A receipt that is a number must lead to an ordinary error, not to an exception out of the
    // JSON code.
    EXPECT_EQ(Cloud(context, "AddUserVirtualCurrency", {{"rewardType", "Pack6"}, {"receipt", 5}}).Error().code,
              BackendErrorCode::CloudFunctionError);
    EXPECT_EQ(grant("Pack7").Error().code, BackendErrorCode::CloudFunctionError);
    // The starting grant of 500, two daily grants and two adverts at 100 each: 900 coins.
    EXPECT_EQ(Coins(context), 500 + 100 + 100 + 100 + 100);
    // A lower bound: twelve calls above were refused.
    EXPECT_GE(log_.Count({"refused"}), 10u);
}

TEST_F(BackendCoreTest, AReferralCodeIsAnotherPlayersIdUsedOnce) {
    const auto ann = Guest("device-ann");
    const auto ben = Guest("device-ben");
    const auto cid = Guest("device-cid");
    // Expects the call itself to succeed even for a bad code, because the refusal is in the
    // returned JSON. Callers look at "granted" and "amount".
    const auto redeem = [&](const CallContext& who, const std::string& code) {
        const auto result = Cloud(who, "AddReferralReward", {{"referralCode", code}});
        EXPECT_TRUE(result.Ok());
        return result.Ok() ? json::parse(result.Value()) : json();
    };
    EXPECT_FALSE(redeem(ann, PlayerOf(ann))["granted"]) << "one's own code";
    EXPECT_FALSE(redeem(ann, "0000000000000000")["granted"]) << "nobody's code";
    EXPECT_FALSE(redeem(ann, "")["granted"]);
    const auto accepted = redeem(ann, PlayerOf(ben));
    EXPECT_TRUE(accepted["granted"]);
    EXPECT_EQ(accepted["amount"], 250);
    // A valid code of another player, refused because Ann has already redeemed one.
    EXPECT_FALSE(redeem(ann, PlayerOf(cid))["granted"]) << "a second code";
    std::string lower = PlayerOf(ben);
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    // Ben's code works for Cid after Ann used it: the limit is one code per redeeming player, not
    // one use per code.
    EXPECT_TRUE(redeem(cid, lower)["granted"]) << "a code typed in lower case";
    EXPECT_EQ(Coins(ann), 250);
    // The 250 coins go to the player who enters the code; its owner gets none.
    EXPECT_EQ(Coins(ben), 0);
    EXPECT_EQ(Coins(cid), 250);
    // One's own code, nobody's, the empty one and the second one.
    EXPECT_EQ(log_.Count({"[referral]", "refused"}), 4u);
}

TEST_F(BackendCoreTest, StatisticsFeedTheLeaderboards) {
    std::vector<CallContext> players;
    for (int i = 0; i < 25; ++i) {
        players.push_back(Guest("device-" + std::to_string(i)));
        ASSERT_TRUE(core_->UpdateDisplayName(players.back(), {"Player" + std::to_string(i)}).Ok());
        // Lifetimes of play, written as an operator would (no bound on one update).
        ASSERT_TRUE(store_
                        ->UpdateStatistics(PlayerOf(players.back()),
                                           {{"Wins", i}, {"TotalKills", 100 - i}, {"Survivals", 3}},
                                           clock_.now)
                        .Ok());
    }
    // Position 0 onwards, 20 rows of 25 players. Player i has i wins, so the rows run from
    // Player24 down to 24 - 19 = Player5.
    p::GetLeaderboardRequest request{"Wins", 0, 20};
    const auto top = core_->GetLeaderboard(players[0], request);
    ASSERT_TRUE(top.Ok());
    ASSERT_EQ(top->leaderboard.size(), 20u);
    EXPECT_EQ(top->leaderboard[0].displayName, "Player24");
    EXPECT_EQ(top->leaderboard[0].statValue, 24);
    EXPECT_EQ(top->leaderboard[19].displayName, "Player5");
    EXPECT_EQ(top->leaderboard[19].position, 19);
    // TotalKills was stored as 100 - i, the reverse order, so a board that ignored the statistic's
    // name would put the wrong player first.
    request.statisticName = "TotalKills";
    EXPECT_EQ(core_->GetLeaderboard(players[0], request)->leaderboard[0].displayName, "Player0");

    // A negative value, a number given as text, no statistic at all, and an array in place of an
    // object.
    for (const auto& args :
         {json{{"Wins", -1}}, json{{"Wins", "3"}}, json::object(), json::array()}) {
        EXPECT_EQ(Cloud(players[0], "UpdatePlayerStats", args).Error().code,
                  BackendErrorCode::CloudFunctionError)
            << args.dump();
    }
    request.maxResultsCount = 101;
    EXPECT_EQ(core_->GetLeaderboard(players[0], request).Error().code,
              BackendErrorCode::InvalidRequest);
}

TEST_F(BackendCoreTest, UpdatePlayerStatsRaisesOnlyWhatOneMatchCanAdd) {
    const auto ann = Guest("device-ann");
    // Reads the stored values back through the core as a map, so that one comparison covers all
    // three and would also show an unexpected extra one.
    const auto stats = [&] {
        std::map<std::string, std::int32_t> byName;
        const auto read = core_->GetPlayerStatistics(ann);
        for (const auto& s : read->statistics) byName[s.statisticName] = s.value;
        return byName;
    };
    using Stats = std::map<std::string, std::int32_t>;
    // Sends totals, not increases, as the expected values below show.
    const auto update = [&](int wins, int kills, int survivals) {
        return Cloud(ann, "UpdatePlayerStats",
                     {{"Wins", wins}, {"TotalKills", kills}, {"Survivals", survivals}});
    };
    // Values too high are cut, not refused: from nothing, wins rise by at most 8 and kills by at
    // most 7, while 3 survivals fit and are kept as sent.
    ASSERT_TRUE(update(2147483647, 100, 3).Ok());
    EXPECT_EQ(stats(), (Stats{{"Wins", 8}, {"TotalKills", 7}, {"Survivals", 3}}))
        << "a fresh guest gets one match's worth, not the top of the leaderboard";
    // Again a successful call, but with no time passed since the last rise the stored values stay
    // as they are.
    ASSERT_TRUE(update(9, 8, 4).Ok());
    EXPECT_EQ(stats(), (Stats{{"Wins", 8}, {"TotalKills", 7}, {"Survivals", 3}}))
        << "nothing rises again before another match can have ended";
    clock_.Advance(settings_.statistics.minIntervalSeconds);
    // The same totals as before now go through, each being one above what is stored.
    ASSERT_TRUE(update(9, 8, 4).Ok());
    EXPECT_EQ(stats(), (Stats{{"Wins", 9}, {"TotalKills", 8}, {"Survivals", 4}}));
    // No time has passed since the last rise, yet kills may drop from 8 to 5, as only rises have
    // to wait.
    ASSERT_TRUE(update(9, 5, 4).Ok());
    EXPECT_EQ(stats()["TotalKills"], 5) << "lowering is allowed at any time";
    EXPECT_GE(log_.Count({"[cloud]", "stored what a match allows"}), 2u);
}

TEST_F(BackendCoreTest, TheRowsAroundAPlayerCentreOnItsPlace) {
    std::vector<CallContext> players;
    for (int i = 0; i < 12; ++i) {
        players.push_back(Guest("around-" + std::to_string(i)));
        ASSERT_TRUE(store_->UpdateStatistics(PlayerOf(players.back()), {{"Wins", i}}, clock_.now).Ok());
    }
    // A player with no Wins entry, who has no place on that board.
    const CallContext outsider = Guest("no-wins-yet");
    // The window starts (count - 1) / 2 places above the player, but not before 0. Player 5 is at
    // place 6, so 5 rows run from 4 to 8; player 6 at place 5 with 4 rows gets one above and two
    // below. At the top the window still holds 5 rows. At the bottom it is cut: player 0 at place
    // 11 gets 9 to 11.
    struct Case {
        int player, count;
        std::vector<int> positions;
    };
    // Player i has i wins: place 11 - i.
    for (const Case& c : {Case{5, 5, {4, 5, 6, 7, 8}}, Case{11, 5, {0, 1, 2, 3, 4}}, Case{0, 5, {9, 10, 11}},
                          Case{3, 1, {8}}, Case{6, 4, {4, 5, 6, 7}}}) {
        SCOPED_TRACE("player " + std::to_string(c.player));
        auto rows = core_->GetLeaderboardAroundPlayer(players[static_cast<std::size_t>(c.player)], {"Wins", c.count});
        ASSERT_TRUE(rows.Ok());
        std::vector<int> positions;
        for (const auto& e : rows->leaderboard) positions.push_back(e.position);
        EXPECT_EQ(positions, c.positions);
    }
    // Having no place is an empty list, not an error.
    EXPECT_TRUE(core_->GetLeaderboardAroundPlayer(outsider, {"Wins", 5})->leaderboard.empty());
    EXPECT_EQ(core_->GetLeaderboardAroundPlayer(outsider, {"Wins", 0}).Error().code, BackendErrorCode::InvalidRequest);
    // The name holds a control character. The hex escape ends after 01 because n is not a hex
    // digit.
    EXPECT_EQ(core_->GetLeaderboardAroundPlayer(outsider, {"Wi\x01ns", 5}).Error().code,
              BackendErrorCode::InvalidRequest);
    EXPECT_EQ(core_->GetLeaderboardAroundPlayer(CallContext{"no-ticket", "10.0.0.1"}, {"Wins", 5}).Error().code,
              BackendErrorCode::NotAuthenticated);
}

TEST_F(BackendCoreTest, FeedbackIsKeptInTheEventLogOnlyWhenItIsPlainText) {
    const CallContext player = Guest("feedback-device");
    // Taken after the login, so that the differences below come from the feedback calls alone.
    const std::int64_t before = store_->CountPlayerEvents(PlayerOf(player)).Value();
    // Empty, one character over the limit, with a line break, under the wrong key, and not an
    // object.
    for (const json& refused : {json{{"text", ""}}, json{{"text", std::string(1001, 'a')}},
                                json{{"text", "line\nbreak"}}, json{{"words", "x"}}, json("just text")}) {
        // Cut to 40 characters, as one of the texts is over a thousand long.
        SCOPED_TRACE(refused.dump().substr(0, 40));
        EXPECT_EQ(Cloud(player, "SubmitFeedback", refused).Error().code, BackendErrorCode::CloudFunctionError);
    }
    // A refused call leaves no row at all, not even the event that a successful call records for
    // itself.
    EXPECT_EQ(store_->CountPlayerEvents(PlayerOf(player)).Value(), before);
    // 1000 characters is still accepted; the 1001 above is the first length refused.
    auto stored = Cloud(player, "SubmitFeedback", json{{"text", std::string(1000, 'b')}});
    ASSERT_TRUE(stored.Ok());
    EXPECT_EQ(json::parse(stored.Value()), (json{{"stored", true}}));
    // The feedback's own row, plus the event of the call itself.
    EXPECT_EQ(store_->CountPlayerEvents(PlayerOf(player)).Value(), before + 2);
}

TEST_F(BackendCoreTest, DisplayNamesDifferingInLetterCaseAreDifferentNames) {
    const auto ann = Guest("device-ann");
    const auto other = Guest("device-other");
    ASSERT_TRUE(core_->UpdateDisplayName(ann, {"Ann"}).Ok());
    EXPECT_TRUE(core_->UpdateDisplayName(other, {"ann"}).Ok());
    // This spelling matches Ann's exactly, and that is what makes it taken.
    const auto taken = core_->UpdateDisplayName(other, {"Ann"});
    EXPECT_EQ(taken.Error().code, BackendErrorCode::NameNotAvailable);
    EXPECT_EQ(core_->GetPlayerProfile(ann, {PlayerOf(other)})->displayName, "ann")
        << "the refusal changed nothing";

    // Empty, blank, too long, with a control character, and bytes that are not valid UTF-8.
    for (const std::string& bad : {std::string(), std::string("   "), std::string(26, 'a'),
                                   std::string("tab\there"), std::string("\xff\xfe")}) {
        EXPECT_EQ(core_->UpdateDisplayName(other, {bad}).Error().code,
                  BackendErrorCode::InvalidDisplayName);
    }
    EXPECT_TRUE(core_->UpdateDisplayName(other, {"Zoë ⚔"}).Ok()) << "letters beyond ASCII";
}

TEST_F(BackendCoreTest, FriendsAreFoundByAnyOfTheirFourKeys) {
    // Gives Cid a user name and an e-mail address, which accounts made by Guest do not set.
    ASSERT_TRUE(
        core_->RegisterUser({}, "VANTREL", {"cid@example.com", "secret-1", "cid", "Cid"}).Ok());
    const auto ann = Guest("device-ann");
    const auto ben = Guest("device-ben");
    ASSERT_TRUE(core_->UpdateDisplayName(ben, {"Ben"}).Ok());

    // The request's fields are, in order, player id, user name, e-mail address and display name;
    // exactly one of them must be filled.
    EXPECT_TRUE(core_->AddFriend(ann, {PlayerOf(ben), "", "", ""}).Ok());
    // Another key for the same player leads to the same friendship, so it counts as a repeat.
    EXPECT_EQ(core_->AddFriend(ann, {"", "", "", "Ben"}).Error().code,
              BackendErrorCode::UsersAlreadyFriends);
    // User names and e-mail addresses are matched without regard to case, as at registration.
    EXPECT_TRUE(core_->AddFriend(ann, {"", "CID", "", ""}).Ok());
    EXPECT_EQ(core_->AddFriend(ann, {"", "", "Cid@Example.com", ""}).Error().code,
              BackendErrorCode::UsersAlreadyFriends);
    EXPECT_EQ(core_->AddFriend(ann, {"", "", "", PlayerOf(ben)}).Error().code,
              BackendErrorCode::AccountNotFound)
        << "an id tried as a display name finds nobody";
    // A player cannot befriend itself; the two checks after it pass no key and then two keys.
    EXPECT_EQ(core_->AddFriend(ann, {PlayerOf(ann), "", "", ""}).Error().code,
              BackendErrorCode::InvalidRequest);
    EXPECT_EQ(core_->AddFriend(ann, {"", "", "", ""}).Error().code,
              BackendErrorCode::InvalidRequest);
    EXPECT_EQ(core_->AddFriend(ann, {PlayerOf(ben), "cid", "", ""}).Error().code,
              BackendErrorCode::InvalidRequest);

    const auto list = core_->GetFriendsList(ann, {});
    ASSERT_TRUE(list.Ok());
    // Ben and Cid once each: the repeats and refused requests added nothing.
    ASSERT_EQ(list->friends.size(), 2u);
    EXPECT_EQ(list->friends[0].titleDisplayName, "Ben");
    EXPECT_EQ(list->friends[1].username, "cid");
}

TEST_F(BackendCoreTest, TheSegmentListsEveryPlayersProfileToClientsItIsOpenTo) {
    // The last value says whether clients may list the segment's members.
    settings_.segments = {{"ALL_PLAYERS", "All Players", true}, {"STAFF", "Staff", false}};
    Rebuild();
    std::vector<CallContext> players;
    for (int i = 0; i < 5; ++i) {
        clock_.Advance(1);  // members are listed in the order they joined
        players.push_back(Guest("device-" + std::to_string(i)));
        ASSERT_TRUE(core_->UpdateDisplayName(players.back(), {"P" + std::to_string(i)}).Ok());
    }
    // Three to a page, so five members take two pages: P0 to P2, then the remaining two.
    p::GetPlayersInSegmentRequest request{"ALL_PLAYERS", 3, ""};
    const auto first = core_->GetPlayersInSegment(players[0], request);
    ASSERT_TRUE(first.Ok());
    // The size of the whole segment, not of this page.
    EXPECT_EQ(first->profilesInSegment, 5);
    ASSERT_EQ(first->profiles.size(), 3u);
    EXPECT_EQ(first->profiles[0].displayName, "P0");
    // The token from one page asks for the next. An empty one starts at the beginning when sent,
    // and marks the last page when received.
    request.continuationToken = first->continuationToken;
    const auto second = core_->GetPlayersInSegment(players[0], request);
    ASSERT_EQ(second->profiles.size(), 2u);
    EXPECT_TRUE(second->continuationToken.empty());

    EXPECT_EQ(core_->GetPlayersInSegment(players[0], {"STAFF", 10, ""}).Error().code,
              BackendErrorCode::NotAuthorized);
    EXPECT_EQ(core_->GetPlayersInSegment(players[0], {"NOPE", 10, ""}).Error().code,
              BackendErrorCode::SegmentNotFound);
    EXPECT_EQ(core_->GetPlayersInSegment(players[0], {"ALL_PLAYERS", 10, "x"}).Error().code,
              BackendErrorCode::InvalidRequest);
    // Both segments are named here, including STAFF, although its members may not be listed.
    EXPECT_EQ(core_->GetPlayerSegments(players[0])->segments.size(), 2u);
}

TEST_F(BackendCoreTest, PushRegistrationSendsTheConfirmationToTheDevice) {
    const auto context = Guest("device-1");
    // Refused even though a confirmation was asked for, and the store must hold no device
    // afterwards.
    EXPECT_EQ(core_->RegisterForPush(context, {"", true, "x"}).Error().code,
              BackendErrorCode::InvalidRequest)
        << "an empty token is not registered";
    EXPECT_TRUE(store_->PushDevices(PlayerOf(context))->empty());

    const std::string token = device::PushHub::NewToken();
    ASSERT_TRUE(
        core_->RegisterForPush(context, {token, true, "Push notifications registered successfully"})
            .Ok());
    EXPECT_EQ(store_->PushDevices(PlayerOf(context)).Value(), std::vector<std::string>{token});
    // Poll hands the messages over and removes them. The check at the end of the test relies on
    // this: a message left behind would show up there.
    const auto messages = hub_.Poll(token);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].hasNotification);
    EXPECT_EQ(messages[0].notification.body, "Push notifications registered successfully");
    EXPECT_EQ(messages[0].from, "vantrel-backend");

    // Registering the same token again is allowed; the flag decides whether a confirmation is
    // sent.
    ASSERT_TRUE(core_->RegisterForPush(context, {token, false, ""}).Ok());
    EXPECT_TRUE(hub_.Poll(token).empty()) << "no confirmation asked for";
}

TEST_F(BackendCoreTest, UserDataTitleDataAndTheServerDate) {
    const auto context = Guest("device-1");
    // JSON with escaped quotes inside a string. It has to come back character for character,
    // because the core keeps the value as plain text.
    const std::string stats = R"({"PlayerLevel":1,"PlayerFeedback":"\"great\" game"})";
    ASSERT_TRUE(core_->UpdateUserData(context, {{{"PlayerStatistics", stats}}}).Ok());
    const auto data = core_->GetUserData(context, {});
    ASSERT_TRUE(data.Ok());
    EXPECT_EQ(data->data.at("PlayerStatistics").value, stats);
    EXPECT_EQ(data->data.at("PlayerStatistics").lastUpdated, "2024-05-17T10:20:30Z");
    EXPECT_EQ(core_->GetUserData(context, {"NOSUCHPLAYER", {}}).Error().code,
              BackendErrorCode::AccountNotFound);
    EXPECT_EQ(core_->UpdateUserData(context, {{{"k", std::string(40000, 'x')}}}).Error().code,
              BackendErrorCode::DataLimitExceeded);
    // An update with no entries is an error, not a successful call that does nothing.
    EXPECT_EQ(core_->UpdateUserData(context, {}).Error().code, BackendErrorCode::InvalidRequest);

    const auto title = core_->GetTitleData(context, {{"CoinPack", "Missing"}});
    ASSERT_TRUE(title.Ok());
    // A key that does not exist is left out of the answer without an error.
    EXPECT_EQ(title->data,
              (std::map<std::string, std::string>{{"CoinPack", R"({"DAILYREWARDCOINS":100})"}}));

    // The result is JSON, so the date comes as a string with its quotes.
    EXPECT_EQ(Cloud(context, "GetServerDate", nullptr).Value(), "\"2024-05-17T10:20:30Z\"");
    EXPECT_EQ(Cloud(context, "MintCoins", nullptr).Error().code,
              BackendErrorCode::CloudFunctionNotFound);
    p::ExecuteCloudFunctionRequest broken{"GetServerDate", "{not json", true};
    EXPECT_EQ(core_->ExecuteCloudFunction(context, broken).Error().code,
              BackendErrorCode::InvalidRequest);
    // Only GetServerDate counts. The unknown function and the call with broken JSON were refused
    // and left no event.
    EXPECT_EQ(store_->CountPlayerEvents(PlayerOf(context)).Value(), 1)
        << "the call was recorded as an event";
}

TEST_F(BackendCoreTest, LinkingNeedsAValidTokenAndRespectsOtherPlayers) {
    const auto ann = Guest("device-ann");
    const auto ben = Guest("device-ben");
    p::LinkFacebookAccountRequest link{Token(device::IdentityProvider::Facebook, "fb-1"), false};
    ASSERT_TRUE(core_->LinkFacebookAccount(ann, link).Ok());
    // Ben presents the same valid token. It is refused for who holds the account, not for being
    // used before.
    EXPECT_EQ(core_->LinkFacebookAccount(ben, link).Error().code,
              BackendErrorCode::LinkedAccountAlreadyClaimed);
    // Forcing the link takes the Facebook account from Ann and gives it to Ben, as the login below
    // confirms.
    link.forceLink = true;
    ASSERT_TRUE(core_->LinkFacebookAccount(ben, link).Ok());
    p::LoginWithFacebookRequest login;
    login.accessToken = Token(device::IdentityProvider::Facebook, "fb-1");
    EXPECT_EQ(core_->LoginWithFacebook({}, "VANTREL", login)->playerId, PlayerOf(ben));
    // forceLink is still set here, and it does not help without a valid token.
    link.accessToken = "fb-1";
    EXPECT_EQ(core_->LinkFacebookAccount(ann, link).Error().code,
              BackendErrorCode::InvalidIdentityToken);

    // The same text as Ann's guest id, but linked as a separate kind of identity, which is why
    // both are listed at the end.
    EXPECT_TRUE(core_->LinkAndroidDevice(ann, {"device-ann", "", "", false}).Ok());
    EXPECT_TRUE(core_->LinkAndroidDevice(ann, {"device-ann", "", "", false}).Ok())
        << "again: already linked";
    EXPECT_EQ(core_->LinkAndroidDevice(ben, {"device-ann", "", "", false}).Error().code,
              BackendErrorCode::LinkedAccountAlreadyClaimed);
    const auto info = core_->GetAccountInfo(ann);
    // Facebook is missing because the forced link moved it to Ben.
    EXPECT_EQ(info->linkedIdentities, (std::vector<std::string>{"android", "custom"}));
}

}  // namespace
}  // namespace vantrel::backend
