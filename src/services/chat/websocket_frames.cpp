/*
 * Encodes the server's WebSocket frames and parses the client's. Feed, in the header, calls Parse
 * in a loop: each call consumes one complete frame and yields an event or a stored fragment, or
 * stops for missing bytes or a fault. Keep then saves the unconsumed tail for the next Feed.
 * Payloads are unmasked inside the received buffer, so an unfragmented message reaches the
 * callback without a copy, while fragments are joined in message_.
 */
#include "services/chat/websocket_frames.h"

#include <cstring>

namespace vantrel::chat::ws {

namespace {

/// Buffers above this are given back once empty, so that an idle connection holds none.
constexpr std::size_t kKeepCapacity = 4096;

// 0 to 2 carry data and 8 to 10 are control frames; the values between and above are reserved by
// the protocol.
bool IsKnown(std::uint8_t opcode) {
    return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}

// XORs eight bytes at a time with the key repeated twice, then finishes bytewise. The wide loop
// leaves i at a multiple of 8, so key[i % 4] stays in step: 13 bytes take one word, then bytes 8
// to 12 use key 0, 1, 2, 3, 0.
void Unmask(std::uint8_t* data, std::size_t size, const std::uint8_t key[4]) {
    std::size_t i = 0;
    if (size >= 8) {
        std::uint64_t wide;
        std::uint8_t k8[8];
        for (int j = 0; j < 8; ++j) k8[j] = key[j % 4];
        std::memcpy(&wide, k8, 8);
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            word ^= wide;
            std::memcpy(data + i, &word, 8);
        }
    }
    for (; i < size; ++i) data[i] ^= key[i % 4];
}

// clear() keeps a vector's capacity, so the swap with a temporary is what returns the memory.
void Release(std::vector<std::uint8_t>& buffer) {
    if (buffer.empty() && buffer.capacity() > kKeepCapacity) std::vector<std::uint8_t>().swap(buffer);
}

}  // namespace

void AppendServerFrame(std::vector<std::uint8_t>& out, Opcode opcode, std::span<const std::uint8_t> payload) {
    const std::size_t size = payload.size();
    // The longest header is 10 bytes: two fixed ones and a 64-bit length.
    out.reserve(out.size() + size + 10);
    out.push_back(static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode)));
    // The shortest length form is chosen: 125 fits the second byte, 300 becomes 126, 0x01, 0x2c,
    // and 65536 becomes 127 and eight big-endian bytes.
    if (size < 126) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else if (size <= 0xffff) {
        out.push_back(126);
        out.push_back(static_cast<std::uint8_t>(size >> 8));
        out.push_back(static_cast<std::uint8_t>(size));
    } else {
        out.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> shift));
    }
    out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<std::uint8_t> ServerCloseFrame(std::uint16_t code, std::string_view reason) {
    // Two payload bytes go to the code, leaving 123 for the reason.
    std::size_t keep = std::min(reason.size(), kMaxControlPayload - 2);
    // Never cut a UTF-8 character in two: step back over continuation bytes.
    while (keep > 0 && keep < reason.size() && (static_cast<std::uint8_t>(reason[keep]) & 0xc0) == 0x80) --keep;
    std::vector<std::uint8_t> payload;
    payload.reserve(2 + keep);
    payload.push_back(static_cast<std::uint8_t>(code >> 8));
    payload.push_back(static_cast<std::uint8_t>(code));
    payload.insert(payload.end(), reason.begin(), reason.begin() + static_cast<std::ptrdiff_t>(keep));
    std::vector<std::uint8_t> frame;
    AppendServerFrame(frame, Opcode::Close, payload);
    return frame;
}

std::uint16_t CloseCodeOf(std::span<const std::uint8_t> closePayload) {
    if (closePayload.size() < 2) return kCloseNormal;
    return static_cast<std::uint16_t>((closePayload[0] << 8) | closePayload[1]);
}

