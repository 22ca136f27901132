/*
 * Turns the local Attacker's buttons into blow windows, weapon changes and the sword's ground
 * smash, and keeps the weapon models of each copy in step. Awake finds the sibling components and
 * registers the remote calls, Start settles ownership, and Update then polls the buttons and
 * starts the timed sequences, which hold flags and send calls whose handlers switch the models.
 * The flags combatActive, ultimateCombat and handWeapon->weaponInHand are the shared state, and
 * OpenVolumes translates them into enabled colliders. Code that changes one of them must call
 * OpenVolumes or accept that the volumes follow at the next Update.
 */
#include "combat/attack_controller.h"

#include "combat/combat_host.h"
#include "combat/hit_box.h"
#include "combat/ultimate_attack.h"
#include "combat/turn_to_target.h"
#include "combat/weapon_management.h"
#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/physics_system.h"
#include "engine/world.h"
#include "fighter/fighter_pose.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "fighter/weapon_holder.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
using net::Delivery;
constexpr int kCombatLayer = 1;
// Seconds that a punch, swing or kick holds its flag. Update starts no new punch while
// combatActive is set, so a held fist button gives at most four blows a second.
constexpr float kBlowWindow = 0.25f;

// The fist button's animation trigger for a weapon in hand; null: none (the gun fires instead).
const char* SwingTrigger(int type) {
    // The axe (1) shares the hammer's trigger. Update tests the result for null before it sets a
    // trigger.
    switch (type) {
        case 0: return "Sword";
        case 1:
        case 2: return "Hammer";
        case 3: return "Dagger";
        default: return nullptr;
    }
}

// A closed volume switches off its body too, so that it costs the physics nothing.
void SetVolume(Collider* c, bool open) {
    // Returning when the state already matches lets OpenVolumes run every frame without touching
    // the physics.
    if (!c || c->enabled() == open) return;
    if (auto* rb = c->gameObject().GetComponent<Rigidbody>()) rb->SetEnabled(open);
    c->SetEnabled(open);
}
}  // namespace

std::string AttackController::WeaponName(int type) {
    // The default case can be reached: UpdateWeapon stores a number before checking it, so
    // weaponType may lie outside 0 to 4.
    switch (type) {
        case 0: return "the sword";
        case 1: return "the axe";
        case 2: return "the hammer";
        case 3: return "the daggers";
        case 4: return "the gun";
        default: return "an unknown weapon";
    }
}

void AttackController::Awake() {
    if (!attackAnim) attackAnim = gameObject().GetComponent<AnimatorComponent>();
    roleType = gameObject().GetComponent<PlayerStats>();
    controller_ = gameObject().GetComponent<PlayerController>();
    special_ = gameObject().GetComponent<SpecialAttack>();
    identity_ = gameObject().GetComponent<net::NetworkIdentity>();
    // Every copy registers, not just the owned one, because the calls change the models on remote
    // copies too.
    if (identity_) RegisterCalls(*identity_);
    if (roleType) roleType->attackCon = this;
    if (attackAnim) {
        // The attack clips' impact frames: the blow sounds, on the owned copy.
        struct Receiver {
            const char* name;
            bool swing;
            std::size_t entry;
        };
        // Each row ties an animation event to a sound list and an entry in it: RKick plays
        // FightSFX[0], RoundSwing plays SwingSFX[2]. The lambda copies the row, since the loop
        // variable is gone when the event fires.
        for (Receiver r : {Receiver{"RPunch", false, 0}, Receiver{"RKick", false, 0}, Receiver{"LPunch", false, 1},
                           Receiver{"LKick", false, 1}, Receiver{"FinalPunch", false, 2}, Receiver{"CKick", false, 2},
                           Receiver{"LSwing", true, 0}, Receiver{"RSwing", true, 1}, Receiver{"RoundSwing", true, 2}})
            attackAnim->AddReceiver(r.name, [this, r] {
                if (roleType) PlaySfx(r.swing ? roleType->SwingSFX : roleType->FightSFX, r.entry);
            });
    }
}

