#pragma once
// Position, rotation and scale of a game object, relative to its parent. World values are
// computed through the parent chain on each read; the hierarchy in this game is shallow.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace vantrel {

class GameObject;

class Transform {
public:
    explicit Transform(GameObject& owner) : owner_(&owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return *owner_; }

    Vec3 localPosition() const { return localPosition_; }
    Quat localRotation() const { return localRotation_; }
    Vec3 localScale() const { return localScale_; }
    void SetLocalPosition(Vec3 p);
    void SetLocalRotation(Quat q);
    void SetLocalScale(Vec3 s);
    void SetLocalEulerAngles(Vec3 degrees) { SetLocalRotation(Quat::Euler(degrees)); }
    Vec3 localEulerAngles() const { return localRotation_.EulerAngles(); }

    Vec3 position() const;
    Quat rotation() const;
    void SetPosition(Vec3 p);
    void SetRotation(Quat q);
    Vec3 eulerAngles() const { return rotation().EulerAngles(); }
    void SetEulerAngles(Vec3 degrees) { SetRotation(Quat::Euler(degrees)); }
    Vec3 forward() const { return rotation() * Vec3::Forward(); }
    Vec3 right() const { return rotation() * Vec3::Right(); }
    Vec3 up() const { return rotation() * Vec3::Up(); }

    /// Turns the forward axis towards `point` (world space).
    void LookAt(Vec3 point, Vec3 up = Vec3::Up());
    void Translate(Vec3 worldDelta) { SetPosition(position() + worldDelta); }
    /// Applies an extra rotation in local space (Euler degrees).
    void Rotate(Vec3 eulerDegrees) { SetLocalRotation(localRotation_ * Quat::Euler(eulerDegrees)); }

    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;

    Transform* parent() const { return parent_; }
    /// Re-parents; with `worldPositionStays` the world pose is kept, else the local one.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;
    const std::vector<Transform*>& children() const { return children_; }
    /// Direct child by object name, or nullptr.
    Transform* Find(std::string_view name) const;
    Transform* root();

    /// Counts every change of the local pose (position, rotation, scale, parent); lets physics
    /// bodies notice teleports.
    unsigned version() const { return version_; }
    /// The sum of the versions up the parent chain: it grows whenever the world pose may have
    /// changed, as long as no object moved under another parent.
    std::uint64_t chainVersion() const {
        std::uint64_t sum = 0;
        for (const Transform* t = this; t; t = t->parent_) sum += t->version_;
        return sum;
    }

private:
    friend class World;
    GameObject* owner_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vec3 localPosition_{};
    Quat localRotation_{};
    Vec3 localScale_{1, 1, 1};
    unsigned version_ = 0;
};

}  // namespace vantrel
