// Display names of the room service's enumerations, declared in platform/room.h. The lobby shows
// the client state's name ("Connection Status : JoinedLobby").

#include "platform/room.h"

namespace vantrel::platform {

// The returned views point at string literals, which live as long as the program, so callers may
// keep them without copying. The switch has no default label, which lets compilers that check enum
// switches warn when a new state has no name here.
std::string_view ToString(ClientState state) {
    switch (state) {
        case ClientState::PeerCreated:
            return "PeerCreated";
        case ClientState::ConnectingToMaster:
            return "ConnectingToMaster";
        case ClientState::ConnectedToMaster:
            return "ConnectedToMaster";
        case ClientState::JoiningLobby:
            return "JoiningLobby";
        case ClientState::JoinedLobby:
            return "JoinedLobby";
        case ClientState::Joining:
            return "Joining";
        case ClientState::Joined:
            return "Joined";
        case ClientState::Leaving:
            return "Leaving";
        case ClientState::Disconnecting:
            return "Disconnecting";
        case ClientState::Disconnected:
            return "Disconnected";
    }
    // Reached only when the value matches none of the cases, for instance a number cast to the
    // enum. Without this return, such a value would run off the end of the function, which is
    // undefined behaviour.
    return "Unknown";
}

std::string_view ToString(DisconnectCause cause) {
    switch (cause) {
        // Having no cause is a value with its own name, distinct from the "Unknown" given for a
        // value outside the list.
        case DisconnectCause::None:
            return "None";
        case DisconnectCause::ClientRequest:
            return "ClientRequest";
        case DisconnectCause::ServerTimeout:
            return "ServerTimeout";
        case DisconnectCause::ExceptionOnConnect:
            return "ExceptionOnConnect";
        case DisconnectCause::ServerClosed:
            return "ServerClosed";
        case DisconnectCause::VersionMismatch:
            return "VersionMismatch";
    }
    return "Unknown";
}

// Gives only the bare name of the code; details such as the room or actor concerned have to come
// from the text sent with a refusal.
std::string_view ToString(RoomError error) {
    switch (error) {
        case RoomError::Ok:
            return "Ok";
        case RoomError::NotConnected:
            return "NotConnected";
        case RoomError::InvalidRequest:
            return "InvalidRequest";
        case RoomError::RoomExists:
            return "RoomExists";
        case RoomError::RoomNotFound:
            return "RoomNotFound";
        case RoomError::RoomFull:
            return "RoomFull";
        case RoomError::RoomClosed:
            return "RoomClosed";
        case RoomError::WrongPassword:
            return "WrongPassword";
        case RoomError::NoMatchFound:
            return "NoMatchFound";
        case RoomError::AlreadyInRoom:
            return "AlreadyInRoom";
        case RoomError::NotMaster:
            return "NotMaster";
        case RoomError::LimitReached:
            return "LimitReached";
        case RoomError::SeatRefused:
            return "SeatRefused";
        case RoomError::NotAuthenticated:
            return "NotAuthenticated";
    }
    // Keeps the result printable for an unlisted value, so callers need not check for an empty
    // name.
    return "Unknown";
}

}  // namespace vantrel::platform
