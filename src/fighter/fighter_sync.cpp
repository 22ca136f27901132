/*
 * Flattens the fighter's pose and animator parameters into a list of values on the owner's side
 * and unpacks them on the copies. Awake registers Write and Read as a pair with the network
 * identity. Read checks a whole state before it changes anything, then sets the animator at once
 * and queues the pose as a snapshot, which Update plays back a little late so that it can blend
 * between two. Both ends walk the same parameter layout, so the order of values in Write and Read
 * must change together.
 */
#include "fighter/fighter_sync.h"

#include <cmath>
#include <variant>
#include <vector>

#include "engine/animator_component.h"
#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/world.h"
#include "fighter/player_controller.h"

namespace vantrel::game {

namespace {
using platform::NetArgs;
using platform::NetValue;
using platform::NetVec3;

// Position, rotation xyz, w, clock, speed and count: the parameter values start this many entries
// after the state's first.
constexpr std::size_t kHeaderValues = 6;
constexpr std::size_t kMaxSnapshots = 32;
constexpr int kBitsPerMask = 32;

bool Finite(float v) { return std::isfinite(v); }
bool Finite(const NetVec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// Null both past the end and for another type, so one check covers both; an int is not taken for a
// float.
template <class T>
const T* As(const NetArgs& s, std::size_t i) {
    return i < s.size() ? std::get_if<T>(&s[i]) : nullptr;
}

using Layout = FighterSync::ParameterLayout;

Layout LayoutOf(const AnimatorComponent* anim) {
    Layout l;
    const animation::AnimatorController* c = anim && anim->runtime() ? anim->controller() : nullptr;
    if (!c) return l;
    for (int i = 0; i < c->ParameterCount(); ++i) switch (c->ParameterAt(i).type) {
            case animation::ParameterType::Bool:
                l.bools.push_back(i);
                break;
            case animation::ParameterType::Int:
                l.ints.push_back(i);
                break;
            case animation::ParameterType::Float:
                l.floats.push_back(i);
                break;
            // Triggers are left out of the lists, and so out of the count that Read compares.
            case animation::ParameterType::Trigger:
                break;
        }
    return l;
}
}  // namespace

// Rounds up: 33 bools give (33 + 31) / 32 = 2 masks, and no bools give none.
std::size_t FighterSync::ParameterLayout::masks() const { return (bools.size() + kBitsPerMask - 1) / kBitsPerMask; }

// The result refers to the cache, so a later call that finds another controller overwrites it.
const FighterSync::ParameterLayout& FighterSync::CurrentLayout() const {
    const void* controller = anim_ ? anim_->controller() : nullptr;
    if (!layoutMade_ || controller != layoutOf_) {
        layout_ = LayoutOf(anim_);
        layoutOf_ = controller;
        layoutMade_ = true;
    }
    return layout_;
}

void FighterSync::Awake() {
    anim_ = gameObject().GetComponent<AnimatorComponent>();
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
    // Without an identity there is no stream; owner_ stays true and Update leaves the pose alone.
    if (!id) return;
    owner_ = id->isMine();
    id->AddSyncHook({[this](NetArgs& s) { Write(s); },
                     [this](const NetArgs& s, std::size_t& i) { return Read(s, i); }});
}

void FighterSync::Start() {
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
    owner_ = !id || id->isMine();
}

void FighterSync::RefreshControl() {
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
    bool mine = !id || id->isMine();
    // The old snapshots carry the former owner's clock; if they were kept, Read could drop the new
    // owner's states as older.
    if (mine != owner_) snapshots_.clear();
    owner_ = mine;
}

void FighterSync::Write(NetArgs& state) const {
    Vec3 p = transform().position();
    Quat q = transform().rotation();
    state.emplace_back(std::in_place_type<NetVec3>, NetVec3{p.x, p.y, p.z});
    state.emplace_back(std::in_place_type<NetVec3>, NetVec3{q.x, q.y, q.z});
    state.emplace_back(std::in_place_type<float>, q.w);
    // Unscaled here and in the arrival times, so that a changed time scale does not stretch the
    // playback.
    state.emplace_back(std::in_place_type<float>, static_cast<float>(world().time().unscaledTime));
    state.emplace_back(std::in_place_type<float>, anim_ ? anim_->speed() : 1.0f);
    const Layout& l = CurrentLayout();
    // Counts parameters, not entries: 3 bools, 1 int and 2 floats are 6 parameters but take 4
    // entries, as the bools share a mask.
    state.emplace_back(std::in_place_type<std::int32_t>, static_cast<std::int32_t>(l.count()));
    const animation::Animator* a = anim_ ? anim_->runtime() : nullptr;
    for (std::size_t m = 0; m < l.masks(); ++m) {
        std::uint32_t mask = 0;
        // The bool at list position 33 falls to mask 1, where it is bit 33 % 32 = 1; Read undoes
        // the same sum.
        for (std::size_t bit = m * kBitsPerMask; bit < l.bools.size() && bit < (m + 1) * kBitsPerMask; ++bit)
            if (a->BoolAt(l.bools[bit])) mask |= 1u << (bit % kBitsPerMask);
        state.emplace_back(std::in_place_type<std::int32_t>, static_cast<std::int32_t>(mask));
    }
    for (int k : l.ints) state.emplace_back(std::in_place_type<std::int32_t>, a->IntAt(k));
    for (int k : l.floats) state.emplace_back(std::in_place_type<float>, a->FloatAt(k));
}

// Returns false in every case, so that Read can refuse with a single return; later refusals are
// counted but not logged.
bool FighterSync::Reject(const char* why) {
    if (rejectedStates++ == 0)
        world().log().Warning("net", "state of fighter '" + gameObject().name() + "' ignored: " + why);
    return false;
}

bool FighterSync::Read(const NetArgs& state, std::size_t& index) {
    // Works on a copy: on refusal the caller's index stays where it was.
    std::size_t i = index;
    const NetVec3* pos = As<NetVec3>(state, i);
    const NetVec3* rot = As<NetVec3>(state, i + 1);
    const float* rotW = As<float>(state, i + 2);
    const float* clock = As<float>(state, i + 3);
    const float* speed = As<float>(state, i + 4);
    const std::int32_t* count = As<std::int32_t>(state, i + 5);
    if (!pos || !rot || !rotW || !clock || !speed || !count) return Reject("header of wrong length or types");
    if (!Finite(*pos) || !Finite(*rot) || !Finite(*rotW) || !Finite(*clock) || !Finite(*speed))
        return Reject("a number that is not finite");
    Quat q{rot->x, rot->y, rot->z, *rotW};
    // A quaternion of length zero has no direction and could not be normalised below.
    if (q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0) return Reject("a zero rotation");
    const Layout& l = CurrentLayout();
    if (*count < 0 || static_cast<std::size_t>(*count) != l.count())
        return Reject("animator parameter count does not match");
    std::size_t first = i + kHeaderValues;
    // Checks only for too few, since values of later hooks may follow. With 40 bools, 1 int, 2
    // floats and index 0, first is 6 and 2 + 1 + 2 entries are needed, so at least 11 in all.
    if (state.size() < first + l.values()) return Reject("too few animator values");
    for (std::size_t k = 0; k < l.masks(); ++k)
        if (!As<std::int32_t>(state, first + k)) return Reject("animator bool mask of wrong type");
    for (std::size_t k = 0; k < l.ints.size(); ++k)
        if (!As<std::int32_t>(state, first + l.masks() + k)) return Reject("animator int of wrong type");
    for (std::size_t k = 0; k < l.floats.size(); ++k) {
        const float* f = As<float>(state, first + l.masks() + l.ints.size() + k);
        if (!f || !Finite(*f)) return Reject("animator float of wrong type or not finite");
    }

    if (owner_) {
        // A comeback: the own fighter stands where the stand-in left it; the owner drives the
        // animator again from here.
        index = first + l.values();
        ++appliedStates;
        Vec3 at{pos->x, pos->y, pos->z};
        // PlaceAt also moves the last tracked position, so the jump does not count as distance
        // walked.
        if (auto* controller = gameObject().GetComponent<PlayerController>()) controller->PlaceAt(at);
        else transform().SetPosition(at);
        transform().SetRotation(q.Normalized());
        return true;
    }
    // Everything fits: apply.
    index = first + l.values();
    ++appliedStates;
    if (animation::Animator* a = anim_ ? anim_->runtime() : nullptr) {
        for (std::size_t m = 0; m < l.masks(); ++m) {
            auto mask = static_cast<std::uint32_t>(*As<std::int32_t>(state, first + m));
            for (std::size_t bit = m * kBitsPerMask; bit < l.bools.size() && bit < (m + 1) * kBitsPerMask; ++bit)
                a->SetBoolAt(l.bools[bit], ((mask >> (bit % kBitsPerMask)) & 1u) != 0);
        }
        std::size_t next = first + l.masks();
        for (int p : l.ints) a->SetIntAt(p, *As<std::int32_t>(state, next++));
        for (int p : l.floats) a->SetFloatAt(p, *As<float>(state, next++));
    }
    if (anim_) anim_->SetSpeed(*speed);
    double at = *clock;
    // Unreliable but sequenced: an older state would only be a duplicate.
    if (!snapshots_.empty() && at <= snapshots_.back().at) return true;
    snapshots_.push_back({at, {pos->x, pos->y, pos->z}, q.Normalized()});
    if (snapshots_.size() > kMaxSnapshots) snapshots_.pop_front();
    // Set only together with a new snapshot, as Update adds the time since then to that snapshot's
    // clock.
    lastArrival_ = world().time().unscaledTime;
    return true;
}

void FighterSync::Update() {
    if (owner_ || snapshots_.empty()) return;
    // The owner's clock now, as far as this copy can tell, and the moment shown.
    double ownerNow = snapshots_.back().at + (world().time().unscaledTime - lastArrival_);
    // With the newest state at 10.00 s, arrived 0.03 s ago, the owner's clock is taken as 10.03
    // and the moment shown is 9.93.
    double shown = ownerNow - interpolationDelay;
    while (snapshots_.size() > 2 && snapshots_[1].at <= shown) snapshots_.pop_front();
    // The loop keeps at least two of them, so a stalled stream still has a pair. For 9.93 and
    // snapshots at 9.90, 9.95 and 10.00 the front stays 9.90.
    const Snapshot& a = snapshots_.front();
    Vec3 p = a.position;
    Quat r = a.rotation;
    if (snapshots_.size() >= 2 && shown > a.at) {
        const Snapshot& b = snapshots_[1];
        // Read queues only strictly later clocks, so the divisor is above zero. From 9.90 to 9.95,
        // 9.93 gives t = 0.6; past the newest state the clamp holds its pose instead of running
        // on.
        float t = static_cast<float>(mathf::Clamp01(static_cast<float>((shown - a.at) / (b.at - a.at))));
        // Blending a teleport would slide the fighter across the arena, so the later pose is taken
        // whole.
        if (Distance(a.position, b.position) > snapDistance) {
            p = b.position;
            r = b.rotation;
        } else {
            p = Lerp(a.position, b.position, t);
            r = Slerp(a.rotation, b.rotation, t);
        }
    } else if (snapshots_.size() == 1 || shown <= a.at) {
        p = a.position;
        r = a.rotation;
    }
    transform().SetPosition(p);
    transform().SetRotation(r);
}

}  // namespace vantrel::game
