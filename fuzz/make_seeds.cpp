// Writes the seed corpora of the fuzz targets: one file per protocol message of either
// direction, and a few scripts of several clients playing through the room core (log in, lobby,
// create, join, objects, buffered calls, states, leave, a room's time-to-live, a full budget,
// passwords, invitations, and a player who drops and tries to come back into its seat).
//
//   vantrel_fuzz_seeds OUT_DIR     (writes OUT_DIR/room_protocol and OUT_DIR/room_core)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/room/protocol.h"

namespace {

using namespace vantrel;
using namespace vantrel::room;
using platform::Delivery;

// Binary mode keeps each byte as encoded; a text stream could turn a 0x0A inside a packet into two
// bytes on Windows. A file of the same name is replaced, so the tool can run again over its own
// output.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns the packet for one message, or ends the whole program with status 1. Since every seed
// and script goes through here, a message that breaks a protocol limit stops the run at that
// message, and nothing after it is written.
template <class M>
Bytes Encoded(const M& m) {
    Bytes b;
    if (EncodeMessage(m, b) != WireError::None) {
        // A seed the protocol refuses to send would only test the decoder's first byte.
        std::fprintf(stderr, "a %s seed does not encode\n", std::string(ToString(M::kType)).c_str());
        std::exit(1);
    }
    return b;
}

/// A core script: operation, connection, and for packets a length and the packet.
struct Script {
    // Records lie back to back with no header, count or separator. The core target finds the next
    // record only by consuming the current one exactly, so one byte too many or too few shifts
    // everything after it.
    Bytes bytes;
    // Callers count connections from 1 and Op stores the number less one. The core target reads
    // the byte as 1 + byte % 8, so Connect(3) writes 2 and comes back as connection 3. Numbers 1
    // to 8 survive this; 9 would come back as 1.
    Script& Connect(std::uint8_t c) { return Op(0, c); }
    Script& Disconnect(std::uint8_t c) { return Op(2, c); }
    // The byte is stored as given, without the shift that connections get. The target moves its
    // clock by 1 + byte % 8 seconds, so Tick(6) advances it by 7 seconds.
    Script& Tick(std::uint8_t seconds) { return Op(3, seconds); }
    template <class M>
    Script& Send(std::uint8_t c, const M& m) {
        // Op shifts the connection only for operations 0 and 2, so Send shifts it here. Doing it
        // in both places would address the connection before the intended one.
        Op(1, c - 1);
        Bytes p = Encoded(m);
        // The length goes low byte first, as the target reads it: a packet of 300 bytes gives
        // 0x2C, 0x01. Two bytes hold at most 65535; a longer packet would lose its upper bits and
        // the rest of the script would be misread.
        bytes.push_back(static_cast<std::uint8_t>(p.size() & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(p.size() >> 8));
        bytes.insert(bytes.end(), p.begin(), p.end());
        return *this;
    }
    // Writes the two bytes that open each record. For packets this is only the start, and Send
    // must append the length and the packet directly after it. Returning the script itself lets
    // calls be chained in playing order.
    Script& Op(std::uint8_t op, std::uint8_t c) {
        bytes.push_back(op);
        bytes.push_back(op == 0 || op == 2 ? static_cast<std::uint8_t>(c - 1) : c);
        return *this;
    }
    // The connection has to exist before its Hello arrives, hence Connect first. The target
    // accepts any ticket but "refused" and uses it as the player's id, so Login(2, "Bo") becomes
    // player "uBo".
    Script& Login(std::uint8_t c, const std::string& name) {
        Connect(c);
        return Send(c, msg::Hello{kProtocolMagic, kProtocolVersion, name, "u" + name});
    }
};

}  // namespace

// Builds and writes the protocol seeds first, then the core scripts one after another. Status 2
// means wrong arguments, status 1 a message that does not encode.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel_fuzz_seeds OUT_DIR\n");
        return 2;
    }
    std::filesystem::path out(argv[1]);
    auto proto = out / "room_protocol";
    auto core = out / "room_core";
    // Creates missing parents too and accepts folders that exist already. An ofstream creates no
    // folders, so this must come before the first WriteFile.
    std::filesystem::create_directories(proto);
    std::filesystem::create_directories(core);

    // Used by the create_room seed and by the match script. The password here has to stay equal to
    // the one in the JoinRoom messages below, or the joins in the match would exercise only the
    // refusal.
    platform::RoomOptions options;
    options.maxPlayers = 8;
    options.emptyRoomTtlMs = 10000;
    options.customProperties = {{"CustomSceneName", "Map3"}, {"50", "120"}, {"RoomPassword", "abcd"}};
    options.lobbyProperties = {"CustomSceneName", "50", "RoomPassword"};
    options.password = "abcd";
    // The number 2001 ties the samples together: hero is instantiated under it, and this call, the
    // Sync messages and Destroy name it again. Change it in all of them or the match script
    // addresses an object that was never created.
    platform::RemoteCall call{2001, "UpdateHealth", {std::int32_t{25}}, Delivery::AllBuffered, 0};
    platform::InstantiateInfo hero{"Hero3", 2001, 0, {1, 2, 3}, {0, 0, 0, 1}, 0};
    platform::CurrentRoom room;
    room.name = "Room 4821";
    room.maxPlayers = 8;
    room.customProperties = options.customProperties;
    room.players = {{1, "Ana", ""}, {2, "Bo", "u2"}};
    room.masterActor = 1;
    room.scene = "Map3";
    platform::RoomInfo listing{"Room 4821", 2, 8, true, true, {{"50", "120"}}, false};
    // A seat key has the form the room gives out (its value is random on a real server).
    const std::string seatKey(kSeatKeyChars, 'a');
    // A copy of the room with actor 3 added and actor 2 marked away. Actor 2 stays in the player
    // list, so the seed covers an away actor that is also listed as a player.
    platform::CurrentRoom awayRoom = room;
    awayRoom.players.push_back({3, "Kai", "u3"});
    awayRoom.awayActors = {2};

    // Each name becomes a file name, so it must be unique: a second entry of the same name would
    // overwrite the first. All messages are encoded while this list is built, before any file is
    // written.
    std::vector<std::pair<std::string, Bytes>> seeds = {
        {"hello", Encoded(msg::Hello{kProtocolMagic, kProtocolVersion, "Ria", "u1"})},
        {"hello_other_version", Encoded(msg::Hello{kProtocolMagic, 1, "", ""})},
        {"set_nickname", Encoded(msg::SetNickname{"Zo\xC3\xAB"})},
        {"join_lobby", Encoded(msg::JoinLobby{})},
        {"leave_lobby", Encoded(msg::LeaveLobby{})},
        {"create_room", Encoded(msg::CreateRoom{"Room 4821", options})},
        {"join_room", Encoded(msg::JoinRoom{"Room 4821", "abcd"})},
        {"join_random", Encoded(msg::JoinRandomRoom{})},
        {"leave_room", Encoded(msg::LeaveRoom{})},
        {"set_open", Encoded(msg::SetRoomOpen{1, false})},
        {"set_visible", Encoded(msg::SetRoomVisible{1, false})},
        {"set_properties", Encoded(msg::SetRoomProperties{1, {{"CustomSceneName", "Map1"}}})},
        {"load_scene", Encoded(msg::LoadScene{1, "Map1"})},
        {"instantiate", Encoded(msg::Instantiate{1, hero})},
        {"destroy", Encoded(msg::Destroy{1, 2001})},
        {"remote_call", Encoded(msg::RemoteCall{1, call})},
        {"remote_call_vector",
         Encoded(msg::RemoteCall{1, {2001, "ApplyForcePush", {platform::NetVec3{1, 0, 0}}, Delivery::All, 0}})},
        {"sync", Encoded(msg::Sync{1, 2001, {platform::NetVec3{1, 2, 3}, 0.5f, true, std::string("Run")}})},
        {"welcome", Encoded(msg::Welcome{kProtocolVersion, "u1"})},
        {"goodbye", Encoded(msg::Goodbye{CloseReason::ServerShutdown})},
        {"refused", Encoded(msg::Refused{MessageType::JoinRoom, platform::RoomError::WrongPassword, "wrong"})},
        {"joined_lobby", Encoded(msg::JoinedLobby{})},
        {"left_lobby", Encoded(msg::LeftLobby{})},
        {"room_list", Encoded(msg::RoomList{true, false, {listing}})},
        {"created_room", Encoded(msg::CreatedRoom{})},
        {"joined_room", Encoded(msg::JoinedRoom{1, 2, room})},
        {"left_room", Encoded(msg::LeftRoom{})},
        {"player_entered", Encoded(msg::PlayerEntered{{3, "Kai", ""}})},
        {"player_left", Encoded(msg::PlayerLeft{1, 2})},
        {"room_flags", Encoded(msg::RoomFlags{false, true})},
        {"properties_changed", Encoded(msg::RoomPropertiesChanged{{{"50", "90"}}})},
        {"scene_changed", Encoded(msg::SceneChanged{"Map2"})},
        {"instantiated", Encoded(msg::Instantiated{{"Hero3", 2001, 2, {}, {}, 0}})},
        {"destroyed", Encoded(msg::Destroyed{2001})},
        {"remote_call_from", Encoded(msg::RemoteCallFrom{{2001, "UpdateHealth", {std::int32_t{5}}, Delivery::AllBuffered, 2}})},
        {"sync_from", Encoded(msg::SyncFrom{1, 2001, 2, {platform::NetVec3{1, 2, 3}}})},
        {"redirect", Encoded(msg::Redirect{MessageType::JoinRoom, "127.0.0.1", 8472, "Room 4821"})},
        // Passwords and invitations.
        {"check_password", Encoded(msg::CheckPassword{"Room 4821", "abcd"})},
        {"password_checked", Encoded(msg::PasswordChecked{"Room 4821", platform::RoomError::WrongPassword})},
        {"request_invitation", Encoded(msg::RequestInvitation{1})},
        {"invitation_ticket", Encoded(msg::InvitationTicket{"Room 4821", "inv1.1.1700000000.0123456789abcdef0123456789abcdef"})},
        // Seats kept for players whose connection dropped, and the way back into them.
        {"rejoin_room", Encoded(msg::RejoinRoom{"Room 4821", 2, seatKey})},
        {"close_seats", Encoded(msg::CloseSeats{1})},
        {"seat_key", Encoded(msg::SeatKey{1, seatKey})},
        {"player_away", Encoded(msg::PlayerAway{1, 2})},
        {"player_away_last", Encoded(msg::PlayerAway{2, 0})},
        {"player_back", Encoded(msg::PlayerBack{2})},
        {"seat_refused",
         Encoded(msg::Refused{MessageType::RejoinRoom, platform::RoomError::SeatRefused,
                              "the seat of actor 2 in room 'Room 4821' belongs to another player"})},
        {"joined_room_with_away", Encoded(msg::JoinedRoom{1, 3, awayRoom})},
    };
    for (auto& [name, bytes] : seeds) WriteFile(proto / name, bytes);

    // Connection 1 creates the room, 2 joins it, and 3 waits in the lobby so that somebody is
    // there while the room appears and changes.
    Script match;
    match.Login(1, "Ana").Login(2, "Bo").Login(3, "Kai");
    match.Send(3, msg::JoinLobby{});
    match.Send(1, msg::CreateRoom{"Room 4821", options});
    match.Send(2, msg::JoinRoom{"Room 4821", "abcd"});
    match.Send(1, msg::Instantiate{1, {"Hero1", 1001, 0, {}, {}, 0}});
    match.Send(2, msg::Instantiate{1, hero});
    match.Send(1, msg::LoadScene{1, "Map3"});
    // Six buffered calls with the values 5 down to 0, all for the same object and method, so the
    // room's cache sees repeated entries.
    for (int t = 5; t >= 0; --t)
        match.Send(1, msg::RemoteCall{1, {1, "TimerFormat", {static_cast<float>(t)}, Delivery::AllBuffered, 0}});
    match.Send(1, msg::RemoteCall{1, {2001, "SetPlayerRole", {std::string("Attacker")}, Delivery::AllBuffered, 0}});
    match.Send(2, msg::RemoteCall{1, call});
    match.Send(2, msg::Sync{1, 2001, {platform::NetVec3{1, 2, 3}, 0.5f}});
    match.Send(1, msg::SetRoomOpen{1, false});
    // Comes after the room was closed with SetRoomOpen, so this join carries the right password
    // but meets a closed room.
    match.Send(3, msg::JoinRoom{"Room 4821", "abcd"});
    match.Send(2, msg::Destroy{1, 2001});
    match.Send(2, msg::LeaveRoom{});
    match.Disconnect(1);
    match.Tick(20);
    WriteFile(core / "match", match.bytes);

    Script random;
    random.Login(1, "A").Login(2, "B");
    // Sent before any room exists; the same request follows once "Open" has been created, so both
    // outcomes of a random join are covered.
    random.Send(2, msg::JoinRandomRoom{});
    random.Send(1, msg::CreateRoom{"Open", {}});
    random.Send(2, msg::JoinRandomRoom{});
    // Connection 2 did not create the room, so this tries a property change from an ordinary
    // member.
    random.Send(2, msg::SetRoomProperties{1, {{"k", "v"}}});
    random.Send(1, msg::SetRoomVisible{1, false});
    random.Disconnect(2);
    WriteFile(core / "random_join", random.bytes);

    Script flood;
    flood.Login(1, "X");
    platform::RoomOptions greedy;
    // Keeps the cache when its sender leaves and, with the longest time-to-live, asks for the
    // empty room to stay, so the buffered bytes remain counted after LeaveRoom.
    greedy.cleanupCacheOnLeave = false;
    greedy.emptyRoomTtlMs = kMaxTtlMs;
    flood.Send(1, msg::CreateRoom{"flood", greedy});
    // The texts alone come to 60 * 900 = 54000 bytes. The target allows 32768 cached bytes per
    // client, which 36 calls (32400) stay under and the 37th (33300) passes, so the later calls
    // run against a full share.
    for (int i = 0; i < 60; ++i)
        flood.Send(1, msg::RemoteCall{1, {1, "UpdateHealth", {std::string(900, 'x')}, Delivery::AllBuffered, 0}});
    flood.Send(1, msg::LeaveRoom{});
    flood.Tick(60);
    WriteFile(core / "budget_flood", flood.bytes);

    // A match room that keeps seats: Bo drops and tries to come back with a key that is not its
    // seat's, as somebody else, and after the seat's time; then the master closes the seats.
    Script comeback;
    comeback.Login(1, "Ana").Login(2, "Bo").Login(3, "Kai");
    platform::RoomOptions seats;
    seats.maxPlayers = 4;
    seats.playerTtlMs = 5000;
    comeback.Send(1, msg::CreateRoom{"Seats", seats});
    comeback.Send(2, msg::JoinRoom{"Seats", ""});
    comeback.Send(3, msg::JoinRoom{"Seats", ""});
    comeback.Send(1, msg::LoadScene{1, "Map2"});
    comeback.Send(2, msg::Instantiate{1, hero});
    comeback.Send(2, msg::Sync{1, 2001, {platform::NetVec3{1, 2, 3}, 0.5f}});
    comeback.Disconnect(2);
    // Connection 1 sends a state for the object that connection 2 created, while that player is
    // away.
    comeback.Send(1, msg::Sync{1, 2001, {platform::NetVec3{4, 2, 3}, 0.5f}});
    // The ticket "uBo" equals the one Login gave connection 2, so the target sees the same player
    // on a new connection.
    comeback.Connect(4).Send(4, msg::Hello{kProtocolMagic, kProtocolVersion, "Bo", "uBo"});
    comeback.Send(4, msg::RejoinRoom{"Seats", 2, seatKey});
    comeback.Send(3, msg::RejoinRoom{"Seats", 1, seatKey});
    comeback.Send(4, msg::RejoinRoom{"Nowhere", 2, seatKey});
    // The target's clock moves by 7 seconds here, past the 5000 ms a seat is kept, so the next
    // attempt comes too late.
    comeback.Tick(6);
    comeback.Send(4, msg::RejoinRoom{"Seats", 2, seatKey});
    // Sent first by a member and then by the room's creator, so the request is tried from both.
    comeback.Send(3, msg::CloseSeats{1});
    comeback.Send(1, msg::CloseSeats{1});
    comeback.Disconnect(3);
    comeback.Send(4, msg::RejoinRoom{"Seats", 3, seatKey});
    WriteFile(core / "comeback", comeback.bytes);

    Script names;
    // The first name starts with U+202E, which reverses text direction. The literal is split
    // because a hex escape takes in every hex digit that follows, and the "e" of "evil" is one.
    names.Connect(1).Send(1, msg::Hello{kProtocolMagic, kProtocolVersion, "\xE2\x80\xAE" "evil", "uevil"});
    // This is the one ticket that the target answers with a refusal. The Hello after it uses the
    // same connection with an accepted ticket.
    names.Send(1, msg::Hello{kProtocolMagic, kProtocolVersion, "ok", "refused"});
    names.Send(1, msg::Hello{kProtocolMagic, kProtocolVersion, "ok", "uok"});
    // The bytes C2 85 are the control character U+0085, and the room name below holds a tab, so
    // the name rules meet both a multi-byte and a plain control character.
    names.Send(1, msg::SetNickname{"a\xC2\x85"});
    names.Send(1, msg::CreateRoom{"bad\tname", {}});
    WriteFile(core / "names", names.bytes);

    std::printf("seeds written to %s\n", out.string().c_str());
    return 0;
}
