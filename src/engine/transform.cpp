#include "engine/transform.h"

#include <algorithm>
#include <cstring>

#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel {

namespace {
// The same bits: a setter given exactly what it holds changes nothing, and says so to nobody
// (those who cache world poses would only read the same values again).
template <class T>
bool Same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
}  // namespace

void Transform::SetLocalPosition(Vec3 p) {
    if (Same(p, localPosition_)) return;
    localPosition_ = p;
    ++version_;
    owner_->world().MarkPoseChanged();
}

void Transform::SetLocalRotation(Quat q) {
    q = q.Normalized();
    if (Same(q, localRotation_)) return;
    localRotation_ = q;
    ++version_;
    owner_->world().MarkPoseChanged();
}

void Transform::SetLocalScale(Vec3 s) {
    if (Same(s, localScale_)) return;
    localScale_ = s;
    ++version_;
    owner_->world().MarkPoseChanged();
}

Vec3 Transform::position() const {
    if (!parent_) return localPosition_;
    return parent_->TransformPoint(localPosition_);
}

Quat Transform::rotation() const {
    if (!parent_) return localRotation_;
    return (parent_->rotation() * localRotation_).Normalized();
}

void Transform::SetPosition(Vec3 p) {
    SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(Quat q) {
    SetLocalRotation(parent_ ? parent_->rotation().Conjugate() * q : q);
}

void Transform::LookAt(Vec3 point, Vec3 up) {
    Vec3 dir = point - position();
    if (dir.SqrLength() < 1e-12f) return;
    SetRotation(Quat::LookRotation(dir, up));
}

Vec3 Transform::TransformPoint(Vec3 local) const {
    Vec3 p = localPosition_ + localRotation_ * Scale(local, localScale_);
    return parent_ ? parent_->TransformPoint(p) : p;
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    Vec3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
    Vec3 v = localRotation_.Conjugate() * (p - localPosition_);
    auto safe = [](float s) { return std::fabs(s) < 1e-9f ? 1.0f : s; };
    return {v.x / safe(localScale_.x), v.y / safe(localScale_.y), v.z / safe(localScale_.z)};
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_ || parent == this) return;
    // An object cannot go under its own child: the hierarchy would become a loop.
    for (const Transform* t = parent; t; t = t->parent_)
        if (t == this) {
            owner_->world().log().Error("engine",
                "\"" + owner_->name() + "\" cannot be put under \"" + parent->owner_->name() +
                    "\", which hangs below it; the parent stays as it was");
            return;
        }
    const bool wasActive = owner_->activeInHierarchy();
    Vec3 wp = position();
    Quat wr = rotation();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    owner_->world().MarkStructureChanged();
    owner_->world().NoteSubtreeChanged(*owner_);
    owner_->world().MarkPoseChanged();
    if (worldPositionStays) {
        SetPosition(wp);
        SetRotation(wr);
    }
    ++version_;
    // Under an active parent an object made inactive wakes and is enabled; under an inactive one it
    // is disabled, as if the parent's flag had changed.
    owner_->world().SetActiveInternal(*owner_, wasActive);
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

Transform* Transform::Find(std::string_view name) const {
    for (Transform* c : children_)
        if (c->gameObject().name() == name) return c;
    return nullptr;
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

}  // namespace vantrel
