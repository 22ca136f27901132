/*
 * Keeps a fighter's health, role, scores and power count in step across clients, and turns blows
 * into reactions, sounds and knockback. The damage entry points only send buffered calls to all;
 * the handlers registered in Awake then do the work on each copy. Copies differ by ownership:
 * death, knockback, spawning and the player's own HUD belong to the owner, while the others mainly
 * follow health and play effects. The match host may arrive late, so it is picked up in Update or
 * looked up when a role is set. Without a network identity the copy counts as owned, but the
 * damage entry points send nothing.
 */
#include "fighter/player_stats.h"

#include <charconv>
#include <cmath>

#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/weapon_holder.h"
#include "fighter/fighter_host.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
using net::Delivery;

// Parses the whole text as a number; false for anything else (empty, junk, trailing text).
template <class T>
bool ParseNumber(const std::string& text, T& out) {
    const char* b = text.data();
    const char* e = b + text.size();
    // For "12x" reading stops at the x, so ptr is not the end and the text is refused. A number
    // too large for the type fails through ec.
    auto [ptr, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && ptr == e;
}
}  // namespace

void PlayerStats::Awake() {
    identity_ = gameObject().GetComponent<net::NetworkIdentity>();
    if (!damageAnim) damageAnim = gameObject().GetComponent<AnimatorComponent>();
    if (!playerCon) playerCon = gameObject().GetComponent<PlayerController>();
    health = startHealth;
    if (!identity_) return;
    // These names must match the strings passed to RPC exactly; the compiler does not check them.
    identity_->RegisterRpc("UpdateHealth", this, &PlayerStats::UpdateHealth);
    identity_->RegisterRpc("UpdateHealthThrow", this, &PlayerStats::UpdateHealthThrow);
    identity_->RegisterRpc("UpdateHealthUlt", this, &PlayerStats::UpdateHealthUlt);
    identity_->RegisterRpc("UpdateSpikesDamage", this, &PlayerStats::UpdateSpikesDamage);
    identity_->RegisterRpc("UpdateExplosionThrow", this, &PlayerStats::UpdateExplosionThrow);
    identity_->RegisterRpc("ApplyForcePush", this, &PlayerStats::ApplyForcePush);
    identity_->RegisterRpc("ApplyHardForcePush", this, &PlayerStats::ApplyHardForcePush);
    identity_->RegisterRpc("SetPlayerRole", this, &PlayerStats::SetPlayerRole);
    identity_->RegisterRpc("SetGameSystemData", this, &PlayerStats::SetGameSystemData);
    identity_->RegisterRpc("SyncPlayerName", this, &PlayerStats::SyncPlayerName);
    identity_->RegisterRpc("PlayerRoleComplete", this, &PlayerStats::PlayerRoleComplete);
    identity_->RegisterRpc("SetSequence", this, &PlayerStats::SetSequence);
    identity_->RegisterRpc("UpdateWinScore", this, &PlayerStats::UpdateWinScore);
    identity_->RegisterRpc("UpdateLoseScore", this, &PlayerStats::UpdateLoseScore);
}

bool PlayerStats::isOwner() const { return !identity_ || identity_->isMine(); }

GameSystem* PlayerStats::Profile() const { return world().Instance<GameSystem>(); }

// Only the owner's copy goes past the first line, so isMyself stays false on the others. Test mode
// has no role call to wait for, so the role and the host are set here directly.
void PlayerStats::Start() {
    if (!isOwner()) return;
    isMyself = true;
    if (healthUI) {
        if (auto* cam = world().Find("Camera")) healthUI->worldCamera = cam;
    }
    StartSequence(MatchStartSound());
    GameSystem* profile = Profile();
    if (profile && profile->testmodeON) {
        playerRole = "Attacker";
        gameManager = FighterHost::Find(world());
        if (gameManager) gameManager->SetTestControl(&gameObject());
    }
}

