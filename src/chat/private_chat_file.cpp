/*
 * Stores each conversation as a text file whose last line feed marks the end of the valid data.
 * Append adds one line with a single write, after cutting off an unfinished last line, and hands
 * over to Replace when the file outgrows its limit. Replace and that repair both go through
 * WriteWhole, which swaps in a finished file by rename. Read gives the whole lines only, without
 * the final line feed that Replace puts back.
 */
#include "chat/private_chat_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vantrel::game {

namespace {

// Two digits in every case, high half first: '/' (0x2F) becomes "%2F".
std::string Hex(unsigned char c) {
    static const char* digits = "0123456789ABCDEF";
    return std::string("%") + digits[c >> 4] + digits[c & 15];
}

bool ReadAll(const std::filesystem::path& path, std::string& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path.string();
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

/// The whole lines of a file's bytes: up to and with the last line feed.
std::string WholeLines(const std::string& bytes) {
    const auto last = bytes.rfind('\n');
    return last == std::string::npos ? std::string() : bytes.substr(0, last + 1);
}

}  // namespace

// Append relies on this: a line feed left inside a message would read back as the start of another
// line. The length stays the same, so "\r\n" becomes two spaces.
std::string OneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

std::string PrivateChatFiles::FileNameFor(std::string_view friendName) {
    std::string out;
    for (std::size_t i = 0; i < friendName.size(); ++i) {
        const auto c = static_cast<unsigned char>(friendName[i]);
        // '%' is escaped as well, so that a friend called "%2F" gets "%252F.txt" and does not
        // share the file "%2F.txt" of a friend called "/".
        if (c == '%' || c == '/' || c == '\\' || c < 0x20 || c == 0x7f || (i == 0 && c == '.'))
            out += Hex(c);
        else
            out += static_cast<char>(c);
    }
    if (out.empty()) out = "%";  // no name at all: a name no escaped id can have
    return out + ".txt";
}

bool PrivateChatFiles::Exists(std::string_view friendName) const {
    std::error_code ec;
    return std::filesystem::is_regular_file(PathFor(friendName), ec);
}

std::optional<std::string> PrivateChatFiles::Read(std::string_view friendName, std::string* error) const {
    const auto path = PathFor(friendName);
    // Here error stays untouched, which tells a missing file from one that could not be opened.
    if (!Exists(friendName)) return std::nullopt;
    std::string bytes;
    if (!ReadAll(path, bytes, error)) return std::nullopt;
    // "a: hi\nb: yo\nb: pa" gives "a: hi\nb: yo": the unfinished last line is left out. A file
    // without any line feed gives an empty text, not nullopt.
    std::string text = WholeLines(bytes);
    if (!text.empty()) text.pop_back();  // the last line's own line feed
    return text;
}

bool PrivateChatFiles::WriteWhole(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    std::error_code ec;
    // A failure here is not reported at once; without the folder, the open below fails and gives
    // the reason.
    std::filesystem::create_directories(path.parent_path(), ec);
    // Placed in the same folder as the target, because rename cannot move a file across file
    // systems.
    const auto temp = path.string() + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from what is done; an
        // interrupted call is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = "cannot write " + temp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete contents.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(temp.c_str(), path.c_str()) != 0) {
        if (error) *error = "cannot replace " + path.string() + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool PrivateChatFiles::Replace(std::string_view friendName, std::string_view conversation, std::string* error) {
    std::string bytes;
    // Each line keeps its line feed on disk; the text's own line feeds separate lines already.
    bytes.reserve(conversation.size() + 1);
    for (char c : conversation) bytes += c == '\r' ? ' ' : c;
    bytes += '\n';
    if (bytes.size() > maxBytes_) {
        // Keep the newest lines within three quarters of the limit.
        const std::size_t keep = maxBytes_ * 3 / 4;
        // With a limit of 100 and 120 bytes, keep is 75 and from is 45. The search starts one byte
        // earlier, at 44: if that byte is a line feed, the line starting at 45 is kept whole;
        // otherwise the cut moves past the next line feed, so that no partial line stays at the
        // front.
        std::size_t from = bytes.size() - keep;
        const auto nl = bytes.find('\n', from == 0 ? 0 : from - 1);
        from = nl == std::string::npos ? bytes.size() : nl + 1;
        bytes.erase(0, from);
    }
    return WriteWhole(PathFor(friendName), bytes, error);
}

bool PrivateChatFiles::Append(std::string_view friendName, std::string_view line, std::string* error) {
    const auto path = PathFor(friendName);
    std::error_code ec;
    const auto size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : 0;
    if (size > 0) {
        // A file cut inside its last line is put back to its last whole line first.
        std::string bytes;
        if (!ReadAll(path, bytes, error)) return false;
        if (bytes.back() != '\n') {
            std::string whole = WholeLines(bytes);
            if (!WriteWhole(path, whole, error)) return false;
        }
    }
    const std::string record = OneLine(line) + "\n";
    std::filesystem::create_directories(folder_, ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // One write of the whole line: with O_APPEND it lands at the end in one piece.
    const ssize_t n = ::write(fd, record.data(), record.size());
    // Saved at once, since the sync and close that follow can change errno.
    const int writeErrno = errno;
    ::fdatasync(fd);
    ::close(fd);
    // A short write counts as a failure too; the piece it leaves has no line feed, so Read skips
    // it and the next Append removes it.
    if (n != static_cast<ssize_t>(record.size())) {
        if (error) *error = "cannot append to " + path.string() + ": " + std::strerror(writeErrno);
        return false;
    }
    // size dates from before any repair and can be too high; Replace measures the text itself and
    // trims only if it is really over the limit.
    if (size + record.size() > maxBytes_) {
        auto text = Read(friendName, error);
        if (!text) return false;
        return Replace(friendName, *text, error);
    }
    return true;
}

}  // namespace vantrel::game
