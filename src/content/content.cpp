/*
 * Runs the content builders on one new registry and hands it back as a shared pointer.
 */
#include "content/content.h"

#include "content/hero_arsenal.h"
#include "content/hero_combat.h"

namespace vantrel::content {

std::shared_ptr<ContentRegistry> BuildContent(const Tuning& tuning) {
    auto registry = std::make_shared<ContentRegistry>();
    AddHeroes(*registry, tuning);
    AddCombatTemplates(*registry);
    AddArsenalTemplates(*registry);
    AddArenas(*registry, tuning);
    AddMenu(*registry, tuning);
    AddLogin(*registry, tuning);
    AddAccountRows(*registry);
    // Must follow AddMenu and AddLogin, whose scenes it extends.
    AddLobby(*registry, tuning);
    return registry;
}

}  // namespace vantrel::content