Sequence PlayerStats::MatchStartSound() {
    co_await Seconds{1.5};
    if (MatchStart) MatchStart->Play();
}

// Picks the attacker's counter or, for any other role, the defender's. It is null until the host
// is known, so callers must check.
Text* PlayerStats::RoleCounter() const {
    return gameManager ? gameManager->PowerCounter(playerRole == "Attacker") : nullptr;
}

void PlayerStats::Update() {
    if (isMyself) {
        // The controller may learn of the host after Start, so the link is retried each frame
        // until it is there.
        if (!gameManager && playerCon) gameManager = playerCon->gameManager;
        // The owner's health is drawn on the HUD by RedrawBars, so the bar over the fighter is
        // hidden on this copy.
        if (healthUI) healthUI->gameObject().SetActive(false);
        GameSystem* profile = Profile();
        if (!(profile && profile->testmodeON) && gameManager) gameManager->ShowRole(playerRole);
    } else if (healthUI && !healthUI->worldCamera) {
        // Start returns early on copies that are not owned, so their bar gets its camera here, as
        // soon as one exists.
        if (auto* cam = world().Find("Camera")) healthUI->worldCamera = cam;
    }
    if (playerRole == "Defender" && backWeapons) backWeapons->HideAll();
    // Which control panel shows follows the role once the fighter's controllers are bound.
    if (isMyself && gameManager && playerCon && playerCon->buttonJ && playerCon->buttonR) {
        bool attacker = playerRole == "Attacker";
        gameManager->ShowControlPanels(attacker);
    }
}

// Damage entry points ------------------------------------------------------------------------

void PlayerStats::DamagePlayer(int damage, Vec3 dir) {
    if (!identity_) return;
    // Damage and push travel as two calls: health changes on every copy, while the push acts only
    // on the owner's.
    identity_->RPC("UpdateHealth", Delivery::AllBuffered, damage);
    identity_->RPC("ApplyForcePush", Delivery::AllBuffered, dir);
}

// Kept on this copy only and not sent. A later blow replaces the earlier one, and the time lets a
// reader judge how old it is.
void PlayerStats::NoteBlow(const std::string& by, const std::string& with) {
    lastBlow = {by, with, world().time().time};
}

void PlayerStats::BulletDamagePlayer(int damage) {
    if (identity_) identity_->RPC("UpdateHealth", Delivery::AllBuffered, damage);
}

// Uses the hard push, whose force is fixed at 10, instead of hitForce.
void PlayerStats::ThrowDamagePlayer(int damage, Vec3 dir) {
    if (!identity_) return;
    identity_->RPC("UpdateHealthThrow", Delivery::AllBuffered, damage);
    identity_->RPC("ApplyHardForcePush", Delivery::AllBuffered, dir);
}

void PlayerStats::UltimateDamage(int damage) {
    if (identity_) identity_->RPC("UpdateHealthUlt", Delivery::AllBuffered, damage);
}

void PlayerStats::SwordGroundSpikes(int damage) {
    if (identity_) identity_->RPC("UpdateSpikesDamage", Delivery::AllBuffered, damage);
}

void PlayerStats::BombExplosion(Vec3 point) {
    // The point is lifted or lowered to the fighter's own height, so LookAt turns it without
    // tilting it. The turn is made on the calling copy; only the damage of 20 is sent.
    Vec3 flat{point.x, transform().position().y, point.z};
    transform().LookAt(flat);
    if (identity_) identity_->RPC("UpdateExplosionThrow", Delivery::AllBuffered, 20);
}

// Damage handlers ----------------------------------------------------------------------------

void PlayerStats::RedrawBars() {
    // A startHealth of zero would divide by zero, so it draws an empty bar instead.
    float ratio = startHealth != 0 ? health / startHealth : 0;
    if (healthBar) healthBar->SetFillAmount(ratio);
    if (isOwner() && gameManager) gameManager->ShowOwnHealth(ratio);
}

