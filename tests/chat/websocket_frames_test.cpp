/*
 * Checks the WebSocket framing code from both sides: a reader of client frames and the writers of
 * server frames. ClientFrame builds raw bytes, well formed or deliberately broken, Join strings
 * frames into a stream, and FeedAll passes that stream to a ClientFrameReader in pieces and
 * records the events and the fault code in a Seen. A reader keeps its state between calls, so a
 * half-read message, or a refusal, carries over from one Feed to the next.
 */
#include "services/chat/websocket_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::chat::ws {
namespace {

using Buffer = std::vector<std::uint8_t>;

/// A client frame as a browser would send it, with knobs to break it.
struct ClientFrame {
    bool fin = true;
    std::uint8_t opcode = 2;
    Buffer payload;
    bool masked = true;
    std::uint8_t rsv = 0;
    int lengthForm = 0;  // 0: the shortest; 2 or 8: force the 16- or 64-bit length
    // All ones stands for "not set", so a test can claim any other length, even zero, without
    // sending that many bytes.
    std::uint64_t claimedLength = ~0ull;  // the length said in the header (default: the payload's)

    Buffer Bytes() const {
        Buffer out;
        // The first byte packs the final flag, the reserved bits and the opcode: a final binary
        // frame gives 0x80 | 2 = 0x82.
        out.push_back(static_cast<std::uint8_t>((fin ? 0x80 : 0) | rsv | opcode));
        const std::uint64_t n = claimedLength != ~0ull ? claimedLength : payload.size();
        const std::uint8_t mask = masked ? 0x80 : 0;
        // Without a forced form the shortest one is taken: 125 fits in the second byte, 200
        // becomes 126 then 0x00 0xc8, and 70000 becomes 127 then eight bytes ending in 0x01 0x11
        // 0x70.
        const int form = lengthForm != 0 ? lengthForm : n < 126 ? 0 : n <= 0xffff ? 2 : 8;
        if (form == 0) {
            out.push_back(static_cast<std::uint8_t>(mask | n));
        } else if (form == 2) {
            out.push_back(mask | 126);
            out.push_back(static_cast<std::uint8_t>(n >> 8));
            out.push_back(static_cast<std::uint8_t>(n));
        } else {
            out.push_back(mask | 127);
            for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
        }
        // Any fixed key will do. It is written before the payload, and byte i is XORed with key[i
        // % 4], counting from the start of each frame.
        const std::uint8_t key[4] = {0x12, 0x9a, 0x55, 0xe1};
        if (masked) out.insert(out.end(), key, key + 4);
        for (std::size_t i = 0; i < payload.size(); ++i)
            out.push_back(masked ? static_cast<std::uint8_t>(payload[i] ^ key[i % 4]) : payload[i]);
        return out;
    }
};

Buffer Text(const std::string& s) { return Buffer(s.begin(), s.end()); }

Buffer Join(const std::vector<ClientFrame>& frames) {
    Buffer out;
    for (const auto& f : frames) {
        Buffer b = f.Bytes();
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

struct Seen {
    std::vector<std::string> events;
    std::uint16_t fault = 0;
};

std::string Describe(const FrameEvent& e) {
    std::string s = std::to_string(static_cast<int>(e.opcode)) + ":";
    if (e.payload.size() > 40) return s + std::to_string(e.payload.size()) + " bytes";
    return s + std::string(e.payload.begin(), e.payload.end());
}

/// Feeds `bytes` in pieces of `step` bytes (0: all at once).
Seen FeedAll(ClientFrameReader& reader, Buffer bytes, std::size_t step = 0) {
    Seen seen;
    // An empty buffer leaves step at 0, but the loop below then never runs, so it cannot spin.
    if (step == 0) step = bytes.size();
    // Feeding stops at the first fault, so later pieces cannot overwrite the code.
    for (std::size_t at = 0; at < bytes.size() && seen.fault == 0; at += step) {
        const std::size_t n = std::min(step, bytes.size() - at);
        // Feed takes a span of mutable bytes, which is why FeedAll holds its own copy. Returning
        // true asks for further events.
        seen.fault = reader.Feed(std::span<std::uint8_t>(bytes.data() + at, n), [&](const FrameEvent& e) {
            seen.events.push_back(Describe(e));
            return true;
        });
    }
    return seen;
}

TEST(WebSocketFrames, AStreamReadsTheSameHoweverTheBytesArrive) {
    ClientFrame big;
    big.payload.assign(70000, 'z');
    const Buffer stream = Join({
        {true, 2, Text("hello")},
        {false, 2, Text("frag")},                // a message in three fragments...
        {true, 9, Text("ping!")},                // ...with a ping between them
        {false, 0, Text("men")},
        {true, 0, Text("ted")},
        {true, 2, Buffer(200, 'm')},             // 16-bit length
        big,                                      // 64-bit length
        {true, 1, Text("text")},
        {true, 10, {}},
        {true, 8, {0x03, 0xe8, 'b', 'y', 'e'}},
    });
    // The ping comes out before the message it interrupts, since a fragmented message is reported
    // once, whole, when its final piece arrives. The last literal is split because "\xe8b" would
    // read the b as another hex digit.
    const std::vector<std::string> expected = {"2:hello", "9:ping!", "2:fragmented", "2:200 bytes",
                                               "2:70000 bytes", "1:text", "10:", "8:\x03\xe8" "bye"};
    for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
        ClientFrameReader reader(100000);
        const Seen seen = FeedAll(reader, stream, step);
        EXPECT_EQ(seen.fault, 0) << "step " << step;
        EXPECT_EQ(seen.events, expected) << "step " << step;
        EXPECT_EQ(reader.BufferedBytes(), 0u) << "an idle connection keeps no bytes; step " << step;
    }
}

TEST(WebSocketFrames, BrokenOrOversizedFramesAreRefusedWithTheirCloseCode) {
    ClientFrame unmasked{true, 2, Text("x")};
    unmasked.masked = false;
    ClientFrame rsv{true, 2, Text("x")};
    rsv.rsv = 0x40;
    ClientFrame short16{true, 2, Text("abc")};
    short16.lengthForm = 2;
    ClientFrame short64{true, 2, Buffer(300, 'a')};
    short64.lengthForm = 8;
    ClientFrame hugeClaim{true, 2, {}};  // only the header arrives: refused before any payload
    hugeClaim.claimedLength = 1ull << 40;
    // The top bit has to be judged before the size bound: this length is also far over 1024, yet
    // the expected code is the protocol error.
    ClientFrame negative{true, 2, {}};
    negative.claimedLength = 1ull << 63;
    struct Case {
        const char* name;
        std::vector<ClientFrame> frames;
        std::uint16_t code;
    } cases[] = {
        {"unmasked", {unmasked}, kCloseProtocolError},
        {"reserved bit", {rsv}, kCloseProtocolError},
        {"unknown opcode", {{true, 3, Text("x")}}, kCloseProtocolError},
        {"fragmented control frame", {{false, 9, Text("x")}}, kCloseProtocolError},
        {"control frame over 125 bytes", {{true, 9, Buffer(126, 'p')}}, kCloseProtocolError},
        {"close with a one-byte code", {{true, 8, {0x03}}}, kCloseProtocolError},
        {"16-bit length for a short payload", {short16}, kCloseProtocolError},
        {"64-bit length for a 16-bit payload", {short64}, kCloseProtocolError},
        {"64-bit length with the top bit set", {negative}, kCloseProtocolError},
        {"continuation without a start", {{true, 0, Text("x")}}, kCloseProtocolError},
        {"new message inside a fragmented one", {{false, 2, Text("a")}, {true, 2, Text("b")}}, kCloseProtocolError},
        {"one frame over the bound", {{true, 2, Buffer(1025, 'o')}}, kCloseTooBig},
        {"a huge length, no payload yet", {hugeClaim}, kCloseTooBig},
        {"fragments adding up over the bound", {{false, 2, Buffer(600, 'a')}, {true, 0, Buffer(600, 'b')}}, kCloseTooBig},
    };
    for (const auto& c : cases) {
        ClientFrameReader reader(1024);
        // Each case puts a good frame before and after the bad part: the first must be delivered,
        // the second must not.
        Buffer bytes = Join({{true, 2, Text("before")}});
        Buffer bad = Join(c.frames);
        bytes.insert(bytes.end(), bad.begin(), bad.end());
        Buffer after = Join({{true, 2, Text("after")}});
        bytes.insert(bytes.end(), after.begin(), after.end());
        const Seen seen = FeedAll(reader, bytes);
        EXPECT_EQ(seen.fault, c.code) << c.name;
        EXPECT_EQ(seen.events, std::vector<std::string>{"2:before"}) << c.name;
        // The reader stays refused: nothing more is read from that connection.
        Buffer more = Join({{true, 2, Text("more")}});
        EXPECT_EQ(FeedAll(reader, more).fault, c.code) << c.name;
        EXPECT_EQ(reader.BufferedBytes(), 0u) << c.name;
    }
    // Exactly at the bound is fine.
    ClientFrameReader reader(1024);
    // 1000 + 24 = 1024: the bound covers the whole message, not each fragment, and is inclusive.
    EXPECT_EQ(FeedAll(reader, Join({{false, 2, Buffer(1000, 'a')}, {true, 0, Buffer(24, 'b')}})).events,
              std::vector<std::string>{"2:1024 bytes"});
}

TEST(WebSocketFrames, AReaderToldToStopDropsTheRest) {
    ClientFrameReader reader(1024);
    Buffer bytes = Join({{true, 2, Text("one")}, {true, 2, Text("two")}, {true, 2, Text("thr")}});
    int calls = 0;
    // The callback returns true for "one" and false for "two", so "thr" is never reported. Being
    // told to stop is not a fault, hence 0.
    EXPECT_EQ(reader.Feed(bytes, [&](const FrameEvent&) { return ++calls < 2; }), 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(reader.BufferedBytes(), 0u);
}

TEST(WebSocketFrames, ServerFramesUseTheShortestLengthAndCloseReasonsFit) {
    // Header bytes expected at the edges of the three length forms. No mask bit is set: 125 stays
    // 125, and 65536 needs the eight-byte form.
    struct Case {
        std::size_t size;
        Buffer header;
    } cases[] = {
        {0, {0x82, 0}},
        {125, {0x82, 125}},
        {126, {0x82, 126, 0, 126}},
        {65535, {0x82, 126, 0xff, 0xff}},
        {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        Buffer payload(c.size, 0xab);
        Buffer frame;
        AppendServerFrame(frame, Opcode::Binary, payload);
        ASSERT_EQ(frame.size(), c.header.size() + c.size) << c.size;
        EXPECT_EQ(Buffer(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(c.header.size())), c.header)
            << c.size;
    }
    // A reason too long for a control frame is cut whole characters first: "é" is two bytes.
    std::string reason(122, 'r');
    reason += "\xc3\xa9\xc3\xa9";
    // A control payload holds 125 bytes, 2 of them the code, leaving 123 for the reason. 122
    // letters plus one "é" make 124, so that character goes entirely and 122 bytes remain.
    const Buffer close = ServerCloseFrame(4001, reason);
    ASSERT_GE(close.size(), 4u);
    EXPECT_EQ(close[0], 0x88);
    EXPECT_EQ(close[1], 2 + 122);
    EXPECT_EQ(CloseCodeOf(std::span<const std::uint8_t>(close).subspan(2)), 4001);
    EXPECT_EQ(std::string(close.begin() + 4, close.end()), std::string(122, 'r'));
    EXPECT_EQ(CloseCodeOf({}), kCloseNormal);
}

}  // namespace
}  // namespace vantrel::chat::ws
