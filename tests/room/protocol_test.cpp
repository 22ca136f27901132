/*
 * Checks the wire protocol of the room service in both directions, along with the rules for names
 * and room options. Two sets of valid sample messages feed the coverage, round-trip, truncation
 * and random corruption tests, so a sample added there is picked up by all four. Packets that the
 * encoder would refuse are written byte by byte with a small builder and must fail in the decoder
 * with an exact error. Further tests hold the encoder to the same limits and compare its separate
 * entry points byte for byte. The tests share no mutable state and can run in any order.
 */
#include "services/room/protocol.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>

namespace vantrel::room {
namespace {

using platform::Delivery;
using platform::NetArgs;
using platform::NetVec3;

// One value each of bool, 32-bit integer, float, string and vector. The integer and the string are
// spelled with their exact types so that neither depends on a conversion from a plain literal.
NetArgs EveryValueType() {
    return {true, std::int32_t{-7}, 2.5f, std::string("Attacker"), NetVec3{1, -2, 3.5f}};
}

// Sets the options explicitly instead of relying on defaults, since a field the codec dropped
// could go unnoticed if it held its default. Neighbouring flags differ, as with isVisible false
// and isOpen true, so a decoder that swapped the two would not return an equal message.
platform::RoomOptions FullOptions() {
    platform::RoomOptions o;
    o.maxPlayers = 8;
    o.isVisible = false;
    o.isOpen = true;
    o.playerTtlMs = 10000;
    o.emptyRoomTtlMs = 10000;
    o.cleanupCacheOnLeave = false;
    o.publishUserId = true;
    o.customProperties = {{"CustomSceneName", "Map3"}, {"50", "120"}};
    o.lobbyProperties = {"50", "CustomSceneName"};
    o.password = "hunter22";
    return o;
}

// Holds at least one message for each client type; a new type without a sample here fails
// SamplesCoverEveryMessageType. Samples must be valid, because Encoded() expects them to encode
// without error. That is why the room ids are 7 and not 0, which the codec refuses as out of
// range.
std::vector<ClientMessage> ClientSamples() {
    platform::InstantiateInfo info{"Hero7", 2001, 0, {1, 2, 3}, {0, 0.7f, 0, 0.7f}, 0};
    platform::RemoteCall call{1, "UpdateHealth", EveryValueType(), Delivery::AllBufferedViaServer,
                              0};
    return {
        msg::Hello{kProtocolMagic, kProtocolVersion, "Ria", "a-session-ticket"},
        msg::SetNickname{"Ria the Bold"},
        msg::JoinLobby{},
        msg::LeaveLobby{},
        msg::CreateRoom{"Room 4821", FullOptions()},
        msg::JoinRoom{"Demo Game51225", "ABCDEFGHIJK51225"},
        msg::JoinRandomRoom{},
        msg::LeaveRoom{},
        msg::SetRoomOpen{7, false},
        msg::SetRoomVisible{7, true},
        msg::SetRoomProperties{7, {{"CustomSceneName", "Map2"}}},
        msg::LoadScene{7, "Map2"},
        msg::Instantiate{7, info},
        msg::Destroy{7, 2001},
        msg::RemoteCall{7, call},
        msg::Sync{7, 2001, {NetVec3{1, 2, 3}, NetVec3{0, 90, 0}, 1.5f, true}},
        msg::CheckPassword{"Duel", "open-sesame"},
        msg::RequestInvitation{7},
        msg::RejoinRoom{"Room 1000", 3, std::string(32, 'a')},
        msg::CloseSeats{7},
    };
}

// The server's counterpart of ClientSamples(), under the same rules. It mixes filled and empty
// parts on purpose: one listed room has properties and the other none, and one player has a user
// id while the other's is empty.
std::vector<ServerMessage> ServerSamples() {
    platform::RoomInfo listed{"Room 1", 2, 8, true, true, {{"50", "60"}}, false};
    platform::RoomInfo gone{"Room 2", 0, 8, false, false, {}, true};
    platform::CurrentRoom room;
    room.name = "Room 1";
    room.maxPlayers = 8;
    room.isOpen = false;
    room.isVisible = true;
    room.hasPassword = true;
    room.customProperties = {{"CustomSceneName", "Map1"}};
    room.players = {{1, "Ria", "u1"}, {3, "Ode", ""}};
    room.masterActor = 1;
    room.scene = "Map1";
    // Names actor 3, who is also among the players above, so the sample describes a consistent
    // room.
    room.awayActors = {3};
    platform::InstantiateInfo info{"Grenade", 3004, 3, {1, 2, 3}, {0, 0, 0, 1}, 2};
    platform::RemoteCall call{3004, "SetTime", {std::int32_t{9}}, Delivery::AllBuffered, 3};
    return {
        msg::Welcome{kProtocolVersion, "player-42"},
        msg::Goodbye{CloseReason::ServerShutdown},
        msg::Refused{MessageType::JoinRoom, platform::RoomError::WrongPassword, "wrong password"},
        msg::JoinedLobby{},
        msg::LeftLobby{},
        msg::RoomList{true, false, {listed, gone}},
        msg::CreatedRoom{},
        msg::JoinedRoom{9, 3, room},
        msg::LeftRoom{},
        msg::PlayerEntered{{4, "Kai", ""}},
        msg::PlayerLeft{1, 3},
        msg::RoomFlags{false, true},
        msg::RoomPropertiesChanged{{{"k", "v"}}},
        msg::SceneChanged{"Map4"},
        msg::Instantiated{info},
        msg::Destroyed{3004},
        msg::RemoteCallFrom{call},
        msg::SyncFrom{9, 3001, 3, {NetVec3{4, 5, 6}, std::int32_t{2}}},
        msg::Redirect{MessageType::JoinRandomRoom, "127.0.0.1", 8472, "Room 4821"},
        msg::PasswordChecked{"Duel", platform::RoomError::WrongPassword},
        msg::InvitationTicket{"Ann's room", "inv1.7.60000.0123456789abcdef"},
        msg::SeatKey{9, "0123456789abcdef0123456789abcdef"},
        msg::PlayerAway{3, 1},
        msg::PlayerBack{3},
        msg::MatchResult{9, R"({"v":1,"matchId":"0123456789abcdef0123456789abcdef","place":1})", std::string(64, 'a')},
    };
}

// Uses EXPECT and not ASSERT because a fatal assertion needs a function returning void. If
// encoding fails, the test is marked failed but goes on with whatever is in the buffer, so look at
// this failure before the later ones.
Bytes Encoded(const ClientMessage& m) {
    Bytes b;
    EXPECT_EQ(Encode(m, b), WireError::None) << ToString(TypeOf(m));
    return b;
}
Bytes Encoded(const ServerMessage& m) {
    Bytes b;
    EXPECT_EQ(Encode(m, b), WireError::None) << ToString(TypeOf(m));
    return b;
}

// Asks the protocol itself which type bytes exist, so the expected list cannot fall behind when a
// type is added.
TEST(Protocol, SamplesCoverEveryMessageType) {
    std::set<MessageType> seen;
    for (const auto& m : ClientSamples()) seen.insert(TypeOf(m));
    for (const auto& m : ServerSamples()) seen.insert(TypeOf(m));
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int t = 0; t < 256; ++t) {
        auto u = static_cast<std::uint8_t>(t);
        if (IsClientMessageType(u) || IsServerMessageType(u)) {
            EXPECT_TRUE(seen.count(static_cast<MessageType>(u))) << "no sample for type " << t;
        }
    }
}

// Encodes and decodes each sample, then compares whole messages with ==. The comparison comes
// after ASSERT_TRUE because a failed decode gives no message worth comparing; the failure text
// names the field instead.
TEST(Protocol, EveryMessageRoundTrips) {
    for (const auto& m : ClientSamples()) {
        auto d = DecodeClientMessage(Encoded(m));
        ASSERT_TRUE(d.Ok()) << ToString(TypeOf(m)) << ": " << ToString(d.error) << " " << d.field;
        EXPECT_EQ(d.message, m) << ToString(TypeOf(m));
    }
    for (const auto& m : ServerSamples()) {
        auto d = DecodeServerMessage(Encoded(m));
        ASSERT_TRUE(d.Ok()) << ToString(TypeOf(m)) << ": " << ToString(d.error) << " " << d.field;
        EXPECT_EQ(d.message, m) << ToString(TypeOf(m));
    }
}

// All eight id bytes differ, so a wrong byte order or swapped ids would show. 0x01020304 must
// appear as 4, 3, 2, 1, right after the single type byte, which makes nine bytes in all.
TEST(Protocol, EncodingIsLittleEndianWithTypeFirst) {
    Bytes b;
    ASSERT_EQ(EncodeMessage(msg::Destroy{0x01020304, 0x0A0B0C0D}, b), WireError::None);
    Bytes expected{
        static_cast<std::uint8_t>(MessageType::Destroy), 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A};
    EXPECT_EQ(b, expected);
}

// Pins down that no message has an optional tail: no shorter prefix of a sample may decode, and
// neither may the sample plus one byte. Appending a field that older packets may omit would
// therefore break this test.
TEST(Protocol, EveryTruncationAndEveryExtraByteIsRejected) {
    // Takes the decoder as a parameter so that both directions share the loop. For a nine-byte
    // packet it tries the lengths 0 to 8. A cut need only fail, with whatever error, while the
    // extra byte must give exactly TrailingBytes.
    auto check = [](const Bytes& full, auto decode, MessageType type) {
        for (std::size_t n = 0; n < full.size(); ++n) {
            Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_FALSE(decode(cut).Ok()) << ToString(type) << " cut to " << n << " bytes";
        }
        Bytes padded = full;
        // Even a zero byte counts as trailing data; it is not accepted as padding.
        padded.push_back(0);
        EXPECT_EQ(decode(padded).error, WireError::TrailingBytes) << ToString(type);
    };
    for (const auto& m : ClientSamples())
        check(
            Encoded(m), [](const Bytes& b) { return DecodeClientMessage(b); }, TypeOf(m));
    for (const auto& m : ServerSamples())
        check(
            Encoded(m), [](const Bytes& b) { return DecodeServerMessage(b); }, TypeOf(m));
}

/// Little helper to write raw packets the encoder would refuse to produce.
struct Raw {
    // The packet so far. Test cases copy it out at the end of a chain of calls.
    Bytes b;
    // Returns the builder itself so that calls can be chained in the order of the bytes on the
    // wire.
    Raw& U8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Low byte first, and U32 below sends its low half first, so 0xDEADBEEF becomes EF BE AD DE.
    Raw& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    Raw& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // Writes a 16-bit byte count and then the bytes, with no terminator and no check of length or
    // content, which lets a test send an overlong or malformed text. A size above 65,535 would
    // lose its high bits in the cast.
    Raw& Str(const std::string& s) {
        U16(static_cast<std::uint16_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // One byte. It also serves for a message type carried as a field, as in Refused, which names
    // the request it answers.
    Raw& Type(MessageType t) { return U8(static_cast<std::uint8_t>(t)); }
};

/// A RemoteCall packet header for room 1 on view 1 with the given name.
Raw CallHeader(const std::string& name, std::uint8_t delivery) {
    // The chain yields a reference to the temporary, so without std::move the result would be
    // copied. The temporary lives until the return value has been built. The caller goes on with
    // the argument count.
    return std::move(Raw{}.Type(MessageType::RemoteCall).U32(1).U32(1).Str(name).U8(delivery));
}

// Each packet is well-formed up to the one thing it breaks, and the exact error is compared.
// Moving a check earlier or later in the decoder can therefore fail a case even though the packet
// is still rejected.
TEST(Protocol, CorruptedClientPacketsAreRejectedWithTheirReason) {
    struct Case {
        const char* what;
        Bytes packet;
        WireError expected;
    };
    // Many packets stop right after the bad field, which proves that a field is checked as it is
    // read: 17 arguments with none following must give TooLong, not Truncated. Some values are bit
    // patterns: 0xFFFFFFFF is -1 as a signed time-to-live, 0x7FC00000 is a NaN and 0x7F800000 is
    // positive infinity.
    std::vector<Case> cases = {
        {"empty packet", {}, WireError::Truncated},
        {"type 0", Raw{}.U8(0).b, WireError::UnknownType},
        {"type 200", Raw{}.U8(200).b, WireError::UnknownType},
        {"a server message", Raw{}.Type(MessageType::Welcome).U16(1).b, WireError::WrongDirection},
        {"hello with a wrong magic", Raw{}.Type(MessageType::Hello).U32(0xDEADBEEF).U16(1).b,
         WireError::BadMagic},
        {"bool 2", Raw{}.Type(MessageType::SetRoomOpen).U32(1).U8(2).b, WireError::BadBool},
        {"room id 0", Raw{}.Type(MessageType::SetRoomOpen).U32(0).U8(1).b, WireError::OutOfRange},
        {"delivery 3", CallHeader("X", 3).U8(0).b, WireError::BadEnum},
        {"value tag 9", CallHeader("X", 0).U8(1).U8(9).b, WireError::BadTag},
        {"17 arguments", CallHeader("X", 0).U8(17).b, WireError::TooLong},
        {"argument count past the end", CallHeader("X", 0).U8(5).U8(1).b, WireError::Truncated},
        {"empty call name", CallHeader("", 0).U8(0).b, WireError::BadText},
        {"call name with a newline", CallHeader("A\nB", 0).U8(0).b, WireError::BadText},
        {"call name of 65 bytes", CallHeader(std::string(65, 'a'), 0).U8(0).b, WireError::TooLong},
        {"string length past the end", CallHeader("X", 0).U8(1).U8(3).U16(50).U8('a').b,
         WireError::Truncated},
        {"string value of 1025 bytes", CallHeader("X", 0).U8(1).U8(3).Str(std::string(1025, 'a')).b,
         WireError::TooLong},
        {"duplicate property key",
         Raw{}
             .Type(MessageType::SetRoomProperties)
             .U32(1)
             .U8(2)
             .Str("k")
             .Str("a")
             .Str("k")
             .Str("b")
             .b,
         WireError::Duplicate},
        {"max players 0", Raw{}.Type(MessageType::CreateRoom).Str("R").U8(0).b,
         WireError::OutOfRange},
        {"max players 17", Raw{}.Type(MessageType::CreateRoom).Str("R").U8(17).b,
         WireError::OutOfRange},
        {"negative time-to-live",
         Raw{}.Type(MessageType::CreateRoom).Str("R").U8(8).U8(1).U8(1).U32(0xFFFFFFFF).b,
         WireError::OutOfRange},
        {"a NaN in a state", Raw{}.Type(MessageType::Sync).U32(1).U32(2001).U8(1).U8(2).U32(0x7FC00000).b,
         WireError::OutOfRange},
        {"an infinite argument", CallHeader("X", 0).U8(1).U8(2).U32(0x7F800000).b,
         WireError::OutOfRange},
        {"scene name with a tab", Raw{}.Type(MessageType::LoadScene).U32(1).Str("a\tb").b,
         WireError::BadText},
        {"nickname over its byte limit",
         Raw{}.Type(MessageType::Hello).U32(kProtocolMagic).U16(kProtocolVersion)
             .Str(std::string(kMaxNicknameBytes + 1, 'a')).Str("").b,
         WireError::TooLong},
        {"oversized packet", Bytes(kMaxClientPacketBytes + 1, 1), WireError::TooLarge},
    };
    for (const Case& c : cases) {
        auto d = DecodeClientMessage(c.packet);
        EXPECT_EQ(d.error, c.expected) << c.what << " gave " << ToString(d.error);
    }
}

// The same method for the other direction. A refusal must name a client message type and carry an
// error other than 0, and a list that claims 300 rooms with no bytes behind it must end as
// Truncated. Server packets are held to their own size limit.
TEST(Protocol, CorruptedServerPacketsAreRejected) {
    struct Case {
        const char* what;
        Bytes packet;
        WireError expected;
    };
    std::vector<Case> cases = {
        {"a client message", Raw{}.Type(MessageType::JoinLobby).b, WireError::WrongDirection},
        {"refusal with error Ok",
         Raw{}.Type(MessageType::Refused).Type(MessageType::JoinRoom).U32(0).Str("").b,
         WireError::OutOfRange},
        {"refusal of a server message type",
         Raw{}.Type(MessageType::Refused).Type(MessageType::Welcome).U32(2).Str("").b,
         WireError::BadEnum},
        {"goodbye reason 9", Raw{}.Type(MessageType::Goodbye).U8(9).b, WireError::BadEnum},
        {"player left with actor 0", Raw{}.Type(MessageType::PlayerLeft).U32(0).U32(0).b,
         WireError::OutOfRange},
        {"room list count past the end", Raw{}.Type(MessageType::RoomList).U8(1).U8(0).U16(300).b,
         WireError::Truncated},
        {"oversized packet", Bytes(kMaxPacketBytes + 1, 66), WireError::TooLarge},
    };
    for (const Case& c : cases) {
        auto d = DecodeServerMessage(c.packet);
        EXPECT_EQ(d.error, c.expected) << c.what << " gave " << ToString(d.error);
    }
}

// Tests limits in pairs: a value exactly at the limit must encode, and one more must be refused
// with the error that fits. TooLong is about a single field or count, TooLarge about the packet as
// a whole.
TEST(Protocol, EncoderRefusesWhatTheDecoderWouldReject) {
    Bytes out;
    platform::RemoteCall call{1, "X", {}, Delivery::All, 0};
    call.args.assign(kMaxCallArgs, std::int32_t{1});
    EXPECT_EQ(EncodeMessage(msg::RemoteCall{1, call}, out), WireError::None);
    call.args.push_back(std::int32_t{1});
    EXPECT_EQ(EncodeMessage(msg::RemoteCall{1, call}, out), WireError::TooLong);

    // Replaces the overfull argument list, so that from here on the string's length alone decides
    // the result.
    call.args = {std::string(kMaxStringValueBytes, 'x')};
    EXPECT_EQ(EncodeMessage(msg::RemoteCall{1, call}, out), WireError::None);
    call.args = {std::string(kMaxStringValueBytes + 1, 'x')};
    EXPECT_EQ(EncodeMessage(msg::RemoteCall{1, call}, out), WireError::TooLong);

    // Each value fits, the whole does not.
    NetArgs big(kMaxSyncValues, std::string(kMaxStringValueBytes, 'x'));
    EXPECT_EQ(EncodeMessage(msg::Sync{1, 1001, big}, out), WireError::TooLarge);

    platform::RoomOptions options;
    // The validator answers with text, the error followed by the field's name, and with an empty
    // string when all is well. 17 players are refused and 16 accepted.
    options.maxPlayers = 17;
    EXPECT_EQ(EncodeMessage(msg::CreateRoom{"R", options}, out), WireError::OutOfRange);
    EXPECT_EQ(ValidateRoomOptions(options), "OutOfRange in maxPlayers");
    // Back in range before the password is made too long, so the password is the only problem left
    // to report.
    options.maxPlayers = 16;
    EXPECT_EQ(ValidateRoomOptions(options), "");
    options.password = std::string(kMaxPasswordBytes + 1, 'p');
    EXPECT_EQ(ValidateRoomOptions(options), "TooLong in password");
}

TEST(Protocol, CallsAndStatesEncodedFromTheirPartsAreTheMessagesBytes) {
    // The client encodes its calls and states from its own values; a server can only tell them
    // from the messages by their bytes, errors included.
    platform::RemoteCall call{2001, "ShootBullets", EveryValueType(), Delivery::AllBuffered, 0};
    // The parentheses matter: they build a list of that many equal values, one more than a call
    // may carry.
    platform::RemoteCall tooMany{2001, "X", NetArgs(kMaxCallArgs + 1, std::int32_t{1}), Delivery::All, 0};
    platform::RemoteCall notFinite{2001, "X", {std::numeric_limits<float>::infinity()}, Delivery::All, 0};
    for (const platform::RemoteCall& c : {call, tooMany, notFinite}) {
        // The second buffer starts with leftover bytes to show that the encoder replaces old
        // content and does not append to it, on success and on refusal alike.
        Bytes viaMessage, viaParts{1, 2, 3};
        WireError expected = EncodeMessage(msg::RemoteCall{7, c}, viaMessage);
        EXPECT_EQ(EncodeRemoteCall(7, c, viaParts), expected) << c.name;
        if (expected == WireError::None)
            EXPECT_EQ(viaParts, viaMessage) << c.name;
        else
            EXPECT_TRUE(viaParts.empty()) << c.name << ": nothing of a refused packet is left";
    }
    // An empty state, a mixed one, one with a value too many, and one whose values fit singly but
    // not together. The expected error comes from EncodeMessage, so the test demands that both
    // routes agree whatever the limits are.
    std::vector<NetArgs> states = {{}, {NetVec3{1, 2, 3}, 0.5f, true, std::int32_t{4}},
                                   NetArgs(kMaxSyncValues + 1, true),
                                   NetArgs(kMaxSyncValues, std::string(kMaxStringValueBytes, 'x'))};
    for (const NetArgs& state : states) {
        Bytes viaMessage, viaParts;
        WireError expected = EncodeMessage(msg::Sync{7, 2001, state}, viaMessage);
        EXPECT_EQ(EncodeSync(7, 2001, state, viaParts), expected) << state.size() << " values";
        EXPECT_EQ(viaParts, expected == WireError::None ? viaMessage : Bytes{}) << state.size() << " values";
    }
    Bytes out;
    // Room id 0 is refused on this route too, although the call itself is valid.
    EXPECT_EQ(EncodeRemoteCall(0, call, out), WireError::OutOfRange) << "room id 0";
}

// Keeps the version readable across protocol changes, so that a peer can tell a version mismatch
// from a broken packet. Read as the length of the nickname that normally follows, the bytes EE FF
// would claim 65,518 bytes and the decode would fail.
TEST(Protocol, HelloOfAnotherVersionStillDecodesItsVersion) {
    // Whatever follows the version in another version's hello is not read.
    Bytes packet = Raw{}
                       .Type(MessageType::Hello)
                       .U32(kProtocolMagic)
                       .U16(kProtocolVersion + 1)
                       .U8(0xEE)
                       .U8(0xFF)
                       .b;
    auto d = DecodeClientMessage(packet);
    ASSERT_TRUE(d.Ok()) << ToString(d.error);
    EXPECT_EQ(std::get<msg::Hello>(d.message).version, kProtocolVersion + 1);
}

// Feeds damaged samples to both decoders, whichever direction the sample had. The seed is fixed
// and the C++ standard defines the output of mt19937, so a failing round comes back on the next
// run.
TEST(Protocol, RandomCorruptionNeverCrashesTheDecoders) {
    std::mt19937 rng(1234);
    std::vector<Bytes> seeds;
    for (const auto& m : ClientSamples()) seeds.push_back(Encoded(m));
    for (const auto& m : ServerSamples()) seeds.push_back(Encoded(m));
    int decodedAnyway = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes b = seeds[rng() % seeds.size()];
        // One to four random bytes are overwritten. The same position may be hit twice or receive
        // its old value, so a round can leave the packet unchanged.
        int flips = 1 + static_cast<int>(rng() % 4);
        // The check for an empty packet guards the modulo by its size in the loop body, which
        // would otherwise divide by zero.
        for (int i = 0; i < flips && !b.empty(); ++i)
            b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        // About one round in four also shortens the packet. The + 1 makes the full length a
        // possible result and keeps the divisor above zero.
        if (rng() % 4 == 0) b.resize(rng() % (b.size() + 1));
        decodedAnyway += DecodeClientMessage(b).Ok() ? 1 : 0;
        decodedAnyway += DecodeServerMessage(b).Ok() ? 1 : 0;
    }
    // Some mutations hit payload bytes and still decode: that is fine, they are well-formed.
    EXPECT_GT(decodedAnyway, 0);
}

// Holds the size calculation to the real encoding, so that a list can be sized before it is
// written. The second check compares two rooms with one: the header cancels out, so an error in
// the header constant cannot hide an opposite one in ListingBytes().
TEST(Protocol, ListingBytesMatchesTheEncoding) {
    platform::RoomInfo info{"Room 7", 3, 8, true, true, {{"50", "75"}, {"RoomPassword", "x"}},
                            false};
    Bytes one, two;
    ASSERT_EQ(EncodeMessage(msg::RoomList{false, false, {info}}, one), WireError::None);
    ASSERT_EQ(EncodeMessage(msg::RoomList{false, false, {info, info}}, two), WireError::None);
    EXPECT_EQ(one.size(), kRoomListHeaderBytes + ListingBytes(info));
    EXPECT_EQ(two.size() - one.size(), ListingBytes(info));
}

}  // namespace
}  // namespace vantrel::room

