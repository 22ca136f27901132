#pragma once
// Little-endian byte writer and bounds-checked reader for the room protocol.
//
// Both classes expose the same member functions taking non-const references, so one field list
// per message (protocol.cpp) drives encoding and decoding alike: the writer reads the value and
// appends it, the reader fills it in. Errors are sticky: after the first failure every further
// call is a no-op and `Error()` keeps the first reason. Neither class throws or asserts on data.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::room {

using Bytes = std::vector<std::uint8_t>;
/// Encoded packets are shared between every recipient of a fan-out and the replay cache.
using SharedBytes = std::shared_ptr<const Bytes>;

/// Why a packet could not be encoded or decoded.
enum class WireError : std::uint8_t {
    None = 0,
    Truncated,       // the packet ends inside a field
    UnknownType,     // the message type byte names no message
    WrongDirection,  // a server message sent by a client, or the reverse
    BadMagic,        // a hello that does not start with the protocol's magic number
    BadBool,         // a bool byte other than 0 or 1
    BadTag,          // a value type tag outside the known types
    BadEnum,         // an enumeration value outside its range
    OutOfRange,      // a number outside its declared range (a float that is NaN or infinite)
    TooLong,         // a text or a list longer than its limit
    BadText,         // an empty name, or a name with control characters
    Duplicate,       // the same property key twice
    TrailingBytes,   // bytes left after the last field
    TooLarge,        // the whole packet is over the size limit
};
std::string_view ToString(WireError error);

class ByteWriter {
  public:
    static constexpr bool kReading = false;

    /// Appends to `out`, which must outlive the writer.
    explicit ByteWriter(Bytes& out) : out_(out) {}

    // Inline: a call or a state is a dozen values, each of a few of these.
    void U8(std::uint8_t& v) {
        if (Ok()) out_.push_back(v);
    }
    void U16(std::uint16_t& v) {
        if (!Ok()) return;
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        out_.insert(out_.end(), b, b + 2);
    }
    void U32(std::uint32_t& v) {
        if (!Ok()) return;
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        out_.insert(out_.end(), b, b + 4);
    }
    void I32(std::int32_t& v) {
        auto u = static_cast<std::uint32_t>(v);
        U32(u);
    }
    void F32(float& v) {
        // Positions, rotations and timers are finite: a NaN or an infinity would spread to every
        // client's physics.
        if (!std::isfinite(v)) return Fail(WireError::OutOfRange, "float");
        auto u = std::bit_cast<std::uint32_t>(v);
        U32(u);
    }
    /// Writes exactly `size` bytes of `s` (the caller has written the length).
    void Raw(std::string& s, std::size_t size);

    /// Records the first failure and the field it happened in (a static string).
    void Fail(WireError error, const char* field = "") {
        if (error_ != WireError::None) return;
        error_ = error;
        field_ = field;
    }
    bool Ok() const { return error_ == WireError::None; }
    WireError Error() const { return error_; }
    const char* FailedField() const { return field_; }
    std::size_t Size() const { return out_.size(); }

  private:
    Bytes& out_;
    WireError error_ = WireError::None;
    const char* field_ = "";
};

class ByteReader {
  public:
    static constexpr bool kReading = true;

    /// Reads from `data`, which must outlive the reader.
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    void U8(std::uint8_t& v) {
        const std::uint8_t* p = nullptr;
        v = Take(1, p) ? p[0] : 0;
    }
    void U16(std::uint16_t& v) {
        const std::uint8_t* p = nullptr;
        v = Take(2, p) ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : 0;
    }
    void U32(std::uint32_t& v) {
        const std::uint8_t* p = nullptr;
        v = 0;
        if (!Take(4, p)) return;
        v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    void I32(std::int32_t& v) {
        std::uint32_t u = 0;
        U32(u);
        v = static_cast<std::int32_t>(u);
    }
    void F32(float& v) {
        std::uint32_t u = 0;
        U32(u);
        v = std::bit_cast<float>(u);
        if (Ok() && !std::isfinite(v)) Fail(WireError::OutOfRange, "float");
    }
    /// Reads `size` bytes into `s`; fails with Truncated when fewer remain.
    void Raw(std::string& s, std::size_t size);

    /// Records the first failure and the field it happened in (a static string).
    void Fail(WireError error, const char* field = "") {
        if (error_ != WireError::None) return;
        error_ = error;
        field_ = field;
    }
    bool Ok() const { return error_ == WireError::None; }
    WireError Error() const { return error_; }
    const char* FailedField() const { return field_; }
    std::size_t Remaining() const { return data_.size() - pos_; }

  private:
    bool Take(std::size_t n, const std::uint8_t*& p) {
        if (!Ok()) return false;
        if (Remaining() < n) {
            Fail(WireError::Truncated);
            return false;
        }
        p = data_.data() + pos_;
        pos_ += n;
        return true;
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    WireError error_ = WireError::None;
    const char* field_ = "";
};

}  // namespace vantrel::room
