/*
 * Converts the backend's requests, results and errors to JSON and back, and ties routes to their
 * names, paths and session needs. FromJson hands the JSON to a Reader, which checks one member
 * after another and keeps the first problem; nullopt means the whole message was read. After a
 * problem the output may be partly filled, so callers should use it only when nullopt comes back.
 * Answers travel in an envelope that SuccessBody and ErrorBody write and ReadAnswer opens again,
 * giving back the "data" member, which the FromJson of the result type can then read.
 */
#include "services/backend/backend_protocol.h"

#include <array>
#include <cstdint>
#include <limits>

namespace vantrel::backend::protocol {

using nlohmann::json;
using namespace platform;

// Elements of lists and maps, read by the Reader below.
std::optional<BackendError> FromJson(const json& j, UserDataRecord& out);
// These declarations have to stay above the Reader: its templates call FromJson unqualified, and
// ordinary name lookup in a template sees only what was declared before it.
std::optional<BackendError> FromJson(const json& j, FriendInfo& out);
std::optional<BackendError> FromJson(const json& j, LeaderboardEntry& out);
std::optional<BackendError> FromJson(const json& j, StatisticValue& out);
std::optional<BackendError> FromJson(const json& j, SegmentInfo& out);

namespace {

// Ties a route to the name used in its path and to whether a session is needed. The name is also
// the key that RouteFromName searches for.
struct RouteInfo {
    Route route;
    std::string_view name;
    bool needsSession;
};

// The one table behind RouteName, RoutePath, RouteFromName, NeedsSession and CarriesTitle, so a
// new Route needs a row here. Routes and names must each be unique, since the searches stop at the
// first match. The array takes its size from the rows.
constexpr std::array kRoutes = {
    RouteInfo{Route::LoginWithCustomId, "LoginWithCustomId", false},
    RouteInfo{Route::LoginWithFacebook, "LoginWithFacebook", false},
    RouteInfo{Route::LoginWithGoogle, "LoginWithGoogle", false},
    RouteInfo{Route::LoginWithEmail, "LoginWithEmail", false},
    RouteInfo{Route::RegisterUser, "RegisterUser", false},
    RouteInfo{Route::Logout, "Logout", true},
    RouteInfo{Route::LinkFacebookAccount, "LinkFacebookAccount", true},
    RouteInfo{Route::LinkAndroidDevice, "LinkAndroidDevice", true},
    RouteInfo{Route::GetAccountInfo, "GetAccountInfo", true},
    RouteInfo{Route::GetPlayerProfile, "GetPlayerProfile", true},
    RouteInfo{Route::UpdateDisplayName, "UpdateDisplayName", true},
    RouteInfo{Route::UpdateUserData, "UpdateUserData", true},
    RouteInfo{Route::GetUserData, "GetUserData", true},
    RouteInfo{Route::GetTitleData, "GetTitleData", true},
    RouteInfo{Route::ExecuteCloudFunction, "ExecuteCloudFunction", true},
    RouteInfo{Route::GetUserInventory, "GetUserInventory", true},
    RouteInfo{Route::AddUserVirtualCurrency, "AddUserVirtualCurrency", true},
    RouteInfo{Route::SubtractUserVirtualCurrency, "SubtractUserVirtualCurrency", true},
    RouteInfo{Route::AddFriend, "AddFriend", true},
    RouteInfo{Route::GetFriendsList, "GetFriendsList", true},
    RouteInfo{Route::GetLeaderboard, "GetLeaderboard", true},
    RouteInfo{Route::GetLeaderboardAroundPlayer, "GetLeaderboardAroundPlayer", true},
    RouteInfo{Route::GetPlayerStatistics, "GetPlayerStatistics", true},
    RouteInfo{Route::GetPlayerSegments, "GetPlayerSegments", true},
    RouteInfo{Route::GetPlayersInSegment, "GetPlayersInSegment", true},
    RouteInfo{Route::RegisterForPush, "RegisterForPush", true},
};

// Walks the table from the top. The returned reference points into constant static data, so it
// stays valid for the whole run.
const RouteInfo& InfoOf(Route route) {
    for (const auto& info : kRoutes) {
        if (info.route == route) return info;
    }
    return kRoutes[0];
}

/// Reads members of one JSON object strictly; keeps the first problem.
class Reader {
  public:
    // Keeps a reference to `j`, so the JSON has to outlive the Reader. Anything but an object is
    // recorded as a problem at once, and every later read then does nothing. `path` names the
    // object in that one message; without it the field is "body", giving "\"body\" must be a JSON
    // object".
    Reader(const json& j, std::string path = "") : j_(j), path_(std::move(path)) {
        if (!j_.is_object()) Fail("", "must be a JSON object");
    }

    // Returns a copy, so it also works on a temporary Reader. Ask after the last read, because an
    // earlier answer doesn't cover the members read later.
    std::optional<BackendError> Error() const { return error_; }

