/*
 * Checks the chat wire format without a core or a connection: valid messages must come back equal
 * after encoding and decoding, and invalid ones must be refused with the exact WireError. Many
 * malformed packets are built by encoding a valid message and changing bytes at fixed places, so a
 * change of the layout means changing those places as well.
 */
#include "services/chat/protocol.h"

#include <gtest/gtest.h>

namespace vantrel::chat {
namespace {

// Takes the concrete message type, which is why the round trip visits its variants first. EXPECT
// is used because ASSERT cannot stand in a function that returns a value.
template <class M>
Bytes Encoded(const M& m) {
    Bytes b;
    EXPECT_EQ(EncodeMessage(m, b), WireError::None) << ToString(M::kType);
    return b;
}

TEST(ChatProtocol, EveryMessageSurvivesARoundTrip) {
    // Both lists are kept by hand: a new message type is tested only once it is added. The private
    // text of 2048 NUL bytes shows that text may hold what a name may not.
    const std::vector<ClientMessage> client = {
        msg::Hello{kProtocolMagic, kProtocolVersion, "VANTREL_CHAT", "1.0", "abc.DEF-123"},
        msg::Subscribe{{"world", "région"}, 20},
        msg::Unsubscribe{{"world"}},
        msg::Publish{"world", "says 'hi'."},
        msg::SendPrivate{"Ann", std::string(2048, '\0'), true},
        msg::SetStatus{3, true, {"i am state 0", "brb"}},
        msg::AddFriends{{"Ann", "Bob"}},
        msg::RemoveFriends{{"Bob"}},
    };
    for (const auto& m : client) {
        Bytes b;
        std::visit([&](const auto& one) { b = Encoded(one); }, m);
        auto d = DecodeClientMessage(b);
        ASSERT_TRUE(d.Ok()) << room::ToString(d.error) << " " << d.field;
        EXPECT_EQ(d.message, m);
    }
    const std::vector<ServerMessage> server = {
        msg::Welcome{kProtocolVersion, "Ann"},
        msg::Goodbye{CloseReason::Flooding, "too many messages"},
        msg::Notice{platform::ChatNotice::RateLimited, MessageType::Publish, "slow down"},
        msg::Subscribed{{"a", "b"}, {true, false}},
        msg::Unsubscribed{{"a"}},
        msg::ChannelMessages{"a", {{"Ann", "hello"}, {"Bob", ""}}},
        msg::PrivateFrom{"Ann", "Bob", "FRIEND_REQUEST;Ann;1A2B"},
        msg::StatusUpdate{"Ann", 2, false, {}},
        msg::UserSubscribed{"a", "Ann"},
        msg::UserUnsubscribed{"a", "Ann"},
    };
    for (const auto& m : server) {
        Bytes b;
        std::visit([&](const auto& one) { b = Encoded(one); }, m);
        auto d = DecodeServerMessage(b);
        ASSERT_TRUE(d.Ok()) << room::ToString(d.error) << " " << d.field;
        EXPECT_EQ(d.message, m);
    }
}

TEST(ChatProtocol, EncodingRefusesWhatBreaksARange) {
    Bytes b;
    EXPECT_EQ(EncodeMessage(msg::Publish{"", "x"}, b), WireError::BadText);
    EXPECT_EQ(EncodeMessage(msg::Publish{"a\nb", "x"}, b), WireError::BadText);
    EXPECT_EQ(EncodeMessage(msg::Publish{"a", "\xff"}, b), WireError::BadText);
    EXPECT_EQ(EncodeMessage(msg::Publish{"a", std::string(kMaxTextBytes + 1, 'x')}, b), WireError::TooLong);
    EXPECT_EQ(EncodeMessage(msg::SetStatus{7, false, {}}, b), WireError::OutOfRange);
    EXPECT_EQ(EncodeMessage(msg::Subscribe{{}, 0}, b), WireError::OutOfRange);
    EXPECT_EQ(EncodeMessage(msg::Hello{kProtocolMagic, kProtocolVersion, "", "", "has space"}, b),
              WireError::BadText);
    // The same buffer went through all the refusals, so none of them may leave a half-written
    // message behind.
    EXPECT_TRUE(b.empty());
}

struct BadPacket {
    const char* what;
    Bytes bytes;
    WireError error;
};

Bytes With(Bytes b, std::initializer_list<std::uint8_t> tail) {
    b.insert(b.end(), tail);
    return b;
}
// n must not exceed the size, or the unsigned subtraction wraps round to a huge one.
Bytes Cut(Bytes b, std::size_t n) {
    b.resize(b.size() - n);
    return b;
}

TEST(ChatProtocol, DecodingRefusesEveryMalformedPacket) {
    const Bytes publish = Encoded(msg::Publish{"world", "hello"});
    Bytes badUtf8 = publish;
    badUtf8.back() = 0xC0;  // an overlong lead byte
    Bytes surrogate = Encoded(msg::Publish{"world", "abc"});
    // Three bytes replace the three of "abc", so the stored length still fits and only the text
    // check can fail. ED A0 80 gives 0xD000 + 0x800 = 0xD800.
    surrogate.resize(surrogate.size() - 3);
    surrogate.insert(surrogate.end(), {0xED, 0xA0, 0x80});  // U+D800
    Bytes badName = Encoded(msg::Publish{"world", "x"});
    badName[3] = 0x07;  // a control character in the channel name
    Bytes longCount = Encoded(msg::Subscribe{{"a"}, 0});
    longCount[1] = 0xFF;  // 255 channels, far beyond the packet and the limit
    Bytes badStatus = Encoded(msg::SetStatus{2, false, {}});
    badStatus[1] = 9;
    Bytes badBool = Encoded(msg::SendPrivate{"Ann", "x", false});
    badBool.back() = 2;
    Bytes badMagic = Encoded(msg::Hello{kProtocolMagic, kProtocolVersion, "", "", "t"});
    badMagic[1] ^= 0xFF;

    // The exact error also fixes the order of the checks. The count of 255 is TooLong and not
    // Truncated, so the limit is checked before the missing entries are noticed; the oversized
    // packet is refused for its length, whatever it contains.
    const std::vector<BadPacket> table = {
        {"empty", {}, WireError::Truncated},
        {"unknown type", {200}, WireError::UnknownType},
        {"server message from a client", Encoded(msg::Welcome{kProtocolVersion, "Ann"}), WireError::WrongDirection},
        {"truncated", Cut(publish, 2), WireError::Truncated},
        {"trailing bytes", With(publish, {0}), WireError::TrailingBytes},
        {"invalid UTF-8", badUtf8, WireError::BadText},
        {"a UTF-16 surrogate", surrogate, WireError::BadText},
        {"control character in a name", badName, WireError::BadText},
        {"count beyond the limit", longCount, WireError::TooLong},
        {"status out of range", badStatus, WireError::OutOfRange},
        {"bool other than 0 or 1", badBool, WireError::BadBool},
        {"bad magic", badMagic, WireError::BadMagic},
        {"oversized", Bytes(kMaxPacketBytes + 1, 4), WireError::TooLarge},
    };
    for (const auto& row : table) {
        auto d = DecodeClientMessage(row.bytes);
        EXPECT_EQ(d.error, row.error) << row.what << ": got " << room::ToString(d.error);
    }
}

TEST(ChatProtocol, AHelloOfAnotherVersionDecodesOnlyItsVersion) {
    Bytes b = Encoded(msg::Hello{kProtocolMagic, kProtocolVersion, "app", "1.0", "t"});
    b[5] = 99;  // the low byte of the version
    // In our own version a trailing byte is an error. Here it must pass, so that the core can
    // answer a foreign client with VersionMismatch rather than treat its packet as garbage.
    b.push_back(0xFF);  // and whatever that version carries after it
    auto d = DecodeClientMessage(b);
    ASSERT_TRUE(d.Ok());
    EXPECT_EQ(std::get<msg::Hello>(d.message).version, 99);
}

TEST(ChatProtocol, Utf8Rules) {
    EXPECT_TRUE(IsValidUtf8("plain"));
    EXPECT_TRUE(IsValidUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));  // é € 😀
    EXPECT_FALSE(IsValidUtf8("\x80"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    // E0 80 AF would spell 0x2F, which has a one-byte form; F4 90 80 80 would be 0x110000, one
    // past the last code point.
    EXPECT_FALSE(IsValidUtf8("\xE0\x80\xAF"));      // overlong
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
    // Names are stricter than text: not empty and free of control characters, though a space is
    // fine.
    EXPECT_FALSE(IsValidName("", 8));
    EXPECT_FALSE(IsValidName("tab\there", 16));
    EXPECT_TRUE(IsValidName("Ann Lee", 16));
}

}  // namespace
}  // namespace vantrel::chat