void AttackController::RegisterCalls(net::NetworkIdentity& id) {
    // These strings must match the names given to RPC, for example in WeaponChange and SwordSmash;
    // renaming one side alone cuts the call off from its handler.
    id.RegisterRpc("UpdateWeapon", this, &AttackController::UpdateWeapon);
    id.RegisterRpc("UpdateWeaponStatus", this, &AttackController::UpdateWeaponStatus);
    id.RegisterRpc("SyncWeaponType", this, &AttackController::SyncWeaponType);
    id.RegisterRpc("DisableWeapons", this, &AttackController::DisableWeapons);
    id.RegisterRpc("PlaySwordSpikes", this, &AttackController::PlaySwordSpikes);
    id.RegisterRpc("ResetSwordSpikes", this, &AttackController::ResetSwordSpikes);
}

bool AttackController::IsAttacker() const { return roleType && roleType->playerRole == "Attacker"; }

bool AttackController::Practice() const {
    auto* gs = world().Instance<GameSystem>();
    return gs && gs->testmodeON;
}

WeaponHolder* AttackController::backWeapon() const {
    return weaponHolder ? weaponHolder->GetComponent<WeaponHolder>() : nullptr;
}

// Empty slots and models without the component are skipped, so an index in the result is not a
// weapon type.
std::vector<WeaponManagement*> AttackController::handWeaponHits() const {
    std::vector<WeaponManagement*> out;
    if (!handWeapon) return out;
    for (GameObject* m : handWeapon->All())
        if (m)
            if (auto* w = m->GetComponent<WeaponManagement>()) out.push_back(w);
    return out;
}

void AttackController::Start() {
    // A fighter without a network identity counts as owned, so it also works with no network
    // object.
    owner_ = !identity_ || identity_->isMine();
    if (owner_) {
        if (GameObject* cam = world().Find("Camera")) AimCam = cam->GetComponent<Camera>();
        gameManager = CombatHost::Find(world());
    }
    // Only the owner's hand reaches for the holster.
    if (weaponHolder)
        for (Collider* c : weaponHolder->GetComponents<Collider>()) c->SetEnabled(owner_);
    if (Practice())
        if (WeaponHolder* back = backWeapon(); back && back->Sword) back->Sword->SetActive(true);
    // volumesOpen_ starts true, so even on a remote copy this first pass goes through and closes
    // whatever the content left open.
    OpenVolumes();
}

void AttackController::RefreshControl() {
    bool mine = !identity_ || identity_->isMine();
    // Nothing happens unless ownership really changed, so repeated calls cost little.
    if (mine == owner_) return;
    owner_ = mine;
    if (owner_) {
        if (GameObject* cam = world().Find("Camera")) AimCam = cam->GetComponent<Camera>();
        gameManager = CombatHost::Find(world());
    }
    if (weaponHolder)
        for (Collider* c : weaponHolder->GetComponents<Collider>()) c->SetEnabled(owner_);
    OpenVolumes();
}

void AttackController::AttachAttackControl(AttackFixedButton* AFist, AttackFixedButton* Akick, AttackFixedButton* AfireL,
                                           AttackFixedButton* Abtn, AttackFixedButton* Attackpow,
                                           AttackFixedButton* mode) {
    FistBtn = AFist;
    KickBtn = Akick;
    LeftFireBtn = AfireL;
    AttackBtn = Abtn;
    // The owned Attacker's Update follows this control from now on: if its selectedWeapon differs
    // from weaponType, a weapon change starts on the next frame.
    AttackType = Attackpow;
    SwitchMode = mode;
    attackcontrollerset = true;
}