    // An absent or null member leaves `out` as it was, so the caller's default stands, unless
    // `required` turns that into a problem. Required means present, not filled: an empty text
    // passes.
    void Text(const char* name, std::string& out, bool required = false) {
        const json* v = Find(name, required);
        if (!v) return;
        if (!v->is_string()) return Fail(name, "must be a text");
        out = v->get<std::string>();
    }
    // Has no required form, so an absent flag silently keeps its default. Only JSON true and false
    // are accepted; 1 or "true" is a problem.
    void Flag(const char* name, bool& out) {
        const json* v = Find(name, false);
        if (!v) return;
        if (!v->is_boolean()) return Fail(name, "must be true or false");
        out = v->get<bool>();
    }
    // Reads a whole number into whatever integer type the field has and refuses values that don't
    // fit instead of cutting them off. For a 32-bit signed field 3000000000 is above 2147483647
    // and is out of range. A number written as 1.0 is refused too, because the parser stores it as
    // floating point.
    template <class Int>
    void Integer(const char* name, Int& out, bool required = false) {
        const json* v = Find(name, required);
        if (!v) return;
        if (!v->is_number_integer()) return Fail(name, "must be a whole number");
        // The JSON parser stores non-negative whole numbers as unsigned, so these are compared as
        // unsigned. Read as signed, 9223372036854775808 would wrap to a negative number and could
        // slip past the limit.
        if (v->is_number_unsigned()) {
            const auto value = v->get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
                return Fail(name, "is out of range");
            }
            out = static_cast<Int>(value);
            return;
        }
        // Parsed numbers that get here are negative, so the lower limit is the one that matters:
        // -3000000000 does not fit a 32-bit signed field.
        const auto value = v->get<std::int64_t>();
        if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) {
            return Fail(name, "is out of range");
        }
        out = static_cast<Int>(value);
    }
    // A present list replaces the old content, even when it is empty; an absent one keeps it. If
    // an item is not a text, `out` holds the items before it and the problem names the list, not
    // the position.
    void TextList(const char* name, std::vector<std::string>& out) {
        const json* v = Find(name, false);
        if (!v) return;
        if (!v->is_array()) return Fail(name, "must be a list of texts");
        out.clear();
        for (const auto& item : *v) {
            if (!item.is_string()) return Fail(name, "must be a list of texts");
            out.push_back(item.get<std::string>());
        }
    }
    // `required` asks for the member itself, so an empty object passes. Null counts as absent for
    // the whole member but not inside it: {"a": null} is refused because each value must be a
    // text.
    void TextMap(const char* name, std::map<std::string, std::string>& out, bool required = false) {
        const json* v = Find(name, required);
        if (!v) return;
        if (!v->is_object()) return Fail(name, "must be an object of texts");
        out.clear();
        for (const auto& [key, item] : v->items()) {
            if (!item.is_string()) return Fail(name, "must be an object of texts");
            out[key] = item.get<std::string>();
        }
    }
    void IntegerMap(const char* name, std::map<std::string, std::int64_t>& out) {
        const json* v = Find(name, false);
        if (!v) return;
        if (!v->is_object()) return Fail(name, "must be an object of whole numbers");
        out.clear();
        for (const auto& [key, item] : v->items()) {
            // The unsigned test has to come first, because is_number_integer is also true for
            // unsigned values. The other way round, a number above INT64_MAX would be converted to
            // a negative amount instead of being refused.
            if (item.is_number_unsigned()) {
                if (item.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
                    return Fail(name, "must be an object of whole numbers");
                }
                out[key] = static_cast<std::int64_t>(item.get<std::uint64_t>());
            } else if (item.is_number_integer()) {
                out[key] = item.get<std::int64_t>();
            } else {
                return Fail(name, "must be an object of whole numbers");
            }
        }
    }
    /// Any JSON value, as its compact text; absent: `absent`.
    void Raw(const char* name, std::string& out, const std::string& absent) {
        // Find treats null like an absent member, so an explicit null also gives `absent`.
        const json* v = Find(name, false);
        // The text is JSON again, not the bare value: the text hi comes out with its quotes, as
        // "hi". Spacing is not kept, and object keys come out sorted, so {"b": 2, "a": 1} becomes
        // {"a":1,"b":2}.
        out = v ? v->dump() : absent;
    }
    /// A nested object read by `read`; absent is allowed unless required.
    template <class T>
    void Nested(const char* name, T& out, bool required = false) {
        // The FromJson overload for T makes its own Reader for the inner object, so its checks are
        // the same as for a message of its own.
        const json* v = Find(name, required);
        if (!v || error_) return;
        if (auto error = FromJson(*v, out)) {
            // The inner problem becomes this Reader's problem, which stops all later reads. A
            // detail under "getUserData" inside "infoRequestParameters" is then listed as
            // "infoRequestParameters.getUserData".
            error_ = std::move(error);
            Prefix(name);
        }
    }
    /// A list of objects, each read with FromJson.
    template <class T>
    void List(const char* name, std::vector<T>& out) {
        const json* v = Find(name, false);
        if (!v) return;
        if (!v->is_array()) return Fail(name, "must be a list");
        out.clear();
        for (const auto& item : *v) {
            // A fresh element for each item keeps the optional members of one item from leaking
            // into the next.
            T element;
            if (auto error = FromJson(item, element)) {
                error_ = std::move(error);
                // The detail gets the list's name but no position: an entry without its player id
                // is reported as "leaderboard.playerId", whichever entry it was.
                Prefix(name);
                return;
            }
            out.push_back(std::move(element));
        }
    }
    /// An object of objects, each read with FromJson.
    template <class T>
    void Map(const char* name, std::map<std::string, T>& out) {
        // Works like List but keeps each object's key. A problem inside one object is reported
        // under the map's name and the inner member, such as "data.value"; the key is not part of
        // it.
        const json* v = Find(name, false);
        if (!v) return;
        if (!v->is_object()) return Fail(name, "must be an object");
        out.clear();
        for (const auto& [key, item] : v->items()) {
            T element;
            if (auto error = FromJson(item, element)) {
                error_ = std::move(error);
                Prefix(name);
                return;
            }
            out[key] = std::move(element);
        }
    }

  private:
    // Every read goes through here. Once a problem is held it returns nullptr, which is why
    // callers can list their reads one after another without checking in between, and why the
    // first problem is the one reported. The pointer leads into the caller's JSON.
    const json* Find(const char* name, bool required) {
        if (error_ || !j_.is_object()) return nullptr;
        const auto it = j_.find(name);
        // Null and absent are the same to a reader, so a sender may write null for an optional
        // member.
        if (it == j_.end() || it->is_null()) {
            if (required) Fail(name, "is required");
            return nullptr;
        }
        return &*it;
    }
    // Keeps the first problem and drops later ones. An empty `name` means the object itself, not
    // one of its members.
    void Fail(const std::string& name, const std::string& problem) {
        if (error_) return;
        const std::string field = name.empty() ? (path_.empty() ? "body" : path_) : name;
        // The message quotes the field, as in "\"customId\" is required", while the field and the
        // bare problem are also passed on separately.
        error_ = MakeFieldError(BackendErrorCode::InvalidRequest, "\"" + field + "\" " + problem,
                                field, problem);
    }
    // Needs a held problem, since it reads error_ without checking. Each level adds its own name
    // on the way out, so deeper nesting reads from outer to inner.
    void Prefix(const std::string& name) {
        // Nested problems keep their own message; the detail gains the outer member's name.
        std::map<std::string, std::vector<std::string>> details;
        // Map keys can't be changed in place, so the details are rebuilt under their new names and
        // swapped in.
        for (auto& [field, problems] : error_->errorDetails) details[name + "." + field] = problems;
        error_->errorDetails = std::move(details);
    }

