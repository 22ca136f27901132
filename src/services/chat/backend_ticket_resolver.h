#pragma once
// Who a chat session ticket belongs to, asked of the game backend: the ticket must be a valid,
// unexpired session, and the chat user is that player's display name (a player without one
// cannot chat yet). Blocking (the backend's store answers): the WebSocket server runs it on a
// worker thread; the in-process hub calls it inside the client's connect.

#include "services/chat/chat_core.h"

namespace vantrel::backend {
class BackendService;
}

namespace vantrel::chat {

/// `backend` must outlive the resolver.
TicketResolver MakeBackendTicketResolver(backend::BackendService& backend);

}  // namespace vantrel::chat