void AttackController::Update() {
    // The volumes still get their pass here, so a fighter that stops being the Attacker or changes
    // hands does not keep them open.
    if (!owner_ || !IsAttacker()) {
        OpenVolumes();
        return;
    }
    if (!AimCam)
        if (GameObject* cam = world().Find("Camera")) AimCam = cam->GetComponent<Camera>();
    if (!gameManager) gameManager = CombatHost::Find(world());
    bool practice = Practice();
    bool inHand = handWeapon && handWeapon->weaponInHand;

    // Weapon change.
    if (AttackType && AttackType->selectedWeapon != weaponType) {
        int w = AttackType->selectedWeapon;
        // Taking over the number first makes the comparison above false on the next frame, so one
        // choice starts one change.
        weaponType = w;
        if (FistBtn) FistBtn->selectedWeapon = w;
        if (inHand) {
            if (practice) InstructionSet(w, true);
            // A weapon in hand is changed through the sequence, which holds the fighter still; one
            // on the back is simply announced at once.
            StartSequence(WeaponChange());
        } else {
            if (practice) InstructionSet(w, false);
            if (identity_) identity_->RPC("UpdateWeapon", Delivery::AllBuffered, w);
        }
    }
    inHand = handWeapon && handWeapon->weaponInHand;
    // Icons are refreshed on every 120th frame only, about every two seconds at 60 frames per
    // second, so they can lag behind a change.
    if (gameManager && world().time().frameCount % 120 == 0) {
        if (inHand) gameManager->UpdateIcons(weaponType);
        else gameManager->DefaultIcons();
    }
    // InstructionSet also writes weaponInHand, so it is handed the value just read; any other
    // value would change where the weapon counts as being.
    if (practice) InstructionSet(weaponType, inHand);

    // Sword smash on the roll button.
    FixedButton* roll = controller_ ? controller_->buttonR : nullptr;
    // clickOnce stays set until SwordSmash ends, so holding the roll button cannot stack a second
    // smash on a running one.
    if (roll && roll->rollover && !clickOnce && inHand && weaponType == 0) {
        clickOnce = true;
        StartSequence(SwordSmash());
    }
    // Punch or swing; holding the button repeats once the window has closed.
    if (FistBtn && FistBtn->Pressed && !combatActive) {
        // The window opens and the blow is counted with any weapon, even the gun, for which no
        // trigger is set below.
        StartSequence(PunchWindow(kBlowWindow));
        if (attackAnim) {
            if (!inHand) attackAnim->SetTrigger("Punch");
            else if (const char* t = SwingTrigger(weaponType)) attackAnim->SetTrigger(t);
        }
    }
    if (KickBtn && KickBtn->Pressed && !ultimateCombat) {
        StartSequence(KickWindow(kBlowWindow));
        // Only empty hands play the kick animation, though the window above opens either way.
        if (!inHand && attackAnim) attackAnim->SetTrigger("Kick");
    }
    if (controller_) {
        if (SwitchMode) controller_->UnArmed = !SwitchMode->modeValue;
        controller_->weaponType = weaponType;
    }
    // The kick flag follows the animator.
    if (attackAnim) {
        // This assignment runs every frame and overrides KickWindow's value, so while CustomKick
        // or UpperJab plays the flag stays on, even past the 0.25 s timer.
        std::string state = attackAnim->CurrentState(kCombatLayer);
        ultimateCombat = state == "CustomKick" || state == "UpperJab";
    }
    // The request repeats each frame until these five controls are set. LeftFireBtn is not among
    // them, so its absence alone triggers nothing.
    if ((!FistBtn || !KickBtn || !AttackBtn || !AttackType || !SwitchMode) && gameManager &&
        gameManager->MatchStarted())
        gameManager->ReattachControls();
    OpenVolumes();
}

void AttackController::OpenVolumes() {
    // Volumes exist where they can count: on the owned copy of the Attacker. The limbs open for
    // the blow windows; the right fist also while it reaches for the holster.
    bool live = owner_ && IsAttacker();
    // Once a copy is not live and its volumes have been closed, later passes end here.
    if (!live && !volumesOpen_) return;
    if (!pose_) pose_ = gameObject().GetComponent<FighterPose>();
    if (!hitsKnown_) {
        // Collected a single time. hitsKnown_ marks the search as done even if the list is empty,
        // and hand models swapped in later would not be noticed.
        weaponHits_ = handWeaponHits();
        hitsKnown_ = true;
    }
    bool reaching = pose_ && pose_->reaching();
    volumesOpen_ = live;
    for (std::size_t i = 0; i < hitbox.size(); ++i) {
        HitBox* h = hitbox[i];
        if (!h) continue;
        // Entry 0 must remain the right fist: with no blow running but the pose reaching, it alone
        // opens, so that it can touch the holster.
        bool open = live && (combatActive || ultimateCombat || (i == 0 && reaching));
        SetVolume(h->volume, open);
    }
    // Unlike the limbs, weapon volumes stay open for as long as the weapon is in hand, not just
    // during a blow.
    bool armed = live && handWeapon && handWeapon->weaponInHand;
    for (WeaponManagement* w : weaponHits_) SetVolume(w->volume, armed);
}

void AttackController::PlaySfx(const std::vector<std::string>& clips, std::size_t entry) {
    // A sound list with too few entries is accepted; the missing sound is simply not played.
    if (!owner_ || !audioSource || entry >= clips.size()) return;
    audioSource->PlayOneShot(clips[entry]);
}