    // Not owned. The Readers here are locals or temporaries inside one FromJson call, which the
    // JSON outlives.
    const json& j_;
    std::string path_;
    std::optional<BackendError> error_;
};

// Gives the "status" word of an error answer. 404 is not among the results of HttpStatusFor, so it
// shows up only when a caller of ErrorBody passes it. A status without a case reads as
// "InternalServerError".
std::string StatusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "BadRequest";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "NotFound";
        case 413:
            return "PayloadTooLarge";
        case 429:
            return "TooManyRequests";
        case 503:
            return "ServiceUnavailable";
        default:
            return "InternalServerError";
    }
}

}  // namespace

// The view points at a string literal in the table, so callers may keep it.
std::string_view RouteName(Route route) {
    return InfoOf(route).name;
}
// For example, Route::GetLeaderboard gives "v1/GetLeaderboard". ReadAnswer puts the same path into
// the errors it returns.
std::string RoutePath(Route route) {
    return "v1/" + std::string(RouteName(route));
}

// The opposite of RouteName, not of RoutePath: it expects "GetLeaderboard" without the "v1/" part.
// The match is exact and case-sensitive, and an unknown name gives nullopt.
std::optional<Route> RouteFromName(std::string_view name) {
    for (const auto& info : kRoutes) {
        if (info.name == name) return info.route;
    }
    return std::nullopt;
}

bool NeedsSession(Route route) {
    return InfoOf(route).needsSession;
}
// The exact opposite of NeedsSession, so a route has either a session or a title, never both. In
// the table the four logins and RegisterUser are the ones with a title.
bool CarriesTitle(Route route) {
    return !InfoOf(route).needsSession;
}

// Used by ErrorBody when its caller gives no status of its own.
int HttpStatusFor(BackendErrorCode code) {
    switch (code) {
        case BackendErrorCode::NotAuthenticated:
            return 401;
        case BackendErrorCode::NotAuthorized:
            return 403;
        case BackendErrorCode::RequestTooLarge:
            return 413;
        case BackendErrorCode::TooManyAttempts:
            return 429;
        case BackendErrorCode::ServiceUnavailable:
            return 503;
        case BackendErrorCode::InternalError:
        case BackendErrorCode::Unknown:
            return 500;
        // Codes without a case above count as a bad request. A new code for a failure on the
        // service's side therefore needs its own case, or clients will see 400.
        default:
            return 400;
    }
}

// Shared pieces -----------------------------------------------------------------------------

json ToJson(const NoArguments&) {
    // Must be an explicit empty object. A default json value is null, which the Reader on the
    // other side would refuse as not being an object.
    return json::object();
}
std::optional<BackendError> FromJson(const json& j, NoArguments&) {
    // The Reader's constructor does the only check here: the body must be an object. Members it
    // may hold are ignored.
    return Reader(j).Error();
}

json ToJson(const EmptyResult&) {
    return json::object();
}
std::optional<BackendError> FromJson(const json& j, EmptyResult&) {
    return Reader(j).Error();
}

json ToJson(const PlayerInfoRequest& v) {
    // The JSON library turns a list of pairs that each start with a text into an object; the other
    // ToJson functions rely on this as well.
    return {{"getPlayerProfile", v.getPlayerProfile},
            {"getUserData", v.getUserData},
            {"getUserVirtualCurrency", v.getUserVirtualCurrency},
            {"getTitleData", v.getTitleData}};
}
std::optional<BackendError> FromJson(const json& j, PlayerInfoRequest& out) {
    // All four flags are optional, so {} is a valid request and leaves `out` as it was passed in.
    Reader r(j);
    r.Flag("getPlayerProfile", out.getPlayerProfile);
    r.Flag("getUserData", out.getUserData);
    r.Flag("getUserVirtualCurrency", out.getUserVirtualCurrency);
    r.Flag("getTitleData", out.getTitleData);
    return r.Error();
}

json ToJson(const PlayerProfile& v) {
    return {{"playerId", v.playerId},
            {"displayName", v.displayName},
            {"created", v.created},
            {"lastLogin", v.lastLogin}};
}
std::optional<BackendError> FromJson(const json& j, PlayerProfile& out) {
    Reader r(j);
    // Only the id is required. Profiles are also read as list elements and inside a login result,
    // so a profile without an id fails the whole enclosing message.
    r.Text("playerId", out.playerId, true);
    r.Text("displayName", out.displayName);
    r.Text("created", out.created);
    r.Text("lastLogin", out.lastLogin);
    return r.Error();
}

namespace {
// Records are written only as part of a larger message, so this overload stays private to the
// file.
json ToJson(const UserDataRecord& v) {
    return {{"value", v.value}, {"lastUpdated", v.lastUpdated}};
}
}  // namespace
// Stays outside the unnamed namespace to match the declaration near the top. Inside it, this would
// be a second function, and calls could become ambiguous.
std::optional<BackendError> FromJson(const json& j, UserDataRecord& out) {
    Reader r(j);
    r.Text("value", out.value, true);
    r.Text("lastUpdated", out.lastUpdated);
    return r.Error();
}