// Shared body of the ordinary damage handlers. The reaction animation is started on the owner's
// copy alone; skipWhenKnockedDown leaves it out while smashFall is up, and effectEverywhere lets
// the other copies play the sound too.
void PlayerStats::ApplyDamage(int blood, const char* reaction, bool skipWhenKnockedDown, bool effectEverywhere) {
    if (health > 0) {
        health -= static_cast<float>(blood);
        RedrawBars();
    } else {
        PlayerDie();
    }
    bool owner = isOwner();
    bool knockedDown = playerCon && playerCon->smashFall;
    if (owner && !(skipWhenKnockedDown && knockedDown) && damageAnim) {
        damageAnim->SetBool(reaction, true);
        StartSequence(ClearBoolLater(reaction, 0.2));
    }
    if (effectEverywhere || owner) {
        // Only the reaction named "Hit" counts as ordinary; any other name selects the heavy sound
        // and the longer flash.
        bool ordinary = std::string(reaction) == "Hit";
        StartSequence(DamageEffect(ordinary ? DamageKind::Ordinary : DamageKind::Heavy));
    }
}

void PlayerStats::UpdateHealth(int blood) { ApplyDamage(blood, "Hit", true, true); }
void PlayerStats::UpdateHealthThrow(int blood) { ApplyDamage(blood, "KnockBackwards", true, true); }
void PlayerStats::UpdateHealthUlt(int blood) { ApplyDamage(blood, "HitRecoilFall", true, true); }
// An explosion shows its reaction even on a knocked-down fighter, and its flash and sound stay
// with the owner.
void PlayerStats::UpdateExplosionThrow(int blood) { ApplyDamage(blood, "KnockBackwards", false, false); }

// Separate from ApplyDamage because the leg reaction is started on each copy, not just the
// owner's. The other copies keep their own health count and bar but play no sound.
void PlayerStats::UpdateSpikesDamage(int blood) {
    if (isOwner()) {
        if (health > 0) {
            health -= static_cast<float>(blood);
            RedrawBars();
        } else {
            PlayerDie();
        }
        if (damageAnim) damageAnim->SetBool("HitLegs", true);
        StartSequence(ClearBoolLater("HitLegs", 0.2));
        StartSequence(DamageEffect(DamageKind::Heavy));
    } else {
        health -= static_cast<float>(blood);
        if (healthBar) healthBar->SetFillAmount(startHealth != 0 ? health / startHealth : 0);
        if (damageAnim) damageAnim->SetBool("HitLegs", true);
        StartSequence(ClearBoolLater("HitLegs", 0.2));
    }
}

// The name is taken by value because the sequence outlives its caller; a reference could dangle by
// the time the wait ends.
Sequence PlayerStats::ClearBoolLater(std::string name, double seconds) {
    co_await Seconds{seconds};
    if (damageAnim) damageAnim->SetBool(name, false);
}

// Other copies play the sound at once. The owner sees the flash for 0.4 or 0.75 seconds and hears
// the sound when it ends. Sound 0 is ordinary and 1 is heavy; a missing entry is silent.
Sequence PlayerStats::DamageEffect(DamageKind kind) {
    std::size_t sound = kind == DamageKind::Ordinary ? 0 : 1;
    auto play = [this, sound] {
        if (sound < DamageSFX.size() && DamageSFX[sound]) DamageSFX[sound]->Play();
    };
    if (!isOwner()) {
        play();
        co_return;
    }
    GameObject* flash = gameManager ? gameManager->DamageFlash() : nullptr;
    if (flash) flash->SetActive(true);
    co_await Seconds{kind == DamageKind::Ordinary ? 0.4 : 0.75};
    // The flash object may have been destroyed during the wait, so it is checked again before use.
    if (flash && world().IsAlive(flash)) flash->SetActive(false);
    play();
}

