/*
 * Gives each wire error a fixed printable name and moves raw bytes between a std::string and a
 * packet; neither direction stores a length, so the caller must carry it in a field of its own.
 */
#include "services/room/wire.h"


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

// `size` must not exceed s.size(), because the end of the range is computed from it directly.
void ByteWriter::Raw(std::string& s, std::size_t size) {
    if (!Ok()) return;
    out_.insert(out_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(size));
}

// Take checks the bounds before the assign, so a length beyond the packet's end gives Truncated
// and no allocation of that size. On failure `s` comes back empty instead of keeping old text.
void ByteReader::Raw(std::string& s, std::size_t size) {
    const std::uint8_t* p = nullptr;
    if (!Take(size, p)) {
        s.clear();
        return;
    }
    s.assign(reinterpret_cast<const char*>(p), size);
}

}  // namespace vantrel::room