namespace {
json UserDataToJson(const std::map<std::string, UserDataRecord>& data) {
    // Starting from an object makes an empty map come out as {} instead of null, which a Reader
    // would take as absent.
    json out = json::object();
    for (const auto& [key, record] : data) out[key] = ToJson(record);
    return out;
}
}  // namespace

// Logins ------------------------------------------------------------------------------------

json ToJson(const LoginResult& v) {
    json payload = json::object();
    const auto& p = v.infoPayload;
    // A part is written only when its flag is set, and the reading side sets its flags by which
    // parts are present. An empty map with its flag set therefore arrives as present but empty.
    // With no flags set the payload is {}.
    if (p.hasPlayerProfile) payload["playerProfile"] = ToJson(p.playerProfile);
    if (p.hasUserData) payload["userData"] = UserDataToJson(p.userData);
    if (p.hasUserVirtualCurrency) payload["userVirtualCurrency"] = p.userVirtualCurrency;
    if (p.hasTitleData) payload["titleData"] = p.titleData;
    return {{"playerId", v.playerId},
            {"sessionTicket", v.sessionTicket},
            {"newlyCreated", v.newlyCreated},
            {"lastLoginTime", v.lastLoginTime},
            {"infoResultPayload", payload}};
}
std::optional<BackendError> FromJson(const json& j, LoginResult& out) {
    Reader r(j);
    r.Text("playerId", out.playerId, true);
    r.Text("sessionTicket", out.sessionTicket, true);
    r.Flag("newlyCreated", out.newlyCreated);
    r.Text("lastLoginTime", out.lastLoginTime);
    // Stops here so that a problem in the outer members is the one reported, and so that `j` is
    // known to be an object before it is searched.
    if (auto error = r.Error()) return error;
    const auto payload = j.find("infoResultPayload");
    // A login without a payload is complete. The flags and parts in `out` then keep the values
    // they came in with.
    if (payload == j.end() || payload->is_null()) return std::nullopt;
    Reader p(*payload, "infoResultPayload");
    auto& info = out.infoPayload;
    // The flags follow the presence of the key, not its content: "userData": {} sets hasUserData
    // and leaves an empty map. That tells an empty answer from one that was not sent.
    info.hasPlayerProfile = payload->is_object() && payload->contains("playerProfile");
    info.hasUserData = payload->is_object() && payload->contains("userData");
    info.hasUserVirtualCurrency = payload->is_object() && payload->contains("userVirtualCurrency");
    info.hasTitleData = payload->is_object() && payload->contains("titleData");
    // The parts are optional, so an absent one is simply skipped and its flag above is false.
    p.Nested("playerProfile", info.playerProfile);
    p.Map("userData", info.userData);
    p.IntegerMap("userVirtualCurrency", info.userVirtualCurrency);
    p.TextMap("titleData", info.titleData);
    return p.Error();
}

json ToJson(const LoginWithCustomIdRequest& v) {
    return {{"customId", v.customId},
            {"createAccount", v.createAccount},
            {"infoRequestParameters", ToJson(v.infoRequestParameters)}};
}
// Only the id is required. Without "infoRequestParameters" the flags in `out` keep their defaults;
// a wrong one is reported with that name in front.
std::optional<BackendError> FromJson(const json& j, LoginWithCustomIdRequest& out) {
    Reader r(j);
    r.Text("customId", out.customId, true);
    r.Flag("createAccount", out.createAccount);
    r.Nested("infoRequestParameters", out.infoRequestParameters);
    return r.Error();
}

json ToJson(const LoginWithFacebookRequest& v) {
    return {{"accessToken", v.accessToken},
            {"createAccount", v.createAccount},
            {"infoRequestParameters", ToJson(v.infoRequestParameters)}};
}
// Follows the custom id login, with the access token as the one required member.
std::optional<BackendError> FromJson(const json& j, LoginWithFacebookRequest& out) {
    Reader r(j);
    r.Text("accessToken", out.accessToken, true);
    r.Flag("createAccount", out.createAccount);
    r.Nested("infoRequestParameters", out.infoRequestParameters);
    return r.Error();
}

json ToJson(const LoginWithGoogleRequest& v) {
    return {{"serverAuthCode", v.serverAuthCode},
            {"createAccount", v.createAccount},
            {"infoRequestParameters", ToJson(v.infoRequestParameters)}};
}
// Here the required member is the server auth code; the other two are optional.
std::optional<BackendError> FromJson(const json& j, LoginWithGoogleRequest& out) {
    Reader r(j);
    r.Text("serverAuthCode", out.serverAuthCode, true);
    r.Flag("createAccount", out.createAccount);
    r.Nested("infoRequestParameters", out.infoRequestParameters);
    return r.Error();
}

json ToJson(const LoginWithEmailRequest& v) {
    return {{"email", v.email},
            {"password", v.password},
            {"infoRequestParameters", ToJson(v.infoRequestParameters)}};
}
// Both the email and the password must be present. There is no "createAccount" member here, unlike
// in the other three logins; one that is sent anyway is ignored.
std::optional<BackendError> FromJson(const json& j, LoginWithEmailRequest& out) {
    Reader r(j);
    r.Text("email", out.email, true);
    r.Text("password", out.password, true);
    r.Nested("infoRequestParameters", out.infoRequestParameters);
    return r.Error();
}

json ToJson(const RegisterUserRequest& v) {
    return {{"email", v.email},
            {"password", v.password},
            {"username", v.username},
            {"displayName", v.displayName}};
}
std::optional<BackendError> FromJson(const json& j, RegisterUserRequest& out) {
    Reader r(j);
    r.Text("email", out.email, true);
    r.Text("password", out.password, true);
    // Optional, yet ToJson writes both names even when empty. If `out` starts out empty, an
    // omitted name and an empty one look the same after reading.
    r.Text("username", out.username);
    r.Text("displayName", out.displayName);
    return r.Error();
}

// Account -----------------------------------------------------------------------------------

