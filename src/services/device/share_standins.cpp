/*
 * Saves shared pictures to a folder and appends feed posts to a file, in place of real sharing
 * dialogs. Each request does its file work on the calling thread, collects success or the reason
 * for failure in a result, and posts that result to the queue for the callback. The two classes
 * share no state.
 */
#include "services/device/share_standins.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

namespace vantrel::device {

namespace fs = std::filesystem;

// A relative XDG_PICTURES_DIR such as "Pics" is passed over; with HOME at "/home/player" the
// result is then "/home/player/Pictures/Vantrel".
fs::path DefaultPicturesFolder() {
    if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg && *xdg == '/') return fs::path(xdg) / "Vantrel";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / "Pictures" / "Vantrel";
    return fs::path("Pictures") / "Vantrel";
}

namespace {

std::string Stamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    // The time is written with dashes because the stamp becomes part of a file name, where some
    // file systems refuse colons. Its 19 characters fit the buffer.
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H-%M-%S", &tm);
    return buf;
}

}  // namespace

ShareSheetStandIn::ShareSheetStandIn(platform::MainThreadQueue& queue, fs::path picturesFolder)
    : queue_(queue), folder_(std::move(picturesFolder)) {}

// Works in an order that makes each failure return early: check the source, make the folder,
// choose a free name, copy the picture, write the note. ok stays unset until all of them are done.
platform::ShareResult ShareSheetStandIn::Keep(const platform::ShareRequest& request) {
    platform::ShareResult r;
    std::error_code ec;
    if (request.file.empty() || !fs::is_regular_file(request.file, ec)) {
        r.message = "Nothing to share: the picture " + (request.file.empty() ? std::string("is missing") : request.file + " cannot be read");
        return r;
    }
    fs::create_directories(folder_, ec);
    if (ec || !fs::is_directory(folder_)) {
        r.message = "Cannot share: the folder " + folder_.string() + " cannot be made (" + (ec ? ec.message() : "not a folder") + ")";
        return r;
    }
    std::string base = "Vantrel result " + Stamp();
    fs::path target = folder_ / (base + ".png");
    // When the plain name exists, " (2)" is tried, then " (3)" and so on. The count ends at "
    // (999)", which the copy overwrites if it is taken too.
    for (int n = 2; fs::exists(target, ec) && n < 1000; ++n) target = folder_ / (base + " (" + std::to_string(n) + ").png");
    fs::copy_file(request.file, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        r.message = "Cannot share: " + target.string() + " cannot be written (" + ec.message() + ")";
        return r;
    }
    fs::path note = target;
    note.replace_extension(".txt");
    std::ofstream out(note);
    out << request.title << "\n" << request.subject << "\n" << request.text << "\n";
    if (!out) {
        // Takes the copied picture back, so that a failed answer does not leave a picture without
        // its note.
        fs::remove(target, ec);
        r.message = "Cannot share: " + note.string() + " cannot be written";
        return r;
    }
    r.ok = true;
    r.savedFile = target.string();
    r.message = "Saved to " + target.string();
    return r;
}

void ShareSheetStandIn::Share(const platform::ShareRequest& request,
                              std::function<void(const platform::ShareResult&)> onDone) {
    platform::ShareResult r = Keep(request);
    queue_.Post([onDone = std::move(onDone), r] {
        if (onDone) onDone(r);
    });
}

FacebookShareStandIn::FacebookShareStandIn(platform::MainThreadQueue& queue, fs::path feedFile)
    : queue_(queue), feedFile_(std::move(feedFile)) {}

void FacebookShareStandIn::FeedShare(const platform::FeedShareRequest& request,
                                     std::function<void(const platform::FeedShareResult&)> onDone) {
    platform::FeedShareResult r;
    if (feedFile_.empty()) {
        r.error = "no feed to post to";
    } else {
        std::error_code ec;
        // A bare file name has no parent folder to make. The error code is not read, since a
        // missing folder shows up as a stream that fails to open.
        if (feedFile_.has_parent_path()) fs::create_directories(feedFile_.parent_path(), ec);
        std::ofstream out(feedFile_, std::ios::app);
        nlohmann::json line = {{"to", request.toId},           {"link", request.link},
                               {"name", request.linkName},     {"caption", request.linkCaption},
                               {"description", request.linkDescription}, {"picture", request.picture}};
        out << line.dump() << "\n";
        if (!out) {
            r.error = "cannot write " + feedFile_.string();
        } else {
            // Only written posts are counted, so the first success gives "post-1" even after
            // failures. The count starts again with each new object, while the file keeps growing.
            r.postId = "post-" + std::to_string(++posts_);
        }
    }
    queue_.Post([onDone = std::move(onDone), r] {
        if (onDone) onDone(r);
    });
}

}  // namespace vantrel::device