void PlayerStats::PlayerDie() {
    if (!isOwner()) return;
    // The dead flag makes the count, the log line and the notice to the host happen once per
    // death, however many more blows arrive. SetPlayerRole clears it on revival.
    if (playerCon && !playerCon->dead) {
        playerCon->dead = true;
        ++falls;
        world().log().Log("fighter", (playerName.empty() ? gameObject().name() : playerName) + " died");
        if (gameManager) gameManager->OwnFighterFell();
        if (GameOver) GameOver->Play();
    }
    if (damageAnim) damageAnim->SetBool("Death", true);
    StartSequence(ClearBoolLater("Death", 0.2));
}

// Knockback ---------------------------------------------------------------------------------

Sequence PlayerStats::ForceReadyLater() {
    co_await Seconds{forceDelay};
    forceReady = true;
}

// Pushes that arrive within forceDelay of the last accepted one are dropped, not queued. A fighter
// at the origin pushed along (1, 0, 0) turns to face (-1, 0, 0). While a turn is running no second
// one starts, but the impulse still applies.
void PlayerStats::Push(Vec3 dir, float force) {
    if (!isOwner() || !forceReady) return;
    forceReady = false;
    StartSequence(ForceReadyLater());
    // Face against the blow: towards where it came from.
    if (!rotateState) StartSequence(RotateToTarget(1.0f, transform().position() - dir));
    if (playerCon) playerCon->AddImpulse(dir * force);
}

void PlayerStats::ApplyForcePush(Vec3 dir) { Push(dir, hitForce); }
void PlayerStats::ApplyHardForcePush(Vec3 dir) { Push(dir, 10); }

// Turns about the vertical axis only, as the height difference is dropped. A point almost at the
// fighter's own position gives no direction and is skipped. At 60 frames per second each step
// covers 20 / 60, a third of the remaining angle, until it is within 0.01 or the time is up.
// rotateState must be lowered at the end, or Push would never turn the fighter again.
Sequence PlayerStats::RotateToTarget(float seconds, Vec3 point) {
    rotateState = true;
    Vec3 from = transform().position();
    Vec3 flat{point.x - from.x, 0, point.z - from.z};
    if (flat.SqrLength() > 1e-8f) {
        Quat target = Quat::LookRotation(flat);
        double until = world().time().time + seconds;
        while (world().time().time < until) {
            Quat now = transform().rotation();
            if (Angle(now, target) < 0.01f) break;
            transform().SetRotation(Slerp(now, target, world().time().deltaTime * 20));
            co_await NextFrame{};
        }
    }
    rotateState = false;
}

// Set-up -------------------------------------------------------------------------------------

void PlayerStats::HealthBarInitialize(float lives) {
    health = lives;
    if (healthBar) healthBar->SetFillAmount(startHealth != 0 ? lives / startHealth : 0);
    if (isMyself && gameManager) gameManager->ShowOwnHealth(startHealth != 0 ? lives / startHealth : 0);
}

// Expects four numbers parted by slashes: health, starting health, picture and power count.
// "80/100/3/2" gives startHealth 100, profilePic 3 and powerCounter 2, and the bar is drawn full.
void PlayerStats::SetGameSystemData(std::string data) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = data.find('/', start);
        // For the last part slash is npos, and substr cuts the oversized length at the end of the
        // text. Two slashes in a row give an empty part, which ParseNumber later refuses.
        parts.push_back(data.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // Parsed into locals first, so a bad part leaves the fields untouched. A startHealth of zero
    // or less is refused because the bar ratio divides by it.
    float h = 0, sh = 0;
    int avatar = 0, power = 0;
    // All four parts must read, or nothing is applied: a half-applied profile would leave the
    // copies of this fighter disagreeing.
    if (parts.size() != 4 || !ParseNumber(parts[0], h) || !ParseNumber(parts[1], sh) ||
        !ParseNumber(parts[2], avatar) || !ParseNumber(parts[3], power) || !std::isfinite(h) ||
        !std::isfinite(sh) || sh <= 0) {
        world().log().Warning("fighter", "SetGameSystemData ignored: malformed profile text '" + data + "'");
        return;
    }
    health = h;
    startHealth = sh;
    profilePic = avatar;
    powerCounter = power;
    HealthBarInitialize(startHealth);
}

