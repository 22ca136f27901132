/*
 * Recognises the friend messages carried inside private chat text and builds such texts. Parsing
 * settles the kind from the type word, splits the whole text at its semicolons, then checks the
 * field count and each value's length; a failed check turns the kind into Malformed with a reason.
 * Building joins only values that are filled and free of semicolons, so the separators still mark
 * the fields when the text is split again.
 */
#include "chat/friend_protocol.h"

namespace vantrel::game {

namespace {

constexpr std::size_t kMaxFieldBytes = 512;

// Empty pieces are kept, so n semicolons give n + 1 fields: "a;;b" yields "a", "" and "b", and a
// missing value shows up as empty instead of shifting its neighbours.
std::vector<std::string> Split(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(';', start);
        out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

}  // namespace

FriendMessage ParseFriendMessage(std::string_view text) {
    FriendMessage m;
    std::size_t expected = 0;
    std::string_view type;
    if (text.find(kInviteToPlayPrivate) != std::string_view::npos) {
        m.kind = FriendMessageKind::MatchInvitation;
        type = kInviteToPlayPrivate;
        expected = 4;
    } else if (text.find(kFriendRequest) != std::string_view::npos) {
        m.kind = FriendMessageKind::FriendRequest;
        type = kFriendRequest;
        expected = 3;
    } else if (text.find(kFriendAccepted) != std::string_view::npos) {
        m.kind = FriendMessageKind::FriendAccepted;
        type = kFriendAccepted;
        expected = 3;
    } else {
        return m;
    }
    m.fields = Split(text);
    // The fields stay filled in a Malformed result, so kind has to be checked before they are
    // used.
    auto malformed = [&](std::string why) {
        m.kind = FriendMessageKind::Malformed;
        m.error = std::string(type) + " message " + why;
        return m;
    };
    if (m.fields.size() < expected)
        return malformed("has " + std::to_string(m.fields.size()) + " fields, fewer than " + std::to_string(expected));
    if (m.fields.size() > expected)
        return malformed("has " + std::to_string(m.fields.size()) + " fields, more than " + std::to_string(expected));
    // Starts after the type word's field. Reported numbers count from one: an empty fields[2] is
    // "field 3".
    for (std::size_t i = 1; i < m.fields.size(); ++i) {
        if (m.fields[i].empty()) return malformed("has an empty field " + std::to_string(i + 1));
        if (m.fields[i].size() > kMaxFieldBytes) return malformed("has an oversized field " + std::to_string(i + 1));
    }
    return m;
}

std::optional<std::string> BuildFriendMessage(std::string_view type, const std::vector<std::string>& fields,
                                              std::string* error) {
    std::string out(type);
    for (const auto& f : fields) {
        if (f.empty()) {
            if (error) *error = "Cannot send: a needed value is empty.";
            return std::nullopt;
        }
        if (f.find(';') != std::string::npos) {
            if (error) *error = "Cannot send: \"" + f + "\" holds a ';', which the message cannot carry.";
            return std::nullopt;
        }
        out += ';';
        out += f;
    }
    return out;
}

}  // namespace vantrel::game
