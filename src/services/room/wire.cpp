#include "services/room/wire.h"

#include <cmath>

#include <bit>
#include <cstring>

namespace vantrel::room {

std::string_view ToString(WireError error) {
    switch (error) {
        case WireError::None:
            return "None";
        case WireError::Truncated:
            return "Truncated";
        case WireError::UnknownType:
            return "UnknownType";
        case WireError::WrongDirection:
            return "WrongDirection";
        case WireError::BadMagic:
            return "BadMagic";
        case WireError::BadBool:
            return "BadBool";
        case WireError::BadTag:
            return "BadTag";
        case WireError::BadEnum:
            return "BadEnum";
        case WireError::OutOfRange:
            return "OutOfRange";
        case WireError::TooLong:
            return "TooLong";
        case WireError::BadText:
            return "BadText";
        case WireError::Duplicate:
            return "Duplicate";
        case WireError::TrailingBytes:
            return "TrailingBytes";
        case WireError::TooLarge:
            return "TooLarge";
    }
    return "Unknown";
}

void ByteWriter::U8(std::uint8_t& v) {
    if (Ok()) out_.push_back(v);
}

void ByteWriter::U16(std::uint16_t& v) {
    if (!Ok()) return;
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ByteWriter::U32(std::uint32_t& v) {
    if (!Ok()) return;
    for (int shift = 0; shift < 32; shift += 8)
        out_.push_back(static_cast<std::uint8_t>(v >> shift));
}

void ByteWriter::I32(std::int32_t& v) {
    auto u = static_cast<std::uint32_t>(v);
    U32(u);
}

void ByteWriter::F32(float& v) {
    // Positions, rotations and timers are finite: a NaN or an infinity would spread to every
    // client's physics.
    if (!std::isfinite(v)) return Fail(WireError::OutOfRange, "float");
    auto u = std::bit_cast<std::uint32_t>(v);
    U32(u);
}

void ByteWriter::Raw(std::string& s, std::size_t size) {
    if (!Ok()) return;
    out_.insert(out_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(size));
}

bool ByteReader::Take(std::size_t n, const std::uint8_t*& p) {
    if (!Ok()) return false;
    if (Remaining() < n) {
        Fail(WireError::Truncated);
        return false;
    }
    p = data_.data() + pos_;
    pos_ += n;
    return true;
}

void ByteReader::U8(std::uint8_t& v) {
    const std::uint8_t* p = nullptr;
    v = Take(1, p) ? p[0] : 0;
}

void ByteReader::U16(std::uint16_t& v) {
    const std::uint8_t* p = nullptr;
    v = Take(2, p) ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : 0;
}

void ByteReader::U32(std::uint32_t& v) {
    const std::uint8_t* p = nullptr;
    v = 0;
    if (!Take(4, p)) return;
    v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void ByteReader::I32(std::int32_t& v) {
    std::uint32_t u = 0;
    U32(u);
    v = static_cast<std::int32_t>(u);
}

void ByteReader::F32(float& v) {
    std::uint32_t u = 0;
    U32(u);
    v = std::bit_cast<float>(u);
    if (Ok() && !std::isfinite(v)) Fail(WireError::OutOfRange, "float");
}

void ByteReader::Raw(std::string& s, std::size_t size) {
    const std::uint8_t* p = nullptr;
    if (!Take(size, p)) {
        s.clear();
        return;
    }
    s.assign(reinterpret_cast<const char*>(p), size);
}

}  // namespace vantrel::room