ClientFrameReader::Step ClientFrameReader::Parse(std::span<std::uint8_t> data, std::size_t& used,
                                                 FrameEvent& event) {
    // The callback has finished with the joined message by this call, so its buffer can be emptied
    // for the next one.
    if (messageDelivered_) {
        messageDelivered_ = false;
        message_.clear();
        Release(message_);
    }
    if (data.size() < 2) return Step::More;
    const std::uint8_t b0 = data[0], b1 = data[1];
    const bool fin = (b0 & 0x80) != 0;
    const std::uint8_t opcode = b0 & 0x0f;
    if ((b0 & 0x70) != 0 || (b1 & 0x80) == 0 || !IsKnown(opcode)) return Fail(kCloseProtocolError);
    const bool control = opcode >= 8;
    std::uint64_t length = b1 & 0x7f;
    std::size_t header = 2;
    if (control && (!fin || length > kMaxControlPayload)) return Fail(kCloseProtocolError);
    if (length == 126) {
        if (data.size() < 4) return Step::More;
        length = (static_cast<std::uint64_t>(data[2]) << 8) | data[3];
        // A length below 126 had to fit the second byte: 0x01 0x2c gives 300 and passes, 0x00 0x05
        // gives 5 and is a fault.
        if (length < 126) return Fail(kCloseProtocolError);
        header = 4;
    } else if (length == 127) {
        if (data.size() < 10) return Step::More;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | data[static_cast<std::size_t>(i)];
        if (length <= 0xffff || (length >> 63) != 0) return Fail(kCloseProtocolError);
        header = 10;
    }
    if (!control) {
        const bool continuation = opcode == 0;
        // A continuation needs a message in progress, and a new data frame must not start inside
        // one. Control frames skip this block and may arrive between fragments.
        if (continuation != inMessage_) return Fail(kCloseProtocolError);
        // The bound covers the joined message: with a limit of 1000, 600 bytes held and a 500-byte
        // fragment make 1100 and fail.
        const std::uint64_t total = (continuation ? message_.size() : 0) + length;
        if (total > max_) return Fail(kCloseTooBig);
    }
    header += 4;  // the mask key
    // Nothing is unmasked until the whole frame is here; a partial frame is parsed again from its
    // first byte, and unmasking twice would restore the masked bytes.
    if (data.size() < header || data.size() - header < length) return Step::More;
    std::uint8_t* payload = data.data() + header;
    const auto size = static_cast<std::size_t>(length);
    Unmask(payload, size, data.data() + header - 4);
    used = header + size;
    const std::span<const std::uint8_t> bytes(payload, size);
    if (control) {
        // A close payload is empty or starts with a two-byte code, so one byte alone is malformed.
        if (opcode == static_cast<std::uint8_t>(Opcode::Close) && size == 1) return Fail(kCloseProtocolError);
        event = {static_cast<Opcode>(opcode), bytes};
        return Step::Event;
    }
    if (opcode != 0) {
        if (fin) {
            event = {static_cast<Opcode>(opcode), bytes};
            return Step::Event;
        }
        inMessage_ = true;
        messageOpcode_ = static_cast<Opcode>(opcode);
        message_.assign(bytes.begin(), bytes.end());
        return Step::Fragment;
    }
    message_.insert(message_.end(), bytes.begin(), bytes.end());
    if (!fin) return Step::Fragment;
    inMessage_ = false;
    messageDelivered_ = true;
    event = {messageOpcode_, message_};
    return Step::Event;
}

void ClientFrameReader::Keep(std::span<const std::uint8_t> data, std::size_t used, bool fromPending) {
    if (messageDelivered_) {  // handed out and used by now
        messageDelivered_ = false;
        message_.clear();
        Release(message_);
    }
    if (fromPending) {
        // Here data is a view of pending_ itself, so the consumed front is erased in place;
        // assigning a vector from its own range is not allowed.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    } else {
        pending_.assign(data.begin() + static_cast<std::ptrdiff_t>(used), data.end());
    }
    Release(pending_);
}

}  // namespace vantrel::chat::ws
