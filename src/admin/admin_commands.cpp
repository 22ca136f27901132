/*
 * Runs one operator command against the game's store and turns its outcome into text and an exit
 * code: 0 for done, 1 for a refusal or a failure, 2 for wrong arguments. RunAdmin reads the
 * leading options, picks the settings, opens the store and hands the command to an Admin object,
 * whose methods report results on one stream and problems on the other. The backup command leaves
 * that path early and works on the SQLite file itself through SQLite's own interface. Arguments
 * are checked before the data is changed, so a command with status 2 has altered no player.
 */
#include "admin/admin_commands.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "services/backend/backend_core.h"
#include "services/backend/backend_service.h"
#include "services/backend/backend_settings.h"
#include "services/backend/sql.h"
#include "services/backend/store.h"

namespace vantrel::admin {

using namespace vantrel::backend;

namespace {

// Applies to the reason as typed; the "admin:" that Adjust puts in front is not counted.
constexpr std::size_t kMaxReasonChars = 200;

// Accepts a whole decimal number and nothing else: "-50" gives -50, while "", "+5", " 5", "12x"
// and values beyond 64 bits give no value. The comparison of end with the end of the text is what
// refuses "12x", as from_chars alone would stop at the x and report success.
std::optional<std::int64_t> ParseInteger(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// One method for each command, returning the exit code. The store and both streams are borrowed
// and must outlive the object; the settings are its own.
class Admin {
  public:
    Admin(Store& store, BackendSettings settings, std::ostream& out, std::ostream& err)
        : store_(store), settings_(std::move(settings)), out_(out), err_(err) {}

    // Tries the key as each kind in turn and shows the first match. If the key is one player's
    // user name and another's display name, the owner of the user name is shown. A store error
    // ends the search at once, so it can't pass for "not found".
    int Lookup(const std::string& key) {
        for (const PlayerKey kind :
             {PlayerKey::PlayerId, PlayerKey::Username, PlayerKey::Email, PlayerKey::DisplayName}) {
            auto found = store_.FindPlayerId(kind, key);
            if (!found) return Fail(found.Error());
            if (found.Value()) return Show(*found.Value());
        }
        err_ << "no player has the id, user name, e-mail or display name \"" << key << "\"\n";
        return 1;
    }

    int Ledger(const std::string& player, int limit) {
        // Tells an unknown id from a player without coin changes; the store's list alone might be
        // empty for both.
        if (int missing = RequirePlayer(player)) return missing;
        auto entries = store_.GetLedger(player, limit);
        if (!entries) return Fail(entries.Error());
        if (entries->empty()) out_ << "no coin changes for player " << player << "\n";
        for (const auto& e : entries.Value()) {
            // A negative number prints its own minus, so only gains need a sign added: 50 shows as
            // +50. The grant key appears in brackets only when there is one.
            out_ << FormatIso8601(e.createdAt) << "  #" << e.entryId << "  "
                 << (e.delta > 0 ? "+" : "") << e.delta << " " << e.currency << "  balance "
                 << e.balanceAfter << "  " << e.reason
                 << (e.grantKey.empty() ? "" : "  (" + e.grantKey + ")") << "\n";
        }
        return 0;
    }

    // A positive delta gives coins and a negative one takes them. The zero and reason checks come
    // before any store call.
    int Adjust(const std::string& player, std::int64_t delta, const std::string& reason) {
        if (delta == 0) {
            err_ << "the change must not be 0\n";
            return 2;
        }
        if (!core_detail::IsPrintableText(reason, 1, kMaxReasonChars)) {
            err_ << "the reason must be 1 to " << kMaxReasonChars
                 << " characters without control characters\n";
            return 2;
        }
        if (int missing = RequirePlayer(player)) return missing;
        // The highest allowed balance isn't set here, so the default of CurrencyChange applies,
        // and the BalanceLimit message prints that same value.
        CurrencyChange change;
        change.playerId = player;
        change.currency = settings_.currency;
        change.delta = delta;
        // The prefix sets manual changes apart in the ledger: the reason "refund" is stored as
        // "admin:refund".
        change.reason = "admin:" + reason;
        change.now = SystemClockMs();
        auto outcome = store_.ApplyCurrencyChange(change);
        if (!outcome) return Fail(outcome.Error());
        switch (outcome->status) {
            case CurrencyStatus::Applied:
                // The sign becomes a word and the amount is printed without it, so -50 reads "took
                // 50 ... from". llabs is undefined for the smallest 64-bit value, which the range
                // check in RunAdmin keeps out.
                out_ << (delta > 0 ? "added " : "took ") << std::llabs(delta) << " "
                     << settings_.currency << (delta > 0 ? " to " : " from ") << player
                     << ": balance " << outcome->balance << " (ledger: " << change.reason << ")\n";
                return 0;
            case CurrencyStatus::InsufficientFunds:
                err_ << "refused: the balance is " << outcome->balance << "\n";
                return 1;
            case CurrencyStatus::BalanceLimit:
                err_ << "refused: the balance would pass " << change.maxBalance << "\n";
                return 1;
            default:
                err_ << "refused\n";
                return 1;
        }
    }

    // Sets or lifts a ban. The reason is checked only when banning, because unban passes an empty
    // one. No separate player check is needed: SetBan answers false for an unknown id.
    int Ban(const std::string& player, bool banned, const std::string& reason) {
        if (banned && !core_detail::IsPrintableText(reason, 1, kMaxReasonChars)) {
            err_ << "the reason must be 1 to " << kMaxReasonChars
                 << " characters without control characters\n";
            return 2;
        }
        auto done = store_.SetBan(player, banned, reason, SystemClockMs());
        if (!done) return Fail(done.Error());
        if (!done.Value()) {
            err_ << "no player has the id " << player << "\n";
            return 1;
        }
        out_ << (banned ? "banned " : "lifted the ban of ") << player
             << (banned ? " (" + reason + "); every session ended" : "") << "\n";
        return 0;
    }

    // Leaves the uniqueness of the name and the existence of the player to the store, which
    // answers both within the one SetDisplayName call.
    int Rename(const std::string& player, const std::string& name) {
        if (!core_detail::IsValidDisplayName(name)) {
            err_ << "a display name is 1 to 25 characters without control characters\n";
            return 2;
        }
        auto outcome = store_.SetDisplayName(player, name);
        if (!outcome) return Fail(outcome.Error());
        switch (outcome.Value()) {
            case NameOutcome::Updated:
                out_ << "renamed " << player << " to \"" << name << "\"\n";
                return 0;
            case NameOutcome::Taken:
                err_ << "another player is called \"" << name << "\"\n";
                return 1;
            case NameOutcome::NoSuchPlayer:
                err_ << "no player has the id " << player << "\n";
                return 1;
        }
        // Reached only by an outcome without a case above, which then counts as a failure.
        return 1;
    }

    int Retention() {
        // The core lives for this one call and gets null or empty dependencies, so retention must
        // not come to rely on them without real ones being passed here.
        BackendCore core(store_, settings_, CoreDependencies{nullptr, nullptr, {}, SilentLog()});
        auto report = core.RunRetention();
        if (!report) return Fail(report.Error());
        out_ << "removed " << report->sessions << " expired sessions, " << report->events
             << " events older than " << settings_.playerLimits.eventRetentionDays << " days, "
             << report->loginFailures << " old failed logins, " << report->spends
             << " spends past refunding\n";
        return 0;
    }

  private:
    static LogSink SilentLog() {
        // Swallows the core's log lines, leaving the command's output to the report alone.
        return [](LogLevel, std::string_view, std::string_view) {};
    }

    int Fail(const BackendError& error) {
        err_ << "the store failed: " << error.errorMessage << "\n";
        return 1;
    }

    // Returns 0 when the player exists and otherwise the exit code to pass on, with the message
    // already printed. That is why callers return whenever the result is not zero.
    int RequirePlayer(const std::string& player) {
        auto row = store_.GetPlayer(player);
        if (!row) return Fail(row.Error());
        if (!row.Value()) {
            err_ << "no player has the id " << player << "\n";
            return 1;
        }
        return 0;
    }

    int Show(const std::string& player) {
        auto row = store_.GetPlayer(player);
        if (!row) return Fail(row.Error());
        // The id came from an earlier store call, so the row can be gone by now. RequirePlayer
        // then prints the usual message and supplies the code.
        if (!row.Value()) return RequirePlayer(player);
        const PlayerRow& p = *row.Value();
        // Everything is read before the first line is printed, so a failing read leaves no
        // half-printed player.
        auto kinds = store_.LinkedIdentities(player);
        if (!kinds) return Fail(kinds.Error());
        auto balances = store_.GetBalances(player);
        if (!balances) return Fail(balances.Error());
        std::string logins;
        // The separator is chosen while the list is still as it was, so the first entry gets none:
        // kinds a and b give "a, b".
        for (const auto& kind : kinds.Value()) logins += (logins.empty() ? "" : ", ") + kind;
        out_ << "player " << p.playerId << "\n"
             << "  display name: " << (p.displayName.empty() ? "-" : p.displayName) << "\n"
             << "  user name:    " << (p.username.empty() ? "-" : p.username) << "\n"
             << "  e-mail:       " << (p.email.empty() ? "-" : p.email) << "\n"
             << "  created:      " << FormatIso8601(p.createdAt) << "\n"
             << "  last login:   " << FormatIso8601(p.lastLoginAt) << "\n"
             << "  logins:       " << (logins.empty() ? "-" : logins) << "\n";
        // A player without an entry for this currency is shown with 0.
        const auto coins = balances->find(settings_.currency);
        out_ << "  balance:      " << (coins == balances->end() ? 0 : coins->second) << " "
             << settings_.currency << "\n";
        out_ << "  banned:       "
             << (p.bannedAt > 0 ? "since " + FormatIso8601(p.bannedAt) +
                                      (p.banReason.empty() ? "" : " (" + p.banReason + ")")
                                : std::string("no"))
             << "\n";
        return 0;
    }

    Store& store_;
    BackendSettings settings_;
    std::ostream& out_;
    std::ostream& err_;
};

/// Copies the SQLite database at `source` to `target` with SQLite's online backup, a few pages
/// at a time, so that the server's writer waits at most for one step.
int Backup(const std::string& source, const std::string& target, std::ostream& out,
           std::ostream& err) {
    std::error_code ignored;
    // The failure paths below delete the target, which is acceptable only because a file that was
    // there before stops the command here.
    if (std::filesystem::exists(target, ignored)) {
        err << target << " exists already; name a new file\n";
        return 1;
    }
    try {
        // Has to run before SQLite opens the target: that open has no create flag, so the file
        // must exist by then, and its access is limited before any page is written.
        sql::RestrictToOwner(target);  // the copy holds what the store holds
    } catch (const sql::Failure& failure) {
        err << failure.what() << "\n";
        return 1;
    }
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    // Closing a null handle does nothing, so this serves even when only one database was opened. A
    // failed open can still leave a handle that needs closing.
    const auto close = [&] {
        sqlite3_close(from);
        sqlite3_close(to);
    };
    // The source is opened read-only, so the copy can't change the live store. If it fails, the
    // target is not opened and its handle stays null.
    if (sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_open_v2(target.c_str(), &to, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        err << "cannot open " << (from ? target : source) << ": "
            << (to ? sqlite3_errmsg(to) : from ? sqlite3_errmsg(from) : "out of memory") << "\n";
        close();
        std::filesystem::remove(target, ignored);
        return 1;
    }
    // Lets SQLite wait up to 10 seconds for a lock on the source before it reports busy.
    sqlite3_busy_timeout(from, 10000);
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        // SQLite stores an error from starting a backup in the destination connection, hence the
        // message is read from there.
        err << "cannot start the backup: " << sqlite3_errmsg(to) << "\n";
        close();
        std::filesystem::remove(target, ignored);
        return 1;
    }
    int rc = SQLITE_OK;
    do {
        // Copies up to 256 pages a step. OK means pages remain, and DONE ends the loop. If another
        // connection writes to the source between steps, SQLite starts the copy over, so the
        // result is one consistent state.
        rc = sqlite3_backup_step(backup, 256);
        // A locked database is no failure here: the step is tried again after a short pause that
        // lets the writer finish.
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // The count must be read before the next call, which frees the backup object. That call in
    // turn must precede close, because SQLite refuses to close a connection with an unfinished
    // backup.
    const int pages = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        err << "the backup failed: " << sqlite3_errstr(rc) << "\n";
        close();
        std::filesystem::remove(target, ignored);
        return 1;
    }
    // The copy must open and check whole before it is called a backup.
    std::string verdict;
    // An undamaged database yields the single row "ok". If the statement fails, the callback may
    // not run and verdict stays empty, which the comparison below also treats as a failure. The
    // lambda captures nothing, as SQLite takes a plain function pointer, so verdict travels
    // through the void pointer.
    sqlite3_exec(
        to, "PRAGMA quick_check",
        [](void* text, int, char** values, char**) {
            *static_cast<std::string*>(text) = values[0] ? values[0] : "";
            return 0;
        },
        &verdict, nullptr);
    // Closed before a possible removal, since Windows does not delete a file that SQLite still
    // holds open.
    close();
    if (verdict != "ok") {
        err << "the copy does not check whole (" << verdict << ")\n";
        std::filesystem::remove(target, ignored);
        return 1;
    }
    out << "backed up " << source << " to " << target << " (" << pages << " pages, checked)\n";
    return 0;
}

}  // namespace

// Shown both as help and after wrong arguments. A new command needs a line here besides its branch
// in RunAdmin.
std::string AdminUsage() {
    return "usage: vantrel-admin [--db sqlite:PATH|postgresql://...] [--data DIR] COMMAND ...\n"
           "  lookup KEY                  a player by id, user name, e-mail or display name\n"
           "  ledger PLAYER [N]           the newest N coin changes (default 20)\n"
           "  adjust PLAYER DELTA REASON  add (or, negative, take) coins; the reason is ledgered\n"
           "  ban PLAYER REASON           no more logins; every session ends\n"
           "  unban PLAYER\n"
           "  rename PLAYER NAME          set the display name\n"
           "  retention                   remove expired sessions, old events and failed logins\n"
           "  backup FILE                 online copy of a SQLite store (FILE is created 0600)\n"
           "--db defaults to the game's SQLite file; --data DIR reads DIR/backend/settings.json.\n"
           "The PostgreSQL password comes from PGPASSWORD or ~/.pgpass, not from --db.\n";
}

// Expects the arguments without the program's name, so the first one is an option or the command.
int RunAdmin(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args = argsIn;
    std::string address = DefaultStoreAddress();
    std::filesystem::path dataFolder;
    // Options count only in front of the command, which lets a later "-50" pass as a plain
    // argument. A repeated option overrides the earlier one. An option without a value ends the
    // loop and is then reported as an unknown command.
    while (args.size() >= 2 && (args[0] == "--db" || args[0] == "--data")) {
        if (args[0] == "--db") address = args[1];
        else dataFolder = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? err : out) << AdminUsage();
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    // Counts what follows the command: "ledger PLAYER 5" has 2 arguments.
    const auto wants = [&](std::size_t min, std::size_t max) {
        return args.size() - 1 >= min && args.size() - 1 <= max;
    };
    const auto usage = [&] {
        err << "vantrel-admin: wrong arguments for " << command << "\n" << AdminUsage();
        return 2;
    };

    // Handled before settings and store are loaded, so a backup works without a readable settings
    // file.
    if (command == "backup") {
        if (!wants(1, 1)) return usage();
        if (address.rfind("sqlite:", 0) != 0) {
            err << "backup copies a SQLite store; for PostgreSQL use pg_dump\n";
            return 1;
        }
        // Drops the 7 characters of "sqlite:", so "sqlite:game.db" becomes "game.db".
        return Backup(address.substr(7), args[1], out, err);
    }

    Result<BackendSettings> settings = dataFolder.empty()
                                           ? Result<BackendSettings>(DefaultBackendSettings())
                                           : LoadBackendSettings(dataFolder / "backend");
    if (!settings) {
        err << settings.Error().errorMessage << "\n";
        return 1;
    }
    auto store = OpenStore(address);
    if (!store) {
        err << "cannot open the store: " << store.Error().errorMessage << "\n";
        return 1;
    }
    // The settings are moved out and must not be read from the result afterwards. The store is
    // declared before admin and so is destroyed after it.
    Admin admin(*store.Value(), std::move(settings).Value(), out, err);
    if (command == "lookup" && wants(1, 1)) return admin.Lookup(args[1]);
    if (command == "ledger" && wants(1, 2)) {
        const auto limit = args.size() == 3 ? ParseInteger(args[2]) : std::optional<std::int64_t>(20);
        // The range also keeps the narrowing to int below exact.
        if (!limit || *limit < 1 || *limit > 10000) return usage();
        return admin.Ledger(args[1], static_cast<int>(*limit));
    }
    if (command == "adjust" && wants(3, 3)) {
        const auto delta = ParseInteger(args[2]);
        // Allows the same size in both directions, so the amount fits 32 bits with either sign.
        if (!delta || *delta < -2147483647 || *delta > 2147483647) return usage();
        return admin.Adjust(args[1], *delta, args[3]);
    }
    if (command == "ban" && wants(2, 2)) return admin.Ban(args[1], true, args[2]);
    if (command == "unban" && wants(1, 1)) return admin.Ban(args[1], false, "");
    if (command == "rename" && wants(2, 2)) return admin.Rename(args[1], args[2]);
    if (command == "retention" && wants(0, 0)) return admin.Retention();
    // Gets here only when a known command had the wrong number of arguments. A new command must be
    // listed here too, or such a mistake would be reported as an unknown command.
    if (command == "lookup" || command == "ledger" || command == "adjust" || command == "ban" ||
        command == "unban" || command == "rename" || command == "retention") {
        return usage();
    }
    err << "vantrel-admin: unknown command " << command << "\n" << AdminUsage();
    return 2;
}

}  // namespace vantrel::admin