Sequence AttackController::PunchWindow(float hitTime) {
    combatActive = true;
    ++blowsStarted;
    // Opens the limbs right away instead of at the next Update. The end of the window has no such
    // call, so they close with the next pass.
    OpenVolumes();
    co_await Seconds{hitTime};
    combatActive = false;
}

Sequence AttackController::KickWindow(float hitTime) {
    ultimateCombat = true;
    OpenVolumes();
    co_await Seconds{hitTime};
    ultimateCombat = false;
}

Sequence AttackController::WeaponChange() {
    // Weapon mode is off for the whole change and comes back at its end: controls lock at 0 s, the
    // new type is sent at 0.5 s, and control returns at 1 s.
    if (SwitchMode) SwitchMode->modeValue = false;
    if (controller_) controller_->lockJoystick = true;
    if (attackAnim) {
        attackAnim->SetBool("Walk", false);
        attackAnim->SetBool("Run", false);
        attackAnim->SetBool("Idle", true);
    }
    co_await Seconds{0.5};
    // The choice current now wins, so a later change during the sequence is the one sent.
    if (identity_) identity_->RPC("UpdateWeapon", Delivery::AllBuffered, weaponType);
    co_await Seconds{0.5};
    if (controller_) controller_->lockJoystick = false;
    if (SwitchMode) SwitchMode->modeValue = true;
}

Sequence AttackController::SwordSmash() {
    if (smash) smash->Play();
    Vec3 forward = AimCam ? AimCam->transform().forward() : transform().forward();
    // Dropping the height keeps the aim level with the fighter. From position (1, 0, 2) with the
    // camera facing (0, -0.6, 0.8), the flattened direction becomes (0, 0, 1) and the aim is (1,
    // 0, 6).
    forward.y = 0;
    Vec3 aim = transform().position() + forward.Normalized() * 4;
    // rotateState is the flag RotateToTarget hands to the turn; while it is set, no second turn is
    // started.
    if (!rotateState) RotateToTarget(0, aim);
    if (attackAnim) attackAnim->SetBool("SwordSmash", true);
    if (controller_) controller_->lockJoystick = true;
    // Detached so that the spikes stay where they are when the fighter turns; ResetSwordSpikes
    // attaches them again at about 1.1 s.
    if (SwordSpikes) SwordSpikes->transform().SetParent(nullptr, true);
    co_await Seconds{0.6};
    if (identity_) identity_->RPC("PlaySwordSpikes", Delivery::AllBuffered);
    co_await Seconds{0.5};
    if (identity_) identity_->RPC("ResetSwordSpikes", Delivery::AllBuffered);
    if (attackAnim) attackAnim->SetBool("SwordSmash", false);
    if (controller_) controller_->lockJoystick = false;
    // Cleared last, so the next smash can begin only after the spikes' reset has been sent and the
    // joystick unlocked.
    clickOnce = false;
}

void AttackController::RotateToTarget(float rotatingTime, Vec3 targetPoint) {
    StartSequence(TurnToTarget(world(), transform(), rotateState, rotatingTime, targetPoint));
}

// Weapon models -------------------------------------------------------------------------------

void AttackController::UpdateWeaponStatus(bool stat) {
    // Set before the type check, so the flag follows the call even when no model can be shown.
    if (handWeapon) handWeapon->weaponInHand = stat;
    if (!WeaponHolder::ValidType(weaponType)) return;
    WeaponHolder* back = backWeapon();
    for (int t = 0; t < WeaponHolder::kWeaponTypes; ++t) {
        // Only stat travels with the call; the type is this copy's own weaponType. For type 2 and
        // stat true, the hand shows model 2 and the back shows nothing; false reverses this.
        if (handWeapon) handWeapon->Show(t, t == weaponType && stat);
        if (back) back->Show(t, t == weaponType && !stat);
    }
    OpenVolumes();
}

void AttackController::UpdateWeapon(int wpntyp) {
    weaponType = wpntyp;
    if (!WeaponHolder::ValidType(wpntyp)) {
        world().log().Warning("combat", "weapon type " + std::to_string(wpntyp) + " does not exist; no model shown");
        return;
    }
    // Only the holder now in use is switched; UpdateWeaponStatus sets both when the weapon moves.
    bool inHand = handWeapon && handWeapon->weaponInHand;
    WeaponHolder* holder = inHand ? handWeapon : backWeapon();
    if (!holder) return;
    for (int t = 0; t < WeaponHolder::kWeaponTypes; ++t) holder->Show(t, t == wpntyp);
    OpenVolumes();
}

