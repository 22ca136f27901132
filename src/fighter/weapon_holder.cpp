#include "fighter/weapon_holder.h"

#include "engine/game_object.h"

namespace vantrel::game {

std::vector<GameObject*> WeaponHolder::Models(int type) const {
    switch (type) {
        case 0: return {Sword};
        case 1: return {Axe};
        case 2: return {Hammer};
        case 3: return {Dagger[0], Dagger[1]};
        case 4: return {Gun};
        default: return {};
    }
}

bool WeaponHolder::Shown(int type) const {
    auto models = Models(type);
    return !models.empty() && models[0] && models[0]->activeSelf();
}

void WeaponHolder::Show(int type, bool on) {
    for (GameObject* m : Models(type))
        if (m) m->SetActive(on);
}

void WeaponHolder::HideAll() {
    // The models of All(), without making a list (a Defender's back is cleared every frame).
    for (GameObject* m : {Sword, Axe, Hammer, Gun, Dagger[0], Dagger[1]})
        if (m) m->SetActive(false);
}

}  // namespace vantrel::game