namespace vantrel::room {
namespace {

// Runs each text through the nickname rule and expects the room name rule to agree. Positions in
// the reasons count from 1, in characters for a forbidden character and in bytes for broken UTF-8:
// "ab" followed by U+0085 reports character 3, and "a" followed by FF reports byte 2.
TEST(NameRules, OnlyPrintableValidUtf8CountedInCharacters) {
    struct Case {
        const char* what;
        std::string text;
        const char* problem;  // a part of the reason; empty: accepted
    };
    // 96 bytes but 32 characters. It is accepted while 33 plain letters, only 33 bytes, are
    // refused, which shows that the limit counts characters.
    const std::string cjk32 = [] {
        std::string s;
        for (int i = 0; i < 32; ++i) s += "\xE5\x90\x8D";  // 名: three bytes, one character
        return s;
    }();
    // The literal after the byte-order mark is split because a hex escape takes in all hex digits
    // that follow, and "a" is one. The last rows are sequences that a lax decoder would let
    // through: C0 AF is a two-byte form of "/", ED A0 80 stands for U+D800 and F4 90 80 80 for
    // U+110000.
    std::vector<Case> cases = {
        {"plain", "Ria", ""},
        {"accents and emoji", "Zo\xC3\xAB \xF0\x9F\x94\xA5", ""},
        {"32 characters of 3 bytes", cjk32, ""},
        {"33 characters", std::string(33, 'a'), "33 characters long"},
        {"a tab", "a\tb", "control character (U+0009) at character 2"},
        {"delete", "a\x7F", "control character (U+007F)"},
        {"next line, a C1 control", "ab\xC2\x85", "control character (U+0085) at character 3"},
        {"right-to-left override", "\xE2\x80\xAEtxt", "bidirectional control (U+202E) at character 1"},
        {"left-to-right isolate", "a\xE2\x81\xA6", "bidirectional control (U+2066)"},
        {"right-to-left mark", "a\xE2\x80\x8F", "bidirectional control (U+200F)"},
        {"line separator", "a\xE2\x80\xA8", "line or paragraph separator"},
        {"byte-order mark", "\xEF\xBB\xBF" "a", "byte-order mark"},
        {"noncharacter", "a\xEF\xBF\xBF", "noncharacter"},
        {"a stray byte", "a\xFF", "not valid UTF-8 (byte 2)"},
        {"a cut sequence", "a\xE2\x80", "not valid UTF-8"},
        {"an overlong slash", "\xC0\xAF", "not valid UTF-8"},
        {"a surrogate", "\xED\xA0\x80", "not valid UTF-8"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "not valid UTF-8"},
    };
    for (const Case& c : cases) {
        std::string problem = NicknameProblem(c.text);
        // Accepted texts need their own branch: an empty fragment is found in any string, so the
        // search below would pass even if a problem were reported.
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "") << c.what;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos)
                << c.what << ": \"" << problem << "\"";
        }
        // Compares only whether each rule objects, so the wording of the two reasons may differ.
        EXPECT_EQ(RoomNameProblem(c.text).empty(), problem.empty()) << c.what;
    }
    // The empty text is where the two rules part, which is why it is tested here and not in the
    // shared table.
    EXPECT_EQ(NicknameProblem(""), "") << "no nickname yet is allowed";
    EXPECT_EQ(RoomNameProblem(""), "is empty");
    // Scene names refuse bidirectional controls as well, here in the middle of the text. The
    // literal is split so that the digit 1 does not become part of the hex escape.
    EXPECT_FALSE(IsValidName("Map\xE2\x80\xAE" "1", kMaxSceneNameBytes));
}

}  // namespace
}  // namespace vantrel::room
