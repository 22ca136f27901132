/*
 * Builds a hero's fighting body in one pass and registers the objects its fights spawn. Limbs hang
 * from joint pivots, strikers sit at the limb ends, the two fists double as hands, and the weapon
 * models hang from those. The attack, special and throw components are then wired to these pieces
 * by pointer, and to spawned objects by template name, so names used in FitCombat must match those
 * in AddCombatTemplates. FitArsenal looks up the attack and throw components made here, so it has
 * to run afterwards.
 */
#include "content/hero_combat.h"

#include "combat/attack_collision.h"
#include "combat/attack_controller.h"
#include "combat/hit_box.h"
#include "combat/ultimate_attack.h"
#include "combat/throw_weapon.h"
#include "combat/weapon_management.h"
#include "content/builder_util.h"
#include "content/hero_look.h"
#include "engine/animator_component.h"
#include "engine/physics_system.h"
#include "fighter/fighter_pose.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/weapon_holder.h"

namespace vantrel::content {

namespace {
using S = ShapeRenderer::Shape;
constexpr Color kSteel{0.78f, 0.78f, 0.84f, 1};
constexpr Color kWood{0.45f, 0.3f, 0.15f, 1};
using look::kArmLength;
using look::kLegLength;

// A volume that rides on its object: a kinematic body of its own, so it follows the limb or the
// effect it sits on, closed until the combat code opens it.
template <class C>
C* RidingVolume(GameObject* g, bool trigger = true) {
    // The volume is returned enabled; closing it is the caller's part. Striker and HandModel
    // disable both volume and body, CastArea switches its whole object off, and the water patch
    // stays open from the start.
    auto* rb = g->AddComponent<Rigidbody>();
    rb->isKinematic = true;
    rb->useGravity = false;
    auto* c = g->AddComponent<C>();
    c->isTrigger = trigger;
    return c;
}

// An empty sound name means no AudioSource is added, as with "LevelUp" below.
ParticleSystem* Effect(World& w, const std::string& name, GameObject* parent, Vec3 at, float duration, Color colour,
                       const std::string& sound = {}) {
    GameObject* g = Point(w, name, at, parent);
    auto* p = g->AddComponent<ParticleSystem>();
    p->duration = duration;
    p->particleColor = colour;
    if (!sound.empty()) g->AddComponent<AudioSource>()->clip = sound;
    return p;
}

// A spray of spikes on a ring round the effect, each touching fighters for the spike damage.
void RingOfSpikes(ParticleSystem* p, float radius, int count) {
    // Sets only the emission and particle shape; duration and colour stay as the caller set them.
    p->emitCount = count;
    p->emitRingRadius = radius;
    p->emitVelocity = {0, 2.5f, 0};
    p->particleLifetime = 0.6f;
    p->particleRadius = 0.3f;
    p->particleSize = {0.25f, 0.7f, 0.25f};
}

GameObject* Limb(World& w, const std::string& name, GameObject* root, Vec3 pivotAt, float length, float thickness,
                 Color colour, std::vector<GameObject*>& drawn) {
    // The pivot draws the limb itself, hanging from the joint.
    GameObject* pivot = Shape(w, name, root, S::Capsule, pivotAt, {thickness, length * 0.9f, thickness}, colour);
    // Shifts the drawing, not the object, so the origin stays at the joint and turning the pivot
    // swings the limb. For a length of 1 the capsule is 0.9 long and centred at -0.45: it runs
    // from the joint at 0 down to -0.9, and the fist or foot is centred at -1.
    pivot->GetComponent<ShapeRenderer>()->center = {0, -length * 0.45f, 0};
    drawn.push_back(pivot);
    return pivot;
}

// Being a child of the pivot, the sphere is carried along by the limb's swing. It also joins the
// drawn list, separately from its limb, so fists and feet are hidden with the body.
game::HitBox* Striker(World& w, const std::string& name, GameObject* pivot, float length, float radius, Color colour,
                      GameObject* root, const std::string& blowName, std::vector<GameObject*>& drawn) {
    GameObject* g = Shape(w, name, pivot, S::Sphere, {0, -length, 0}, {radius * 2, radius * 2, radius * 2}, colour);
    drawn.push_back(g);
    auto* volume = RidingVolume<SphereCollider>(g);
    volume->radius = radius;
    volume->SetEnabled(false);
    g->GetComponent<Rigidbody>()->SetEnabled(false);
    auto* h = g->AddComponent<game::HitBox>();
    h->parentBody = root;
    h->volume = volume;
    h->blowName = blowName;
    h->hitFX = g->AddComponent<ParticleSystem>();
    h->hitFX->duration = 0.3f;
    h->hitFX->particleColor = Color{1, 0.8f, 0.3f, 1};
    return h;
}

// A weapon model in the hand, with its hit volume (closed until the weapon is drawn).
GameObject* HandModel(World& w, const std::string& name, GameObject* hand, Vec3 at, Vec3 size, Color colour,
                      GameObject* root, const std::string& weaponName, Vec3 volumeSize = {}) {
    GameObject* g = Shape(w, name, hand, S::Box, at, size, colour);
    auto* volume = RidingVolume<BoxCollider>(g);
    // A zero volumeSize asks for one derived from the model: the axe's {0.28, 0.8, 0.06} gives
    // {0.38, 0.9, 0.26}. The extra depth makes up for thin blades.
    volume->size = volumeSize == Vec3{} ? size + Vec3{0.1f, 0.1f, 0.2f} : volumeSize;
    volume->SetEnabled(false);
    g->GetComponent<Rigidbody>()->SetEnabled(false);
    auto* wm = g->AddComponent<game::WeaponManagement>();
    wm->parentBody = root;
    wm->volume = volume;
    wm->weaponName = weaponName;
    // The object is off as well as its volume and body, so drawing a weapon means more than making
    // the model visible.
    g->SetActive(false);
    return g;
}

// An area cast at the target: freezes, slows or fells those inside while it plays, and throws
// a ring of spikes.
GameObject* CastArea(World& w, const std::string& name, GameObject* root, int areaKind, float radius, float duration,
                     Color colour, const std::string& sound) {
    // The drawn disc and the sphere volume share one radius, so the disc shows the reach on the
    // ground.
    GameObject* g = Point(w, name, {0, 0, 1}, root);
    auto* r = g->AddComponent<ShapeRenderer>();
    r->shape = S::Cylinder;
    r->size = {radius * 2, 0.05f, radius * 2};
    r->color = colour;
    auto* volume = RidingVolume<SphereCollider>(g);
    volume->radius = radius;
    auto* p = g->AddComponent<ParticleSystem>();
    p->duration = duration;
    p->particleColor = colour;
    // The ring lies inside the edge of the area: a radius of 3 puts the ten spikes at 2.1, and the
    // hammer's 3.5 puts them at 2.45.
    RingOfSpikes(p, radius * 0.7f, 10);
    g->AddComponent<AudioSource>()->clip = sound;
    auto* hit = g->AddComponent<game::AttackCollision>();
    hit->caster = root;
    // The kinds in use are 0 for the sword, 1 for the axe and 2 for the hammer; the water patch
    // below also uses 1.
    hit->UltAttackTyp = areaKind;
    hit->shotType = 3;
    // Ties the hits to the particle system, so its duration also bounds how long the area acts.
    hit->liveWhile = p;
    // Chosen by exact object name, with the sword as the fallback: a renamed or added cast would
    // be reported as the sword's until this line knows it.
    hit->blowName = name == "Cast Hammer" ? "the hammer's special" : (name == "Cast Axe" ? "the axe's special" : "the sword's special");
    g->SetActive(false);
    return g;
}
}  // namespace

// The components are looked up once, here, so one added to the root later is not picked up. `back`
// is used without a check and must not be null.
HeroCombatParts FitCombat(World& w, GameObject* root, GameObject* back, Color colour) {
    HeroCombatParts parts;
    auto* anim = root->GetComponent<AnimatorComponent>();
    auto* stats = root->GetComponent<game::PlayerStats>();
    auto* pc = root->GetComponent<game::PlayerController>();
    const Color skin = look::Skin(colour);

    // Limbs on pivots, posed from the animator.
    using look::kArmThickness, look::kLegThickness;
    // parts.limbs collects these four limbs and then the four strikers. Weapon models are not
    // added to it.
    GameObject* rightArm = Limb(w, "RightArm", root, look::kRightShoulder, kArmLength, kArmThickness, skin, parts.limbs);
    GameObject* leftArm = Limb(w, "LeftArm", root, look::kLeftShoulder, kArmLength, kArmThickness, skin, parts.limbs);
    GameObject* rightLeg = Limb(w, "RightLeg", root, look::kRightHip, kLegLength, kLegThickness, skin, parts.limbs);
    GameObject* leftLeg = Limb(w, "LeftLeg", root, look::kLeftHip, kLegLength, kLegThickness, skin, parts.limbs);
    auto* pose = root->AddComponent<game::FighterPose>();
    pose->rightArm = &rightArm->transform();
    pose->leftArm = &leftArm->transform();
    pose->rightLeg = &rightLeg->transform();
    pose->leftLeg = &leftLeg->transform();
    pose->anim = anim;
    pose->controller = pc;

    const Color fist = look::Fist(colour);
    using look::kFistRadius, look::kFootRadius;
    std::vector<game::HitBox*> hitboxes = {
        Striker(w, "RightFist", rightArm, kArmLength, kFistRadius, fist, root, "a punch", parts.limbs),
        Striker(w, "LeftFist", leftArm, kArmLength, kFistRadius, fist, root, "a punch", parts.limbs),
        Striker(w, "RightFoot", rightLeg, kLegLength, kFootRadius, fist, root, "a kick", parts.limbs),
        Striker(w, "LeftFoot", leftLeg, kLegLength, kFootRadius, fist, root, "a kick", parts.limbs)};
    // Relies on the order of the list above: right fist first, left fist second. Reordering it
    // would put the weapons on the wrong limb.
    GameObject* rightHand = &hitboxes[0]->gameObject();
    GameObject* leftHand = &hitboxes[1]->gameObject();

    // Weapons in the hand: each extends along the arm from the fist.
    auto* hand = rightHand->AddComponent<game::WeaponHolder>();
    // Centred 0.55 below the fist with a length of 1, the blade spans -0.05 to -1.05, so it starts
    // inside the fist.
    hand->Sword = HandModel(w, "Sword", rightHand, {0, -0.55f, 0}, {0.07f, 1.0f, 0.03f}, kSteel, root, "the sword",
                            {0.2f, 1.05f, 0.3f});
    hand->Axe = HandModel(w, "Axe", rightHand, {0, -0.45f, 0}, {0.28f, 0.8f, 0.06f}, kSteel, root, "the axe");
    Shape(w, "Axe Handle", hand->Axe, S::Box, {-0.1f, 0, 0}, {0.05f, 0.9f, 0.05f}, kWood);
    // The model is only the handle, so a derived volume would be 0.16 wide and miss the sides of
    // the 0.32 wide head; hence the explicit size.
    hand->Hammer = HandModel(w, "Hammer", rightHand, {0, -0.5f, 0}, {0.06f, 0.9f, 0.06f}, kWood, root, "the hammer",
                             {0.4f, 1.0f, 0.4f});
    // FitArsenal finds this child by its name to attach the hammer's trail; under another name the
    // hammer would get none.
    Shape(w, "Hammer Head", hand->Hammer, S::Box, {0, -0.4f, 0}, {0.32f, 0.25f, 0.25f}, kSteel);
    hand->Gun = HandModel(w, "Gun", rightHand, {0, -0.25f, 0.05f}, {0.1f, 0.45f, 0.15f}, Color{0.2f, 0.2f, 0.22f, 1},
                          root, "the gun");
    // One holder on the right hand keeps both daggers, though the second hangs from the left.
    hand->Dagger[0] = HandModel(w, "Dagger", rightHand, {0, -0.25f, 0}, {0.04f, 0.35f, 0.02f}, kSteel, root,
                                "the daggers", {0.15f, 0.4f, 0.2f});
    hand->Dagger[1] = HandModel(w, "Dagger", leftHand, {0, -0.25f, 0}, {0.04f, 0.35f, 0.02f}, kSteel, root,
                                "the daggers", {0.15f, 0.4f, 0.2f});
    if (pc) pc->handWeapon = hand;

    // The back holder is the holster the hand reaches into.
    back->SetTag("WeaponHolder");
    // Unlike the striker and weapon volumes, this trigger is enabled from the start and gets no
    // rigid body here.
    auto* holster = back->AddComponent<BoxCollider>();
    holster->isTrigger = true;
    holster->size = {1.0f, 1.0f, 0.6f};
    holster->center = {0, 0, -0.05f};

    // The sword's ground spikes: a line of spikes running ahead of the fighter.
    GameObject* vfxParent = Point(w, "VFXParent", {0, 0, 0.8f}, root);
    vfxParent->transform().SetLocalRotation(Quat::Euler(0, 180, 0));
    GameObject* spikesObj = Point(w, "SwordSpikes", {}, vfxParent);
    // The second half turn cancels the parent's, so the spikes run along the fighter's forward
    // axis. Changing just one of the two would send them backwards.
    spikesObj->transform().SetLocalRotation(Quat::Euler(0, 180, 0));
    auto* spikes = spikesObj->AddComponent<ParticleSystem>();
    spikes->duration = 0.8f;
    spikes->emitCount = 12;
    // Counting the first spike as step 0, the twelfth stands 11 * 0.35 = 3.85 further ahead and
    // comes 11 * 0.03 = 0.33 s later, which makes the line appear to run.
    spikes->emitOffsetStep = {0, 0, 0.35f};
    spikes->emitDelayStep = 0.03f;
    spikes->emitVelocity = {0, 2.5f, 0};
    spikes->particleLifetime = 0.5f;
    spikes->particleRadius = 0.3f;
    spikes->particleSize = {0.22f, 0.8f, 0.22f};
    spikes->particleColor = Color{0.6f, 0.75f, 0.95f, 1};
    spikesObj->AddComponent<AudioSource>()->clip = "spikes";
    // The object has no collider; the particles are what touch fighters.
    auto* spikeHits = spikesObj->AddComponent<game::AttackCollision>();
    spikeHits->shotType = 3;
    spikeHits->caster = root;
    spikeHits->blowName = "the sword's ground spikes";

    // The fighting's sounds share one object.
    GameObject* sounds = w.CreateObject("Combat Sounds", root);
    // Each call adds another AudioSource to the same object, so the returned pointer is what tells
    // them apart.
    auto sound = [&](const std::string& clip) {
        auto* a = sounds->AddComponent<AudioSource>();
        a->clip = clip;
        return a;
    };

    auto* attack = root->AddComponent<game::AttackController>();
    attack->attackAnim = anim;
    attack->VFXParent = &vfxParent->transform();
    attack->SwordSpikes = spikes;
    attack->audioSource = sound("blows");
    attack->smash = sound("smash");
    attack->weaponHolder = back;
    attack->handWeapon = hand;
    attack->hitbox = hitboxes;

    // The special attack: effects on the fighter by effect number, casts at the target.
    auto* special = root->AddComponent<game::SpecialAttack>();
    special->anim = anim;
    // Must be filled before the loop below, which reads the first five as aura durations. The
    // first three also match the durations given to the CastArea calls, so change them together.
    special->castingTime = {2.0f, 2.0f, 1.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // One effect per weapon type; the practice shortcuts' further numbers have none here.
    const char* effectNames[] = {"Sword Aura", "Axe Aura", "Hammer Aura", "Dagger Aura", "Gun Aura"};
    // The index is the weapon's place in effectNames: 2 makes "Hammer Aura", lasting 1.5 s, with
    // the clip "aura 2".
    for (int i = 0; i < 5; ++i)
        special->EffectTemplates.push_back(
            &Effect(w, effectNames[i], root, {0, 1, 0}, special->castingTime[static_cast<std::size_t>(i)],
                    Color{1, 0.85f, 0.3f, 1}, "aura " + std::to_string(i))
                 ->gameObject());
    // Same order as the first three effects; the dagger and the gun have no entry here.
    special->CastTemplates = {CastArea(w, "Cast Sword", root, 0, 3.0f, 2.0f, Color{0.55f, 0.85f, 1, 0.6f}, "cast sword"),
                              CastArea(w, "Cast Axe", root, 1, 3.0f, 2.0f, Color{0.3f, 0.6f, 1, 0.6f}, "cast axe"),
                              CastArea(w, "Cast Hammer", root, 2, 3.5f, 1.5f, Color{0.9f, 0.5f, 0.2f, 0.6f},
                                       "cast hammer")};
    special->waterSurface = "WaterPatch";
    // Its centre at 0.02 and thickness of 0.03 leave the underside 0.005 above the root's level,
    // so it does not coincide with a floor there.
    GameObject* marker = Shape(w, "TargetMarker", root, S::Cylinder, {0, 0.02f, 4}, {2, 0.03f, 2},
                               Color{1, 0.3f, 0.2f, 0.7f});
    marker->SetActive(false);
    special->TargetMarker = marker;
    special->LevelUp = Effect(w, "LevelUp", root, {0, 1, 0}, 1.0f, Color{0.3f, 1, 0.4f, 1});
    special->UltimatePlayerSound = {sound("voice 1"), sound("voice 2"), sound("voice 3")};
    special->playerStats = stats;

    // Throwing the axe and the hammer.
    auto* thrower = root->AddComponent<game::ThrowWeapon>();
    thrower->anim = anim;
    thrower->attackControl = attack;
    thrower->playerStats = stats;
    // The two lists run in parallel: the model at an index is the one whose flying copy is the
    // template at the same index.
    thrower->ObjectToThrow = {hand->Axe, hand->Hammer};
    thrower->ObjectToSpawn = {"ThrownAxe", "ThrownHammer"};
    // FitArsenal launches grenades from this same point and makes its own only if this one is
    // absent.
    thrower->spawnPoint = &Point(w, "ThrowPoint", {0.4f, 1.5f, 0.9f}, root)->transform();
    thrower->throwGrunt = sound("grunt");
    thrower->throwSound = sound("throw");
    return parts;
}

void AddCombatTemplates(ContentRegistry& registry) {
    struct Thrown {
        const char* name;
        Vec3 size;
        const char* weaponName;
    };
    for (Thrown t : {Thrown{"ThrownAxe", {0.28f, 0.8f, 0.06f}, "a thrown axe"},
                     Thrown{"ThrownHammer", {0.32f, 0.9f, 0.25f}, "a thrown hammer"}}) {
        // The entry is captured by value because the builder runs after the loop variable is gone;
        // a reference would dangle.
        registry.AddTemplate(t.name, [t](World& w) {
            GameObject* g = Shape(w, t.name, nullptr, S::Box, {}, t.size, kSteel);
            g->SetTag("ThrowObject");
            auto* rb = g->AddComponent<Rigidbody>();
            rb->mass = 1;
            rb->angularDrag = 0.5f;
            // The solid box matches the drawn size, while the trigger below reaches 0.15 further
            // on each side: the axe's 0.28 width becomes 0.58. A target is thus touched by the
            // trigger before the solid box stops against it.
            g->AddComponent<BoxCollider>()->size = t.size;
            // A slightly larger trigger edge does the harm.
            GameObject* edge = Point(w, "Edge", {}, g);
            auto* volume = edge->AddComponent<BoxCollider>();
            volume->isTrigger = true;
            volume->size = t.size + Vec3{0.3f, 0.3f, 0.3f};
            auto* wm = edge->AddComponent<game::WeaponManagement>();
            wm->volume = volume;
            wm->weaponName = t.weaponName;
            wm->thrownName = t.weaponName;
            return g;
        });
    }
    registry.AddTemplate("WaterPatch", [](World& w) {
        GameObject* g = Shape(w, "WaterPatch", nullptr, S::Cylinder, {}, {5, 0.04f, 5}, Color{0.2f, 0.5f, 0.9f, 0.5f});
        auto* volume = RidingVolume<BoxCollider>(g);
        volume->size = {5, 1, 5};
        // Raised by half its height, the box reaches from the patch's level to 1 above it, so it
        // catches fighters standing in the thin disc.
        volume->center = {0, 0.5f, 0};
        auto* slow = g->AddComponent<game::AttackCollision>();
        slow->UltAttackTyp = 1;
        return g;
    });
}

}  // namespace vantrel::content
