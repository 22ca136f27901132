#pragma once
// Sharing a match result: the device's share sheet (a picture with a title, subject and text,
// handed to whichever app the player picks), the Facebook feed-share dialog, and the capture of
// the result card the share sheet sends.
//
// Threading: calls are made on the game's main thread and return at once; every callback runs
// later on the main thread, posted to the MainThreadQueue the service was built with. Empty
// callbacks are allowed.

#include <functional>
#include <string>

namespace vantrel::platform {

struct ShareRequest {
    std::string file;  // a picture to share (PNG); may be empty
    std::string title;
    std::string subject;
    std::string text;
};

struct ShareResult {
    bool ok = false;
    /// What happened, for the player: where the picture went, or why it did not.
    std::string message;
    /// The file the picture was saved to, when it was.
    std::string savedFile;
};

class ShareSheet {
  public:
    virtual ~ShareSheet() = default;
    virtual void Share(const ShareRequest& request, std::function<void(const ShareResult&)> onDone) = 0;
};

struct FeedShareRequest {
    std::string toId;  // empty: the player's own feed
    std::string link;
    std::string linkName;
    std::string linkCaption;
    std::string linkDescription;
    std::string picture;    // address of a picture
    std::string mediaSource;
};

struct FeedShareResult {
    bool cancelled = false;
    std::string error;   // empty: no error
    std::string postId;  // empty when the post has no identifier
};

class FacebookShare {
  public:
    virtual ~FacebookShare() = default;
    virtual void FeedShare(const FeedShareRequest& request, std::function<void(const FeedShareResult&)> onDone) = 0;
};

/// Draws the result card: the result panel as shown now, with the share caption under it, into a
/// PNG file. The window implements it; without a window there is no capture service.
class ResultCardCapture {
  public:
    virtual ~ResultCardCapture() = default;
    /// Writes `path`. Call at the end of a frame, after the HUD was drawn. False, with `error`
    /// set, when the card cannot be drawn or written.
    virtual bool CaptureResultCard(const std::string& path, const std::string& caption, std::string& error) = 0;
};

}  // namespace vantrel::platform
