#pragma once
// WebSocket framing for the chat server's connections once the HTTP upgrade is done (Boost.Beast
// does the upgrade): server frames are encoded once and the same bytes go to every recipient of
// a fan-out, and client frames are read by a bounded reader that unmasks in place.
//
// No extension is ever negotiated, so a frame with an RSV bit set is a protocol fault. A client
// frame must be masked; a control frame must be final and carry at most 125 bytes; lengths must
// use their shortest form. A message over the reader's bound is refused from its frame header,
// before its payload is buffered.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vantrel::chat::ws {

enum class Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

/// The WebSocket close codes the server uses for faults of the framing itself.
constexpr std::uint16_t kCloseNormal = 1000;
constexpr std::uint16_t kCloseProtocolError = 1002;
constexpr std::uint16_t kCloseTooBig = 1009;
constexpr std::size_t kMaxControlPayload = 125;

/// Appends one final, unmasked frame (a server frame).
void AppendServerFrame(std::vector<std::uint8_t>& out, Opcode opcode, std::span<const std::uint8_t> payload);
/// A close frame with `code` and `reason` (cut to what a control frame holds, at a UTF-8
/// character boundary).
std::vector<std::uint8_t> ServerCloseFrame(std::uint16_t code, std::string_view reason);

/// One whole message (Text or Binary, its fragments joined) or one control frame.
struct FrameEvent {
    Opcode opcode = Opcode::Binary;
    std::span<const std::uint8_t> payload;  // unmasked; valid until the next Feed
};

/// The close code a close frame's payload names: kCloseNormal when it names none.
std::uint16_t CloseCodeOf(std::span<const std::uint8_t> closePayload);

class ClientFrameReader {
  public:
    explicit ClientFrameReader(std::size_t maxMessageBytes) : max_(maxMessageBytes) {}

    /// Takes received bytes (unmasked in place) and calls `on(const FrameEvent&)` for every
    /// message and control frame they complete, in order, until `on` returns false (the rest is
    /// dropped). Returns 0, or the close code of the first fault; after a fault the reader takes
    /// nothing more.
    template <class On>
    std::uint16_t Feed(std::span<std::uint8_t> bytes, On&& on);

    /// Bytes held for frames not yet complete.
    std::size_t BufferedBytes() const { return pending_.size() + message_.size(); }
    std::uint16_t Fault() const { return fault_; }

  private:
    enum class Step : std::uint8_t { Event, Fragment, More, Fault };
    Step Parse(std::span<std::uint8_t> data, std::size_t& used, FrameEvent& event);
    Step Fail(std::uint16_t code) {
        fault_ = code;
        return Step::Fault;
    }
    void Keep(std::span<const std::uint8_t> data, std::size_t used, bool fromPending);

    std::size_t max_;
    std::uint16_t fault_ = 0;
    bool inMessage_ = false;       // fragments of a message are being joined
    bool messageDelivered_ = false;  // message_ was handed out: clear it before reuse
    Opcode messageOpcode_ = Opcode::Binary;
    std::vector<std::uint8_t> pending_;  // an incomplete frame
    std::vector<std::uint8_t> message_;  // joined fragments
};

template <class On>
std::uint16_t ClientFrameReader::Feed(std::span<std::uint8_t> bytes, On&& on) {
    if (fault_ != 0) return fault_;
    const bool fromPending = !pending_.empty();
    std::span<std::uint8_t> data = bytes;
    if (fromPending) {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        data = pending_;
    }
    std::size_t offset = 0;
    for (;;) {
        std::size_t used = 0;
        FrameEvent event;
        const Step step = Parse(data.subspan(offset), used, event);
        if (step == Step::More) break;
        if (step == Step::Fault) {
            pending_.clear();
            message_.clear();
            return fault_;
        }
        offset += used;
        if (step == Step::Event && !on(static_cast<const FrameEvent&>(event))) {
            offset = data.size();
            break;
        }
    }
    Keep(data, offset, fromPending);
    return 0;
}

}  // namespace vantrel::chat::ws
