/*
 * Routes remote calls to the handlers registered on an object and decides which client runs that
 * object. A call goes from SendRpc to the session, which sends it and comes back through Dispatch;
 * without a session it is dispatched directly. Awake and OnDestroy keep the session's view table
 * in step with the object's life.
 */
#include "engine/net/network_identity.h"

#include "engine/game_object.h"
#include "engine/net/network_session.h"
#include "engine/world.h"

namespace vantrel::net {

const char* NetTypeName(int tag) {
    // The order must match the tags of NetTypeOf, which are indexes into NetValue.
    static const char* names[] = {"bool", "int", "float", "string", "vector3"};
    return tag >= 0 && tag < 5 ? names[tag] : "?";
}

std::string Signature(const NetArgs& args) {
    std::string s = "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) s += ", ";
        s += NetTypeName(static_cast<int>(args[i].index()));
    }
    return s + ")";
}

NetworkSession* NetworkIdentity::Session() const { return world().GetSystem<NetworkSession>(); }

void NetworkIdentity::Awake() {
    if (auto* s = Session()) s->Register(*this);
}

void NetworkIdentity::OnDestroy() {
    if (auto* s = Session()) s->Unregister(*this);
}

// The away check comes before the owner comparison, so an away owner's objects belong to the
// master alone.
bool NetworkIdentity::isMine() const {
    auto* s = Session();
    if (!s || !s->InRoom()) return true;
    if (ownerActor == 0) return s->IsMasterClient();
    // While its player is away, the master runs the object.
    if (s->IsAway(ownerActor)) return s->IsMasterClient();
    return ownerActor == s->LocalActor();
}

// A duplicate is logged but still added; Dispatch stops at the first match, so the earlier
// registration runs.
void NetworkIdentity::AddHandler(Handler h) {
    for (auto& other : handlers_)
        if (other.name == h.name && other.types == h.types)
            world().log().Error("net", "two handlers for remote call '" + h.name + "' on '" +
                                           gameObject().name() + "'");
    handlers_.push_back(std::move(h));
}

// Types must match exactly, with no conversion: an int argument does not reach a handler that
// takes a float.
bool NetworkIdentity::Dispatch(const std::string& name, const NetArgs& args) {
    for (auto& h : handlers_) {
        if (h.name != name || h.types.size() != args.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < args.size() && match; ++i)
            match = static_cast<int>(args[i].index()) == h.types[i];
        if (!match) continue;
        // The handler's component may have been switched off with its object; calls still run,
        // as they carry state every copy must agree on.
        h.invoke(args);
        return true;
    }
    world().log().Warning("net", "remote call '" + name + Signature(args) + "' on '" +
                                     gameObject().name() + "' matches no handler; not run");
    return false;
}

void NetworkIdentity::SendRpc(const std::string& name, Delivery delivery, NetArgs args) {
    auto* s = Session();
    if (!s) {
        Dispatch(name, args);
        return;
    }
    s->Send(*this, name, delivery, std::move(args));
}

}  // namespace vantrel::net
