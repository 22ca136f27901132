// Fuzz target: the room protocol's decoders. Any bytes go into both decoders; whatever decodes
// must encode again and decode to the same message.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "services/room/protocol.h"

namespace {

using namespace vantrel::room;

template <class Decoded, class DecodeFn>
void RoundTrip(const Decoded& first, DecodeFn decode) {
    if (!first.Ok()) return;
    // A Hello of another version only carries its version: it is not re-encoded.
    Bytes again;
    if (Encode(first.message, again) != WireError::None) {
        std::fprintf(stderr, "decoded %s does not encode again\n",
                     std::string(ToString(TypeOf(first.message))).c_str());
        std::abort();
    }
    auto second = decode(std::span<const std::uint8_t>(again));
    if (!second.Ok() || !(second.message == first.message)) {
        std::fprintf(stderr, "%s does not survive a round trip\n",
                     std::string(ToString(TypeOf(first.message))).c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> packet(data, size);
    auto client = DecodeClientMessage(packet);
    if (client.Ok()) {
        const auto* hello = std::get_if<msg::Hello>(&client.message);
        if (hello == nullptr || hello->version == kProtocolVersion)
            RoundTrip(client, [](std::span<const std::uint8_t> p) { return DecodeClientMessage(p); });
    }
    RoundTrip(DecodeServerMessage(packet),
              [](std::span<const std::uint8_t> p) { return DecodeServerMessage(p); });
    // The name rules take any bytes too.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)NicknameProblem(text);
    (void)RoomNameProblem(text);
    return 0;
}
