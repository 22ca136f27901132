#pragma once
// Every remote call of a match, in one place: the object kind it is sent on, the handler's
// component, its exact name, its argument types and how it is delivered. The handlers register
// themselves by these names; the catalogue lets a test check that each call has exactly one.

#include <string_view>
#include <vector>

#include "platform/room.h"

namespace vantrel::game {

enum class CallTarget { MatchManager, Fighter, RoomCountdown };

enum class ArgType { Bool = 0, Int = 1, Float = 2, String = 3, Vector3 = 4 };

struct CallSpec {
    CallTarget target;
    std::string_view handler;  // the component that owns the operation
    std::string_view name;
    std::vector<ArgType> args;
    platform::Delivery delivery;
};

/// The whole catalogue, in a stable order.
const std::vector<CallSpec>& MessageCatalogue();

}  // namespace vantrel::game
