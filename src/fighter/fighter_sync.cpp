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

constexpr std::size_t kHeaderValues = 6;
constexpr std::size_t kMaxSnapshots = 32;
constexpr int kBitsPerMask = 32;

bool Finite(float v) { return std::isfinite(v); }
bool Finite(const NetVec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

template <class T>
const T* As(const NetArgs& s, std::size_t i) {
    return i < s.size() ? std::get_if<T>(&s[i]) : nullptr;
}

using Layout = FighterSync::ParameterLayout;

Layout LayoutOf(const AnimatorComponent* anim) {
    Layout l;
    if (!anim) return l;
    l.samples = anim->ExportParameters();
    for (auto& s : l.samples) {
        if (std::holds_alternative<bool>(s.value)) ++l.bools;
        else if (std::holds_alternative<std::int32_t>(s.value)) ++l.ints;
        else ++l.floats;
    }
    return l;
}
}  // namespace

std::size_t FighterSync::ParameterLayout::masks() const { return (bools + kBitsPerMask - 1) / kBitsPerMask; }

void FighterSync::Awake() {
    anim_ = gameObject().GetComponent<AnimatorComponent>();
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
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
    if (mine != owner_) snapshots_.clear();
    owner_ = mine;
}

void FighterSync::Write(NetArgs& state) const {
    Vec3 p = transform().position();
    Quat q = transform().rotation();
    state.emplace_back(std::in_place_type<NetVec3>, NetVec3{p.x, p.y, p.z});
    state.emplace_back(std::in_place_type<NetVec3>, NetVec3{q.x, q.y, q.z});
    state.emplace_back(std::in_place_type<float>, q.w);
    state.emplace_back(std::in_place_type<float>, static_cast<float>(world().time().unscaledTime));
    state.emplace_back(std::in_place_type<float>, anim_ ? anim_->speed() : 1.0f);
    Layout l = LayoutOf(anim_);
    state.emplace_back(std::in_place_type<std::int32_t>, static_cast<std::int32_t>(l.samples.size()));
    std::vector<std::uint32_t> masks(l.masks(), 0);
    std::size_t bit = 0;
    for (auto& s : l.samples)
        if (auto* b = std::get_if<bool>(&s.value)) {
            if (*b) masks[bit / kBitsPerMask] |= 1u << (bit % kBitsPerMask);
            ++bit;
        }
    for (std::uint32_t m : masks) state.emplace_back(std::in_place_type<std::int32_t>, static_cast<std::int32_t>(m));
    for (auto& s : l.samples)
        if (auto* i = std::get_if<std::int32_t>(&s.value)) state.emplace_back(std::in_place_type<std::int32_t>, *i);
    for (auto& s : l.samples)
        if (auto* f = std::get_if<float>(&s.value)) state.emplace_back(std::in_place_type<float>, *f);
}

bool FighterSync::Reject(const char* why) {
    if (rejectedStates++ == 0)
        world().log().Warning("net", "state of fighter '" + gameObject().name() + "' ignored: " + why);
    return false;
}

bool FighterSync::Read(const NetArgs& state, std::size_t& index) {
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
    if (q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0) return Reject("a zero rotation");
    const void* controller = anim_ ? anim_->controller() : nullptr;
    if (!readLayoutMade_ || controller != readLayoutOf_) {
        readLayout_ = LayoutOf(anim_);
        readLayoutOf_ = controller;
        readLayoutMade_ = true;
    }
    Layout& l = readLayout_;
    if (*count < 0 || static_cast<std::size_t>(*count) != l.samples.size())
        return Reject("animator parameter count does not match");
    std::size_t first = i + kHeaderValues;
    if (state.size() < first + l.values()) return Reject("too few animator values");
    for (std::size_t k = 0; k < l.masks(); ++k)
        if (!As<std::int32_t>(state, first + k)) return Reject("animator bool mask of wrong type");
    for (std::size_t k = 0; k < l.ints; ++k)
        if (!As<std::int32_t>(state, first + l.masks() + k)) return Reject("animator int of wrong type");
    for (std::size_t k = 0; k < l.floats; ++k) {
        const float* f = As<float>(state, first + l.masks() + l.ints + k);
        if (!f || !Finite(*f)) return Reject("animator float of wrong type or not finite");
    }

    if (owner_) {
        // A comeback: the own fighter stands where the stand-in left it; the owner drives the
        // animator again from here.
        index = first + l.values();
        ++appliedStates;
        Vec3 at{pos->x, pos->y, pos->z};
        if (auto* controller = gameObject().GetComponent<PlayerController>()) controller->PlaceAt(at);
        else transform().SetPosition(at);
        transform().SetRotation(q.Normalized());
        return true;
    }
    // Everything fits: apply.
    std::size_t bit = 0, nextInt = first + l.masks(), nextFloat = nextInt + l.ints;
    for (auto& s : l.samples) {
        if (std::holds_alternative<bool>(s.value)) {
            auto mask = static_cast<std::uint32_t>(*As<std::int32_t>(state, first + bit / kBitsPerMask));
            s.value = ((mask >> (bit % kBitsPerMask)) & 1u) != 0;
            ++bit;
        } else if (std::holds_alternative<std::int32_t>(s.value)) {
            s.value = *As<std::int32_t>(state, nextInt++);
        } else {
            s.value = *As<float>(state, nextFloat++);
        }
    }
    index = first + l.values();
    ++appliedStates;
    if (anim_) {
        anim_->ImportParameters(l.samples);
        anim_->SetSpeed(*speed);
    }
    double at = *clock;
    // Unreliable but sequenced: an older state would only be a duplicate.
    if (!snapshots_.empty() && at <= snapshots_.back().at) return true;
    snapshots_.push_back({at, {pos->x, pos->y, pos->z}, q.Normalized()});
    if (snapshots_.size() > kMaxSnapshots) snapshots_.pop_front();
    lastArrival_ = world().time().unscaledTime;
    return true;
}

void FighterSync::Update() {
    if (owner_ || snapshots_.empty()) return;
    // The owner's clock now, as far as this copy can tell, and the moment shown.
    double ownerNow = snapshots_.back().at + (world().time().unscaledTime - lastArrival_);
    double shown = ownerNow - interpolationDelay;
    while (snapshots_.size() > 2 && snapshots_[1].at <= shown) snapshots_.pop_front();
    const Snapshot& a = snapshots_.front();
    Vec3 p = a.position;
    Quat r = a.rotation;
    if (snapshots_.size() >= 2 && shown > a.at) {
        const Snapshot& b = snapshots_[1];
        float t = static_cast<float>(mathf::Clamp01(static_cast<float>((shown - a.at) / (b.at - a.at))));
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
