#pragma once
// Where a client's room transports come from: the room service online, and a room service of
// this device alone for practice without a network (the lobby's offline mode). The program
// installs one per World; without it the lobby stays on the transport it was given.
// Main thread only.

#include <memory>

#include "platform/room.h"

namespace vantrel::platform {

class RoomConnector {
public:
    virtual ~RoomConnector() = default;
    virtual std::unique_ptr<RoomClient> MakeOnline() = 0;
    virtual std::unique_ptr<RoomClient> MakeOffline() = 0;
    /// Whether the transport made last is the offline one (false before any was made).
    virtual bool LastMadeOffline() const = 0;
};

}  // namespace vantrel::platform