void AttackController::SyncWeaponType(int weapon_type) {
    if (!WeaponHolder::ValidType(weapon_type)) {
        world().log().Warning("combat", "weapon type " + std::to_string(weapon_type) + " refused: 0 to 4 only");
        return;
    }
    // On the owned copy this changes the control, not weaponType, so the next Update sees a
    // difference and runs the normal change, including its call to the other copies.
    if (owner_ && AttackType) AttackType->selectedWeapon = weapon_type;
    if (special_) special_->attacknum = weapon_type;
}

void AttackController::DisableWeapons() {
    if (controller_) controller_->WeaponDeactivated();
    if (owner_ && SwitchMode) SwitchMode->modeValue = false;
    if (handWeapon) handWeapon->HideAll();
    if (WeaponHolder* back = backWeapon()) back->HideAll();
    OpenVolumes();
}

void AttackController::EnableWeapons(int wpntype) {
    if (!WeaponHolder::ValidType(wpntype)) return;
    WeaponHolder* holder = handWeapon && handWeapon->weaponInHand ? handWeapon : backWeapon();
    // Shows one model without hiding the others and without a remote call, so other models must be
    // hidden separately.
    if (holder) holder->Show(wpntype, true);
}

void AttackController::DisableHandWeapons() {
    if (handWeapon) handWeapon->HideAll();
}

void AttackController::HolsterTouched() {
    if (!owner_ || !roleType || !roleType->isMyself) return;
    WeaponHolder* back = backWeapon();
    if (!back || !SwitchMode || !WeaponHolder::ValidType(weaponType)) return;
    // A touch acts only when model and mode disagree: on the back with weapon mode on it is drawn,
    // off the back with the mode off it is put away. After a draw neither case holds, so further
    // touches do nothing.
    bool onBack = back->Shown(weaponType);
    if (onBack && SwitchMode->modeValue) {
        // Changed here at once, so that another touch already reads the new state.
        back->Show(weaponType, false);
        if (identity_) identity_->RPC("UpdateWeaponStatus", Delivery::AllBuffered, true);
    } else if (!onBack && !SwitchMode->modeValue) {
        back->Show(weaponType, true);
        if (identity_) identity_->RPC("UpdateWeaponStatus", Delivery::AllBuffered, false);
    }
}

void AttackController::PlaySwordSpikes() {
    if (!SwordSpikes) return;
    SwordSpikes->Play();
    if (auto* a = SwordSpikes->gameObject().GetComponent<AudioSource>()) a->Play();
}

void AttackController::ResetSwordSpikes() {
    if (!SwordSpikes || !VFXParent) return;
    Transform& t = SwordSpikes->transform();
    // The parent comes first because the position and rotation below are relative to it.
    t.SetParent(VFXParent, false);
    t.SetLocalPosition({0, 0, 0});
    t.SetLocalRotation(Quat::Euler(0, 180, 0));
}

// Practice labels -----------------------------------------------------------------------------

void AttackController::InstructionSet(int type, bool inHand) {
    // Written before the checks, so the state changes even without a match host or with an unknown
    // type.
    if (handWeapon) handWeapon->weaponInHand = inHand;
    if (!gameManager || !WeaponHolder::ValidType(type)) return;
    if (!inHand) {
        gameManager->SetInstructionLabels("punch", "kick", "roll", "");
        return;
    }
    // Both tables are indexed by weapon type, which the check above keeps within their five
    // entries. Type 3 gives "Swing", "Kick", "Throw Dagger" and "Press to Spin".
    static const char* mini[] = {"Smash Sword", "Throw Axe", "Throw Hammer", "Throw Dagger", "roll"};
    static const char* ultimate[] = {"Press to Aim", "Press to Aim", "Press to Aim", "Press to Spin", "Throw Grenade"};
    gameManager->SetInstructionLabels(type == 4 ? "Fire" : "Swing", type == 4 ? "Fire Beam" : "Kick", mini[type],
                                      ultimate[type]);
}

}  // namespace vantrel::game
