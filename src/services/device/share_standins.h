#pragma once
// Stand-ins for the device's share sheet and the Facebook feed-share dialog.
//
// The share sheet keeps what the player shares: the picture is copied into the player's pictures
// folder under a name of its own ("Vantrel result 2026-12-24 07-30-05.png", a number added when
// that exists), the title, subject and text are written next to it in a .txt file of the same
// name, and the answer says where the picture went. A folder that cannot be made or written, or a
// picture that cannot be read, gives a failed answer with the reason; nothing is thrown.
//
// The feed-share dialog appends each post as one JSON line to a feed file and answers with a
// post identifier; with no feed file it answers that the post cannot be made.
//
// Both answer on the main thread through the queue they were built with, which must outlive them.

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/main_thread.h"
#include "platform/share.h"

namespace vantrel::device {

/// $XDG_PICTURES_DIR when set and absolute, else ~/Pictures, else ./Pictures; then "Vantrel".
std::filesystem::path DefaultPicturesFolder();

class ShareSheetStandIn final : public platform::ShareSheet {
  public:
    ShareSheetStandIn(platform::MainThreadQueue& queue, std::filesystem::path picturesFolder);
    void Share(const platform::ShareRequest& request,
               std::function<void(const platform::ShareResult&)> onDone) override;
    const std::filesystem::path& folder() const { return folder_; }

  private:
    platform::ShareResult Keep(const platform::ShareRequest& request);
    platform::MainThreadQueue& queue_;
    std::filesystem::path folder_;
};

class FacebookShareStandIn final : public platform::FacebookShare {
  public:
    FacebookShareStandIn(platform::MainThreadQueue& queue, std::filesystem::path feedFile);
    void FeedShare(const platform::FeedShareRequest& request,
                   std::function<void(const platform::FeedShareResult&)> onDone) override;
    int posts() const { return posts_; }

  private:
    platform::MainThreadQueue& queue_;
    std::filesystem::path feedFile_;
    std::atomic<int> posts_{0};
};

}  // namespace vantrel::device
