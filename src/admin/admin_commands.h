#pragma once
// The operator's commands of vantrel-admin, on the backend's store (SQLite or PostgreSQL, the
// same address as vantrel-server's --db; safe while the server runs):
//
//   lookup KEY                   the player with this id, user name, e-mail or display name:
//                                profile, linked logins, balance, ban
//   ledger PLAYER [N]            the newest N (default 20) coin changes of the player
//   adjust PLAYER DELTA REASON   adds DELTA coins (negative: takes them); the ledger records
//                                "admin:REASON"; refused below zero or past the balance limit
//   ban PLAYER REASON            the player cannot log in; every session ends
//   unban PLAYER
//   rename PLAYER NAME           sets the display name (1 to 25 characters, not taken)
//   retention                    runs the retention job once (expired sessions, old events, old
//                                failed logins) with the operator settings' periods
//   backup FILE                  SQLite only: an online copy of the store made with SQLite's
//                                backup API while the server goes on writing; FILE is created
//                                0600 and must not exist
//
// PLAYER is a player id. Every command prints what it did, or why it did nothing.

#include <ostream>
#include <string>
#include <vector>

namespace vantrel::admin {

/// Runs vantrel-admin with the arguments after the program name. Returns the exit status: 0 done,
/// 1 refused or failed (the reason on `err`), 2 bad usage.
int RunAdmin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// The usage text.
std::string AdminUsage();

}  // namespace vantrel::admin
