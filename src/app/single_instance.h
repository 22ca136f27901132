#pragma once
// The game's single instances (the profile, the backend component, the Facebook wrapper):
// the newest one registers itself as the class's instance; an older one still alive is
// destroyed. Per World, never a C++ static, so many clients share one process.

#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::app {

template <class T>
void RegisterSingleInstance(T* self) {
    World& world = self->world();
    if (T* old = world.template Instance<T>(); old && old != self) world.Destroy(&old->gameObject());
    world.SetInstance(self);
}

}  // namespace vantrel::app
