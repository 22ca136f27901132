// The names of the chat platform's states, causes and notices, as the game shows and logs them.

#include "platform/chat.h"

namespace vantrel::platform {

// The returned view points at a string literal, so callers may keep it for the life of the
// program. The switch has no default on purpose of coverage: a compiler that checks enum switches
// can then report a state added without a name.
std::string_view ToString(ChatState state) {
    switch (state) {
        case ChatState::Uninitialized: return "Uninitialized";
        case ChatState::Connecting: return "Connecting";
        case ChatState::Authenticating: return "Authenticating";
        case ChatState::ConnectedToFrontEnd: return "ConnectedToFrontEnd";
        case ChatState::Disconnecting: return "Disconnecting";
        case ChatState::Disconnected: return "Disconnected";
    }
    // Reached when the value matches no enumerator above, such as an integer cast to ChatState.
    // Without it the function would end with no return value.
    return "Unknown";
}

// ChatSession::Finish puts this text in its log line, so ClientRequest is logged as "disconnected:
// ClientRequest"; changing a string here changes that line.
std::string_view ToString(ChatDisconnectCause cause) {
    switch (cause) {
        case ChatDisconnectCause::None: return "None";
        case ChatDisconnectCause::ClientRequest: return "ClientRequest";
        case ChatDisconnectCause::ExceptionOnConnect: return "ExceptionOnConnect";
        case ChatDisconnectCause::ServerTimeout: return "ServerTimeout";
        case ChatDisconnectCause::ServerShutdown: return "ServerShutdown";
        case ChatDisconnectCause::NotAuthenticated: return "NotAuthenticated";
        case ChatDisconnectCause::LoggedInElsewhere: return "LoggedInElsewhere";
        case ChatDisconnectCause::VersionMismatch: return "VersionMismatch";
        case ChatDisconnectCause::ProtocolViolation: return "ProtocolViolation";
        case ChatDisconnectCause::TooSlow: return "TooSlow";
        case ChatDisconnectCause::Flooding: return "Flooding";
    }
    return "Unknown";
}

// The session hands the enumerator itself to OnChatNotice, and its own log line names the refused
// request and the server's text, not this name.
std::string_view ToString(ChatNotice notice) {
    switch (notice) {
        case ChatNotice::RateLimited: return "RateLimited";
        case ChatNotice::MessageTooLong: return "MessageTooLong";
        case ChatNotice::TooManyChannels: return "TooManyChannels";
        case ChatNotice::NotSubscribed: return "NotSubscribed";
        case ChatNotice::InvalidName: return "InvalidName";
        case ChatNotice::TooManyFriends: return "TooManyFriends";
    }
    return "Unknown";
}

}  // namespace vantrel::platform