json ToJson(const LinkFacebookAccountRequest& v) {
    return {{"accessToken", v.accessToken}, {"forceLink", v.forceLink}};
}
// An absent "forceLink" keeps the default held in `out`.
std::optional<BackendError> FromJson(const json& j, LinkFacebookAccountRequest& out) {
    Reader r(j);
    r.Text("accessToken", out.accessToken, true);
    r.Flag("forceLink", out.forceLink);
    return r.Error();
}

json ToJson(const LinkAndroidDeviceRequest& v) {
    return {{"androidDeviceId", v.androidDeviceId},
            {"androidDevice", v.androidDevice},
            {"os", v.os},
            {"forceLink", v.forceLink}};
}
// The device id is enough; the device name, the system and the link flag may be left out.
std::optional<BackendError> FromJson(const json& j, LinkAndroidDeviceRequest& out) {
    Reader r(j);
    r.Text("androidDeviceId", out.androidDeviceId, true);
    r.Text("androidDevice", out.androidDevice);
    r.Text("os", out.os);
    r.Flag("forceLink", out.forceLink);
    return r.Error();
}

json ToJson(const AccountInfo& v) {
    return {{"playerId", v.playerId}, {"username", v.username},
            {"email", v.email},       {"displayName", v.displayName},
            {"created", v.created},   {"linkedIdentities", v.linkedIdentities}};
}
std::optional<BackendError> FromJson(const json& j, AccountInfo& out) {
    Reader r(j);
    r.Text("playerId", out.playerId, true);
    r.Text("username", out.username);
    r.Text("email", out.email);
    r.Text("displayName", out.displayName);
    r.Text("created", out.created);
    // An account answer without this list leaves `out.linkedIdentities` untouched, while an empty
    // list clears it.
    r.TextList("linkedIdentities", out.linkedIdentities);
    return r.Error();
}

json ToJson(const GetPlayerProfileRequest& v) {
    return {{"playerId", v.playerId}};
}
std::optional<BackendError> FromJson(const json& j, GetPlayerProfileRequest& out) {
    Reader r(j);
    r.Text("playerId", out.playerId, true);
    return r.Error();
}

json ToJson(const UpdateDisplayNameRequest& v) {
    return {{"displayName", v.displayName}};
}
std::optional<BackendError> FromJson(const json& j, UpdateDisplayNameRequest& out) {
    Reader r(j);
    // Checked for presence and type only. Rules on length or characters are not part of this
    // layer.
    r.Text("displayName", out.displayName, true);
    return r.Error();
}

json ToJson(const UpdateDisplayNameResult& v) {
    return {{"displayName", v.displayName}};
}
std::optional<BackendError> FromJson(const json& j, UpdateDisplayNameResult& out) {
    Reader r(j);
    r.Text("displayName", out.displayName, true);
    return r.Error();
}

// Data --------------------------------------------------------------------------------------

json ToJson(const UpdateUserDataRequest& v) {
    return {{"data", v.data}};
}
std::optional<BackendError> FromJson(const json& j, UpdateUserDataRequest& out) {
    Reader r(j);
    // The member must be there, but {} is accepted and gives an empty map. Every value has to be a
    // text, so numbers must be sent as texts: "5", not 5.
    r.TextMap("data", out.data, true);
    return r.Error();
}

json ToJson(const UpdateUserDataResult& v) {
    return {{"dataVersion", v.dataVersion}};
}
std::optional<BackendError> FromJson(const json& j, UpdateUserDataResult& out) {
    Reader r(j);
    // Optional, so an answer without a version still reads and leaves the number as it was.
    r.Integer("dataVersion", out.dataVersion);
    return r.Error();
}

json ToJson(const GetUserDataRequest& v) {
    return {{"playerId", v.playerId}, {"keys", v.keys}};
}
std::optional<BackendError> FromJson(const json& j, GetUserDataRequest& out) {
    Reader r(j);
    // Optional here, unlike in GetPlayerProfileRequest. ToJson writes the id even when it is
    // empty, so a reader should treat an empty id like an absent one.
    r.Text("playerId", out.playerId);
    r.TextList("keys", out.keys);
    return r.Error();
}

json ToJson(const GetUserDataResult& v) {
    return {{"data", UserDataToJson(v.data)}, {"dataVersion", v.dataVersion}};
}
std::optional<BackendError> FromJson(const json& j, GetUserDataResult& out) {
    Reader r(j);
    // The records are read by the UserDataRecord overload, so each needs its "value", while
    // "lastUpdated" may be absent.
    r.Map("data", out.data);
    r.Integer("dataVersion", out.dataVersion);
    return r.Error();
}

json ToJson(const GetTitleDataRequest& v) {
    return {{"keys", v.keys}};
}
std::optional<BackendError> FromJson(const json& j, GetTitleDataRequest& out) {
    Reader r(j);
    r.TextList("keys", out.keys);
    return r.Error();
}

json ToJson(const GetTitleDataResult& v) {
    return {{"data", v.data}};
}
std::optional<BackendError> FromJson(const json& j, GetTitleDataResult& out) {
    Reader r(j);
    // Title data is a plain map from text to text, without the record around each value that user
    // data has.
    r.TextMap("data", out.data);
    return r.Error();
}

json ToJson(const ExecuteCloudFunctionRequest& v) {
    json out = {{"functionName", v.functionName},
                {"generatePlayStreamEvent", v.generatePlayStreamEvent}};
    // The argument travels as JSON; a text that is not JSON is caught before sending.
    if (!v.functionParameterJson.empty()) {
        // The last argument turns exceptions off, so a parse failure gives a discarded value
        // instead of throwing. An empty parameter leaves the member out altogether.
        out["functionParameter"] = json::parse(v.functionParameterJson, nullptr, false);
    }
    return out;
}
std::optional<BackendError> FromJson(const json& j, ExecuteCloudFunctionRequest& out) {
    Reader r(j);
    r.Text("functionName", out.functionName, true);
    // An absent parameter reads back as an empty text, matching what ToJson leaves out. An
    // explicit null ends up empty as well. Any other value comes back as compact JSON, which may
    // differ in spacing and key order from the text first given.
    r.Raw("functionParameter", out.functionParameterJson, "");
    r.Flag("generatePlayStreamEvent", out.generatePlayStreamEvent);
    return r.Error();
}

