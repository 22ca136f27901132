#pragma once
// Object sync of a fighter. The owner's NetworkSession streams, at its send rate (about 20 times
// a second), the fighter's position, rotation, animator playback speed and every non-trigger
// animator parameter; the other clients' copies apply the parameters at once and follow the pose
// smoothly, interpolating between the last states a fixed delay behind the owner's clock.
//
// Encoding (values of one state, after any earlier hook's values):
//   NetVec3 position, NetVec3 rotation xyz, float rotation w, float owner's clock (seconds),
//   float animator speed, int32 parameter count n,
//   then the n parameters in controller order: bools packed 32 to an int32 mask, then each int
//   as an int32, then each float.
// A state whose count, types or numbers do not fit this fighter's animator is ignored as a
// whole, counted in `rejectedStates` and logged (the first time with its reason); it never
// crashes and never half-applies. The owned copy is given a state only when its player comes
// back into the match (the newest state the master's stand-in streamed): it is put at that pose
// at once. Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/animator/animator.h"
#include "engine/component.h"
#include "engine/math.h"
#include "platform/room.h"

namespace vantrel {
class AnimatorComponent;
}

namespace vantrel::game {

class FighterSync : public Component {
public:
    /// How far behind the owner's newest state the copy is shown, seconds (about two states).
    float interpolationDelay = 0.1f;
    /// A move longer than this between two states (units) is a teleport: shown at once.
    float snapDistance = 3.0f;
    /// States received and applied, and states refused as malformed.
    std::uint64_t appliedStates = 0;
    std::uint64_t rejectedStates = 0;

    void Awake() override;
    void Start() override;
    /// Streams from here when this client runs the fighter now, else follows the stream.
    void RefreshControl();
    void Update() override;

    /// The owner's side of the stream (public for tests and tools).
    void Write(platform::NetArgs& state) const;
    /// A copy's side: reads from `index` on and advances it; false (nothing applied) if the
    /// values do not fit.
    bool Read(const platform::NetArgs& state, std::size_t& index);

    /// The animator's parameters in stream order: this copy's own, for their order and types
    /// (indices in the controller, bools, ints and floats each in controller order).
    struct ParameterLayout {
        std::vector<int> bools, ints, floats;
        std::size_t count() const { return bools.size() + ints.size() + floats.size(); }
        std::size_t masks() const;
        std::size_t values() const { return masks() + ints.size() + floats.size(); }
    };

private:
    struct Snapshot {
        double at = 0;  // owner's clock
        Vec3 position{};
        Quat rotation{};
    };
    bool Reject(const char* why);
    AnimatorComponent* anim_ = nullptr;
    bool owner_ = true;
    std::deque<Snapshot> snapshots_;
    double lastArrival_ = 0;  // local unscaled time of the newest state
    /// The layout of this fighter's animator, made again only when its controller changes (the
    /// parameters are the controller's): states are written and read many times a second.
    const ParameterLayout& CurrentLayout() const;
    mutable ParameterLayout layout_;
    mutable const void* layoutOf_ = nullptr;
    mutable bool layoutMade_ = false;
};

}  // namespace vantrel::game
