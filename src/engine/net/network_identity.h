#pragma once
// The network identity of an object: its view id, its owner and the remote-call handlers of its
// components. Handlers are found by exact name and argument types; a call that matches no
// handler is logged and not run.

#include <functional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/net/net_values.h"

namespace vantrel::net {

class NetworkSession;

class NetworkIdentity : public Component {
public:
    struct Handler {
        std::string name;
        std::vector<int> types;  // wire type tags of the parameters
        Component* component = nullptr;
        std::function<void(const NetArgs&)> invoke;
    };
    /// Called with the state stream: `write` on the owner, `read` on the other copies. `read`
    /// takes values from `index` on and advances it; false means the state did not fit.
    struct SyncHook {
        std::function<void(NetArgs&)> write;
        std::function<bool(const NetArgs&, std::size_t&)> read;
    };

    /// Fixed view ids for scene objects (below 1000); 0 until the session assigns one.
    int viewId = 0;
    /// Actor number of the owning client; 0 for scene objects.
    int ownerActor = 0;
    /// The template this object was instantiated from over the network; empty for scene objects.
    std::string resource;

    void Awake() override;
    void OnDestroy() override;

    /// Owned by this client. Scene objects belong to the room's master client; without a room
    /// every object is this client's own.
    bool isMine() const;

    template <class C, class... A>
    void RegisterRpc(const std::string& name, C* component, void (C::*fn)(A...)) {
        Handler h;
        h.name = name;
        h.types = {NetTypeOf<A>()...};
        h.component = component;
        h.invoke = [component, fn](const NetArgs& args) {
            Invoke(component, fn, args, std::index_sequence_for<A...>{});
        };
        AddHandler(std::move(h));
    }
    const std::vector<Handler>& handlers() const { return handlers_; }

    /// Sends a call on this object. All and AllBuffered run here at once, inside the send;
    /// AllBufferedViaServer runs when the server's echo arrives (at once without a room).
    template <class... A>
    void RPC(const std::string& name, Delivery delivery, A&&... args) {
        SendRpc(name, delivery, NetArgs{ToNet(std::forward<A>(args))...});
    }
    void SendRpc(const std::string& name, Delivery delivery, NetArgs args);

    /// Runs the handler that matches `name` and the argument types. False when none matched.
    bool Dispatch(const std::string& name, const NetArgs& args);

    void AddSyncHook(SyncHook hook) { syncHooks_.push_back(std::move(hook)); }
    const std::vector<SyncHook>& syncHooks() const { return syncHooks_; }

private:
    template <class C, class F, std::size_t... I>
    static void Invoke(C* component, F fn, const NetArgs& args, std::index_sequence<I...>) {
        (component->*fn)(FromNetValue<typename ArgType<F, I>::type>(args[I])...);
    }
    template <class F, std::size_t I>
    struct ArgType;
    template <class C, class... A, std::size_t I>
    struct ArgType<void (C::*)(A...), I> {
        using type = std::tuple_element_t<I, std::tuple<A...>>;
    };
    void AddHandler(Handler h);
    NetworkSession* Session() const;

    std::vector<Handler> handlers_;
    std::vector<SyncHook> syncHooks_;
};

}  // namespace vantrel::net