json ToJson(const ExecuteCloudFunctionResult& v) {
    // The stored result is parsed so that it nests in the answer as real JSON instead of
    // travelling as one quoted text.
    return {{"functionName", v.functionName},
            {"functionResult", json::parse(v.functionResultJson, nullptr, false)}};
}
std::optional<BackendError> FromJson(const json& j, ExecuteCloudFunctionResult& out) {
    Reader r(j);
    r.Text("functionName", out.functionName, true);
    // The fallback is the text null, not an empty one, so callers can parse the result even when
    // the function returned nothing.
    r.Raw("functionResult", out.functionResultJson, "null");
    return r.Error();
}

// Currency ----------------------------------------------------------------------------------

json ToJson(const GetUserInventoryResult& v) {
    return {{"virtualCurrency", v.virtualCurrency}};
}
std::optional<BackendError> FromJson(const json& j, GetUserInventoryResult& out) {
    Reader r(j);
    r.IntegerMap("virtualCurrency", out.virtualCurrency);
    return r.Error();
}

json ToJson(const AddUserVirtualCurrencyRequest& v) {
    json out = {{"virtualCurrency", v.virtualCurrency},
                {"amount", v.amount},
                {"reason", std::string(ToString(v.reason))}};
    // Left out when empty, because a "matchResult" that is present must have both its members to
    // pass the reader.
    if (!v.matchResult.Empty())
        out["matchResult"] = {{"payload", v.matchResult.payload}, {"signature", v.matchResult.signature}};
    return out;
}
std::optional<BackendError> FromJson(const json& j, AddUserVirtualCurrencyRequest& out) {
    Reader r(j);
    r.Text("virtualCurrency", out.virtualCurrency, true);
    r.Integer("amount", out.amount, true);
    // Read as text first, because the Reader has no read for enums; it is turned into a
    // CurrencyAddReason at the end.
    std::string reason;
    r.Text("reason", reason, true);
    // The search below needs `j` to be an object, and an earlier problem should be the one
    // reported.
    if (auto error = r.Error()) return error;
    if (const auto result = j.find("matchResult"); result != j.end()) {
        Reader m(*result, "matchResult.");
        // The payload and the signature belong together: once "matchResult" is present, one
        // without the other is a problem.
        m.Text("payload", out.matchResult.payload, true);
        m.Text("signature", out.matchResult.signature, true);
        if (auto error = m.Error()) return error;
    }
    // Exact match only, so "refund" is refused. This comes after the match result, so when both
    // are wrong, the match result is the one reported.
    if (reason == "Refund") {
        out.reason = CurrencyAddReason::Refund;
    } else if (reason == "MatchReward") {
        out.reason = CurrencyAddReason::MatchReward;
    } else {
        return MakeFieldError(BackendErrorCode::InvalidRequest,
                              "\"reason\" must be \"Refund\" or \"MatchReward\"", "reason",
                              "\"Refund\" or \"MatchReward\"");
    }
    return std::nullopt;
}

json ToJson(const SubtractUserVirtualCurrencyRequest& v) {
    return {{"virtualCurrency", v.virtualCurrency}, {"amount", v.amount}};
}
std::optional<BackendError> FromJson(const json& j, SubtractUserVirtualCurrencyRequest& out) {
    Reader r(j);
    r.Text("virtualCurrency", out.virtualCurrency, true);
    r.Integer("amount", out.amount, true);
    return r.Error();
}

json ToJson(const ModifyUserVirtualCurrencyResult& v) {
    return {{"playerId", v.playerId},
            {"virtualCurrency", v.virtualCurrency},
            {"balanceChange", v.balanceChange},
            {"balance", v.balance}};
}
std::optional<BackendError> FromJson(const json& j, ModifyUserVirtualCurrencyResult& out) {
    Reader r(j);
    r.Text("playerId", out.playerId);
    r.Text("virtualCurrency", out.virtualCurrency, true);
    r.Integer("balanceChange", out.balanceChange);
    // The new balance and the currency are what an answer must have; the player id and the change
    // are optional.
    r.Integer("balance", out.balance, true);
    return r.Error();
}

// Friends, statistics, segments, push -------------------------------------------------------

json ToJson(const AddFriendRequest& v) {
    json out = json::object();
    // Only the filled ways of naming the friend are sent. With none filled the request is {}.
    if (!v.friendPlayerId.empty()) out["friendPlayerId"] = v.friendPlayerId;
    if (!v.friendUsername.empty()) out["friendUsername"] = v.friendUsername;
    if (!v.friendEmail.empty()) out["friendEmail"] = v.friendEmail;
    if (!v.friendTitleDisplayName.empty()) out["friendTitleDisplayName"] = v.friendTitleDisplayName;
    return out;
}
std::optional<BackendError> FromJson(const json& j, AddFriendRequest& out) {
    // No member is required, so {} reads without a problem and leaves all four texts as they were.
    // The caller has to look at which of them is filled.
    Reader r(j);
    r.Text("friendPlayerId", out.friendPlayerId);
    r.Text("friendUsername", out.friendUsername);
    r.Text("friendEmail", out.friendEmail);
    r.Text("friendTitleDisplayName", out.friendTitleDisplayName);
    return r.Error();
}

json ToJson(const AddFriendResult& v) {
    return {{"created", v.created}};
}
std::optional<BackendError> FromJson(const json& j, AddFriendResult& out) {
    Reader r(j);
    r.Flag("created", out.created);
    return r.Error();
}

