#pragma once
// The private conversations with friends, one text file per friend in the player's data folder,
// named after the friend's user id with ".txt".
//
// The conversation is lines "name: message", oldest first, joined by line feeds. On disk every
// line ends with a line feed, so that a file cut short (a crash in the middle of an append)
// shows where it was cut: reading gives everything up to the last whole line, and the next
// append first repairs the file to that point. An append is one write of one whole line; a
// replace writes a new file beside the old one and renames it over (never half old, half new).
// A file that grows past its limit is trimmed from its oldest lines down to three quarters of it.
//
// File names: a user id is used as it is unless a character would make it something else than
// one plain file name; then "%", "/", "\", control characters and a leading "." are written as
// "%XX" (so "." and ".." and "a/b" stay apart from every other name).
//
// Main thread; synchronous file access. Failures return false with a reason and lose nothing
// already on disk.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::game {

class PrivateChatFiles {
  public:
    /// `folder` is created when missing, at the first write.
    explicit PrivateChatFiles(std::filesystem::path folder, std::size_t maxBytes = 256 * 1024)
        : folder_(std::move(folder)), maxBytes_(maxBytes) {}

    static std::string FileNameFor(std::string_view friendName);
    std::filesystem::path PathFor(std::string_view friendName) const { return folder_ / FileNameFor(friendName); }
    bool Exists(std::string_view friendName) const;

    /// The conversation; nullopt when there is no file (or it cannot be read: `error` says so).
    std::optional<std::string> Read(std::string_view friendName, std::string* error = nullptr) const;
    /// Adds one line at the end (line feeds inside it become spaces).
    bool Append(std::string_view friendName, std::string_view line, std::string* error = nullptr);
    /// Replaces the whole conversation.
    bool Replace(std::string_view friendName, std::string_view conversation, std::string* error = nullptr);

    std::size_t MaxBytes() const { return maxBytes_; }

  private:
    bool WriteWhole(const std::filesystem::path& path, std::string_view bytes, std::string* error);

    std::filesystem::path folder_;
    std::size_t maxBytes_;
};

/// One line of a conversation: line feeds and carriage returns become spaces.
std::string OneLine(std::string_view text);

}  // namespace vantrel::game