// Starts a fighter in a role, for a first round or after a death. Each copy refills health, but
// only the owner moves the fighter, since the others follow its pose.
void PlayerStats::SetPlayerRole(std::string warriorRole) {
    playerRole = warriorRole;
    health = startHealth;
    if (!gameManager) gameManager = FighterHost::Find(world());
    bool owner = isOwner();
    Vec3 spawn;
    if (owner && gameManager && playerCon) {
        if (warriorRole == "Attacker") {
            if (gameManager->SpawnPoint(true, spawn)) playerCon->PlaceAt(spawn);
        } else if (gameManager->SpawnPoint(false, spawn)) {
            // Any role but "Attacker" lands at a random offset of up to 5 metres along x and z, so
            // that fighters sharing the spawn point are spread out. The height stays that of the
            // point.
            Vec3 base = spawn;
            float dx = static_cast<float>(world().random().Range(-5, 5));
            float dz = static_cast<float>(world().random().Range(-5, 5));
            playerCon->PlaceAt(base + Vec3{dx, 0, dz});
        }
    }
    if (playerCon && playerCon->dead) {
        ResetPowerCounter();
        playerCon->dead = false;
        // Revive is lowered by the movement code once the animator shows that state. Unarmed waits
        // half a second so that the revival can begin first.
        if (damageAnim) damageAnim->SetBool("Revive", true);
        StartSequence(ReviveThenUnarm());
    } else if (damageAnim) {
        damageAnim->SetBool("Unarmed", true);
    }
    if (owner && gameManager) gameManager->OwnRoleSet();
    GameSystem* profile = Profile();
    int count = profile ? profile->powerCount : powerCounter;
    if (owner) {
        if (Text* t = RoleCounter()) t->text = std::to_string(count);
    }
    powerCounter = count;
}

Sequence PlayerStats::ReviveThenUnarm() {
    co_await Seconds{0.5};
    if (damageAnim) damageAnim->SetBool("Unarmed", true);
}

void PlayerStats::SyncPlayerName(std::string name) { playerName = std::move(name); }
void PlayerStats::PlayerRoleComplete(bool roleStatus) { roleComplete = roleStatus; }

void PlayerStats::SetSequence(int num) {
    sequenceNum = num;
    auto* session = world().GetSystem<net::NetworkSession>();
    // Only the master client marks the sequence complete; a client without a session counts as its
    // own master.
    if (!session || session->IsMasterClient()) sequenceComplete = true;
}

void PlayerStats::UpdateWinScore(int receivedscore) {
    winscore = receivedscore;
    // The receiving client's own manager decides, whichever copy this is.
    FighterHost* gm = gameManager ? gameManager : FighterHost::Find(world());
    // final_settlement is only ever raised here, so a score arriving before the match is over
    // leaves it as it was.
    if (gm && gm->MatchOver()) final_settlement = true;
}

void PlayerStats::UpdateLoseScore(int receivedscore) { losescore = receivedscore; }

void PlayerStats::UpdatePowerCounter() {
    GameSystem* profile = Profile();
    // In test mode powers are not used up.
    if (profile && profile->testmodeON) return;
    --powerCounter;
    if (isOwner())
        if (Text* t = RoleCounter()) t->text = std::to_string(powerCounter);
}

void PlayerStats::ResetPowerCounter() {
    if (!isOwner()) return;
    GameSystem* profile = Profile();
    // Without a profile the present count is kept and merely drawn again.
    powerCounter = profile ? profile->powerCount : powerCounter;
    if (Text* t = RoleCounter()) t->text = std::to_string(powerCounter);
}

}  // namespace vantrel::game