json ToJson(const GetFriendsListRequest& v) {
    return {{"includeFacebookFriends", v.includeFacebookFriends},
            {"includeSteamFriends", v.includeSteamFriends}};
}
std::optional<BackendError> FromJson(const json& j, GetFriendsListRequest& out) {
    Reader r(j);
    r.Flag("includeFacebookFriends", out.includeFacebookFriends);
    r.Flag("includeSteamFriends", out.includeSteamFriends);
    return r.Error();
}

namespace {
json ToJson(const FriendInfo& v) {
    return {{"friendPlayerId", v.friendPlayerId},
            {"titleDisplayName", v.titleDisplayName},
            {"username", v.username}};
}
}  // namespace
// Declared near the top for the Reader's List, which reads each friend through it.
std::optional<BackendError> FromJson(const json& j, FriendInfo& out) {
    Reader r(j);
    r.Text("friendPlayerId", out.friendPlayerId, true);
    r.Text("titleDisplayName", out.titleDisplayName);
    r.Text("username", out.username);
    return r.Error();
}

json ToJson(const GetFriendsListResult& v) {
    // Begins as an array so that a player without friends gets "friends": [] and not null, which
    // would leave the receiver's old list in place instead of clearing it. The other list results
    // do the same.
    json list = json::array();
    for (const auto& f : v.friends) list.push_back(ToJson(f));
    return {{"friends", list}};
}
std::optional<BackendError> FromJson(const json& j, GetFriendsListResult& out) {
    Reader r(j);
    r.List("friends", out.friends);
    return r.Error();
}

json ToJson(const GetLeaderboardRequest& v) {
    return {{"statisticName", v.statisticName},
            {"startPosition", v.startPosition},
            {"maxResultsCount", v.maxResultsCount}};
}
// The start and the count are optional and keep the defaults in `out`. Their values are checked
// only against the range of the field's type.
std::optional<BackendError> FromJson(const json& j, GetLeaderboardRequest& out) {
    Reader r(j);
    r.Text("statisticName", out.statisticName, true);
    r.Integer("startPosition", out.startPosition);
    r.Integer("maxResultsCount", out.maxResultsCount);
    return r.Error();
}

json ToJson(const GetLeaderboardAroundPlayerRequest& v) {
    return {{"statisticName", v.statisticName}, {"maxResultsCount", v.maxResultsCount}};
}
std::optional<BackendError> FromJson(const json& j, GetLeaderboardAroundPlayerRequest& out) {
    Reader r(j);
    r.Text("statisticName", out.statisticName, true);
    r.Integer("maxResultsCount", out.maxResultsCount);
    return r.Error();
}

namespace {
json ToJson(const LeaderboardEntry& v) {
    return {{"playerId", v.playerId},
            {"displayName", v.displayName},
            {"position", v.position},
            {"statValue", v.statValue}};
}
}  // namespace
std::optional<BackendError> FromJson(const json& j, LeaderboardEntry& out) {
    Reader r(j);
    r.Text("playerId", out.playerId, true);
    r.Text("displayName", out.displayName);
    // Position and value are required so that an incomplete entry fails the answer instead of
    // showing up with a default rank or score.
    r.Integer("position", out.position, true);
    r.Integer("statValue", out.statValue, true);
    return r.Error();
}

json ToJson(const GetLeaderboardResult& v) {
    json list = json::array();
    for (const auto& e : v.leaderboard) list.push_back(ToJson(e));
    return {{"leaderboard", list}};
}
std::optional<BackendError> FromJson(const json& j, GetLeaderboardResult& out) {
    Reader r(j);
    // One bad entry fails the whole answer; `out` then holds the entries read before it.
    r.List("leaderboard", out.leaderboard);
    return r.Error();
}

namespace {
json ToJson(const StatisticValue& v) {
    return {{"statisticName", v.statisticName}, {"value", v.value}};
}
json ToJson(const SegmentInfo& v) {
    return {{"id", v.id}, {"name", v.name}};
}
}  // namespace
std::optional<BackendError> FromJson(const json& j, StatisticValue& out) {
    Reader r(j);
    r.Text("statisticName", out.statisticName, true);
    // Required for the same reason as in a leaderboard entry: a statistic without a value must not
    // pass as a default number.
    r.Integer("value", out.value, true);
    return r.Error();
}
std::optional<BackendError> FromJson(const json& j, SegmentInfo& out) {
    Reader r(j);
    // The id has to be there, as requests name a segment by "segmentId"; the name is optional.
    r.Text("id", out.id, true);
    r.Text("name", out.name);
    return r.Error();
}

json ToJson(const GetPlayerStatisticsResult& v) {
    json list = json::array();
    for (const auto& s : v.statistics) list.push_back(ToJson(s));
    return {{"statistics", list}};
}
std::optional<BackendError> FromJson(const json& j, GetPlayerStatisticsResult& out) {
    Reader r(j);
    r.List("statistics", out.statistics);
    return r.Error();
}

json ToJson(const GetPlayerSegmentsResult& v) {
    json list = json::array();
    for (const auto& s : v.segments) list.push_back(ToJson(s));
    return {{"segments", list}};
}
std::optional<BackendError> FromJson(const json& j, GetPlayerSegmentsResult& out) {
    Reader r(j);
    r.List("segments", out.segments);
    return r.Error();
}

json ToJson(const GetPlayersInSegmentRequest& v) {
    return {{"segmentId", v.segmentId},
            {"maxBatchSize", v.maxBatchSize},
            {"continuationToken", v.continuationToken}};
}
std::optional<BackendError> FromJson(const json& j, GetPlayersInSegmentRequest& out) {
    Reader r(j);
    r.Text("segmentId", out.segmentId, true);
    // Both this and the token are optional, so a request with just the segment id is complete.
    r.Integer("maxBatchSize", out.maxBatchSize);
    r.Text("continuationToken", out.continuationToken);
    return r.Error();
}

json ToJson(const GetPlayersInSegmentResult& v) {
    json list = json::array();
    for (const auto& p : v.profiles) list.push_back(ToJson(p));
    // The count is a field of its own, not the length of `list`, and the reader doesn't compare
    // the two. Callers should not use it as the number of profiles in this answer.
    return {{"profilesInSegment", v.profilesInSegment},
            {"profiles", list},
            {"continuationToken", v.continuationToken}};
}
std::optional<BackendError> FromJson(const json& j, GetPlayersInSegmentResult& out) {
    Reader r(j);
    r.Integer("profilesInSegment", out.profilesInSegment);
    r.List("profiles", out.profiles);
    r.Text("continuationToken", out.continuationToken);
    return r.Error();
}

json ToJson(const RegisterForPushRequest& v) {
    return {{"deviceToken", v.deviceToken},
            {"sendPushNotificationConfirmation", v.sendPushNotificationConfirmation},
            {"confirmationMessage", v.confirmationMessage}};
}
std::optional<BackendError> FromJson(const json& j, RegisterForPushRequest& out) {
    Reader r(j);
    // Not required, so a request without a token reads without a problem and keeps what `out`
    // holds.
    r.Text("deviceToken", out.deviceToken);
    r.Flag("sendPushNotificationConfirmation", out.sendPushNotificationConfirmation);
    r.Text("confirmationMessage", out.confirmationMessage);
    return r.Error();
}

// Answers -----------------------------------------------------------------------------------

std::string SuccessBody(const json& data) {
    // Plain dump() throws on a text with bad UTF-8, so `data` must hold valid UTF-8. Code and
    // status are fixed, which means this is for successful answers only.
    return json{{"code", 200}, {"status", "OK"}, {"data", data}}.dump();
}

// A `status` of 0 means "take it from the code": TooManyAttempts then gives 429 and
// "TooManyRequests". Any other value is used as given.
std::string ErrorBody(const BackendError& error, int status) {
    if (status == 0) status = HttpStatusFor(error.code);
    json details = json::object();
    for (const auto& [field, problems] : error.errorDetails) details[field] = problems;
    // The name is what ReadAnswer uses to find the code again; the numeric "errorCode" is there
    // for other readers of the body. An empty errorName falls back to the code's own name, so
    // "error" gets a text in either case.
    return json{
        {"code", status},
        {"status", StatusText(status)},
        {"error", error.errorName.empty() ? std::string(ToString(error.code)) : error.errorName},
        {"errorCode", static_cast<int>(error.code)},
        {"errorMessage", error.errorMessage},
        {"errorDetails", details}}  // Replace bad UTF-8 from echoed input instead of throwing.
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

// Builds a text of several lines, such as "v1/AddFriend: NotAuthenticated (HTTP 401)", then the
// message, then one line per field with its problems. An error without a path starts with
// "backend".
std::string ErrorReport(const BackendError& error) {
    std::string report =
        (error.apiPath.empty() ? std::string("backend") : error.apiPath) + ": " +
        (error.errorName.empty() ? std::string(ToString(error.code)) : error.errorName);
    // 0 means no HTTP status is known, so that part is left out.
    if (error.httpStatus) report += " (HTTP " + std::to_string(error.httpStatus) + ")";
    report += "\n" + error.errorMessage;
    for (const auto& [field, problems] : error.errorDetails) {
        report += "\n" + field + ":";
        for (const auto& problem : problems) report += " " + problem;
    }
    return report;
}

// Sorts an answer in a fixed order: not a JSON object, then an "error" member, then a wrong status
// or no data. Whatever passes all three is a success.
Result<json> ReadAnswer(Route route, int httpStatus, const std::string& body) {
    // Every failure leaves through here. The path and status have to be set before ErrorReport
    // runs, because the report is built from them.
    const auto fail = [&](BackendError error) -> Result<json> {
        error.apiPath = RoutePath(route);
        error.httpStatus = httpStatus;
        error.report = ErrorReport(error);
        return error;
    };
    // With exceptions off, broken JSON gives a discarded value, which is not an object. It
    // therefore takes the same branch as valid JSON of the wrong kind, such as a bare list.
    const json answer = json::parse(body, nullptr, false);
    if (!answer.is_object()) {
        // A 5xx without a JSON object, for example a 502 with an HTML page, counts as a connection
        // problem. The same body with 200 or 404 counts as an internal error.
        if (httpStatus >= 500) {
            return fail(MakeError(BackendErrorCode::ConnectionError,
                                  "The service answered HTTP " + std::to_string(httpStatus)));
        }
        return fail(MakeError(BackendErrorCode::InternalError, "The service's answer is not JSON"));
    }
    // Tested before the status, so a body with "error" is a failure even when it came with HTTP
    // 200.
    if (const auto error = answer.find("error"); error != answer.end()) {
        BackendError out;
        out.errorName = error->is_string() ? error->get<std::string>() : "Unknown";
        // The code comes from the name alone; the number in the body is not looked at.
        out.code = platform::BackendErrorCodeFromString(out.errorName);
        if (const auto message = answer.find("errorMessage");
            message != answer.end() && message->is_string()) {
            out.errorMessage = message->get<std::string>();
        }
        if (const auto details = answer.find("errorDetails");
            details != answer.end() && details->is_object()) {
            for (const auto& [field, problems] : details->items()) {
                // Details are read leniently, unlike in the Reader: entries of the wrong shape are
                // skipped so that they can't hide the actual error. A field without any text
                // problem gets no entry.
                if (!problems.is_array()) continue;
                for (const auto& problem : problems) {
                    if (problem.is_string())
                        out.errorDetails[field].push_back(problem.get<std::string>());
                }
            }
        }
        return fail(std::move(out));
    }
    const auto data = answer.find("data");
    // Only 200 counts as success, so a 204 fails even if it has data. The test is for presence
    // alone: "data": null gets through, and a FromJson then refuses it as not being an object.
    if (httpStatus != 200 || data == answer.end()) {
        return fail(MakeError(BackendErrorCode::InternalError, "The service's answer has no data"));
    }
    // Copied out of `answer`, which ends with this call.
    return *data;
}

}  // namespace vantrel::backend::protocol
