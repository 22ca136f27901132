/*
 * Works the HUD out afresh from the match manager's state in each LateUpdate instead of reacting
 * to events. Start finds the manager on the same object and has it bind its buttons; without one,
 * LateUpdate returns at once. Little is carried between frames: the watched fighter, which keeps
 * the camera on one target, and the last countdown text and round flag, which turn lasting state
 * into single sounds.
 */
#include "match/hud/hud_view.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "match/mobile_game_manager.h"
#include "profile/ad_manager.h"

namespace vantrel::game {

namespace {
constexpr Color kLivingName = Color::White();
constexpr Color kFallenName{0.6f, 0.6f, 0.6f, 0.8f};

// Puts avatar `index` (the manager's AvatarSprite name) on `image`, without building the name
// when it is one of the listed avatars and without writing a sprite the image already shows.
void ShowAvatar(const MobileGameManager& gm, Image& image, int index) {
    if (const std::string* listed = gm.ListedAvatar(index)) {
        if (image.sprite != *listed) image.sprite = *listed;
        return;
    }
    image.sprite = gm.AvatarSprite(index);
}
}  // namespace

void MatchHudView::Start() {
    gm_ = gameObject().GetComponent<MobileGameManager>();
    if (!gm_) {
        world().log().Error("match", "MatchHudView needs the match manager on its object");
        return;
    }
    gm_->BindHudButtons();
}

// An inactive fighter counts as fallen, as does one whose controller is marked dead; an active one
// without a PlayerController counts as living. The world is asked before the pointer is used,
// because a fighter kept from an earlier frame may have been destroyed since.
bool MatchHudView::Alive(GameObject* fighter) const {
    if (!fighter || !world().IsAlive(fighter) || !fighter->activeInHierarchy()) return false;
    auto* pc = fighter->GetComponent<PlayerController>();
    return !(pc && pc->dead);
}

void MatchHudView::LateUpdate() {
    if (!gm_) return;
    if (auto* ads = world().Instance<AdManager>()) gm_->adMode = ads->adMode;
    if (gm_->hud.shareCaptionText) gm_->hud.shareCaptionText->text = gm_->share_caption;
    RefreshSlots();
    RefreshLayers();
    FollowLivingFighter();
    CountdownSounds();
}

void MatchHudView::CountdownSounds() {
    MatchHud& hud = gm_->hud;
    if (hud.readyPanel && hud.readyText && hud.readyPanel->activeInHierarchy()) {
        // Compares text, not time: going from "3" to "2" plays the sound, a second frame of "2"
        // does not.
        if (hud.readyText->text != lastCountdown_) {
            if (hud.countdownSound) hud.countdownSound->Play();
            lastCountdown_ = hud.readyText->text;
        }
    } else {
        // Forgetting the text lets the next countdown sound on its first value even if that equals
        // the last one shown.
        lastCountdown_.clear();
    }
    // Sounds on the frame where startmatch turns true. roundRunning_ still holds the previous
    // frame's value here, so it must be updated after this test.
    if (gm_->startmatch && !roundRunning_ && hud.goSound) hud.goSound->Play();
    roundRunning_ = gm_->startmatch;
}

void MatchHudView::RefreshSlots() {
    MatchHud& hud = gm_->hud;
    // Each fighter's stats looked up once: the slots are refreshed on every frame.
    slotFighters_.clear();
    for (GameObject* w : gm_->warriors)
        if (PlayerStats* s = gm_->StatsOf(w)) slotFighters_.push_back({w, s});
    if (slotFighters_.empty()) return;  // before the sequence is known the slots stay as they are
    PlayerStats* attacker = nullptr;
    // The first match wins; a second fighter with this role would be listed among the defenders.
    for (const SlotFighter& f : slotFighters_)
        if (f.stats->playerRole == "Attacker") {
            attacker = f.stats;
            break;
        }
    if (attacker)
        shownAttacker_ = attacker->playerName;
    else
        shownAttacker_.clear();
    if (hud.attackerName) hud.attackerName->text = shownAttacker_;
    if (hud.attackerAvatar) {
        if (attacker)
            ShowAvatar(*gm_, *hud.attackerAvatar, attacker->profilePic);
        else
            hud.attackerAvatar->sprite.clear();
        hud.attackerAvatar->color = attacker ? Color::White() : Color{1, 1, 1, 0.25f};
    }
    // Advances only when a fighter is placed, so skipping the attacker leaves no gap: with the
    // attacker second of four, the first, third and fourth fighters take slots 0, 1 and 2.
    std::size_t slot = 0;
    for (const SlotFighter& f : slotFighters_) {
        PlayerStats* s = f.stats;
        if (s == attacker || slot >= hud.defenderSlots.size()) continue;
        if (hud.defenderSlots[slot]) hud.defenderSlots[slot]->SetActive(true);
        const bool named = slot < hud.defenderNames.size() && hud.defenderNames[slot];
        const bool pictured = slot < hud.defenderAvatars.size() && hud.defenderAvatars[slot];
        const bool alive = (named || pictured) && Alive(f.fighter);
        if (named) {
            hud.defenderNames[slot]->text = s->playerName;
            hud.defenderNames[slot]->color = alive ? kLivingName : kFallenName;
        }
        if (pictured) {
            ShowAvatar(*gm_, *hud.defenderAvatars[slot], s->profilePic);
            hud.defenderAvatars[slot]->color = alive ? Color::White() : Color{1, 1, 1, 0.35f};
        }
        ++slot;
    }
    // Continues from the first unused slot: three defenders in four slots hide slot 3.
    for (; slot < hud.defenderSlots.size(); ++slot)
        if (hud.defenderSlots[slot]) hud.defenderSlots[slot]->SetActive(false);
}

void MatchHudView::RefreshLayers() {
    MatchHud& hud = gm_->hud;
    auto shown = [](GameObject* g) { return g && g->activeSelf(); };
    bool results = shown(gm_->ScorePanel);
    auto* ads = world().Instance<AdManager>();
    bool consent = ads && ads->ConsentDialog && ads->ConsentDialog->activeInHierarchy();
    bool covered = results || consent || shown(gm_->QuitPanel) || shown(hud.settingsPanel) || shown(gm_->loading_screen);
    // Equality means the layer is in the wrong state, so SetActive is called only on a change; the
    // health bars below use the same test.
    if (hud.playLayer && hud.playLayer->activeSelf() == covered) hud.playLayer->SetActive(!covered);
    // The bars over the other fighters belong to the arena, not to the result panel.
    for (GameObject* w : gm_->warriors)
        if (PlayerStats* s = gm_->StatsOf(w); s && s->healthUI && s->healthUI->enabled() == results)
            s->healthUI->SetEnabled(!results);
}

void MatchHudView::FollowLivingFighter() {
    GameObject* cam = gm_->spectatorCam;
    if (!gm_->spectatorMode || !cam) {
        watched_ = nullptr;
        return;
    }
    // The target is kept until it falls, so the camera does not jump between fighters; then the
    // first living fighter in sequence order, other than this client's own, replaces it.
    if (!Alive(watched_) || watched_ == gm_->myPlayer) {
        watched_ = nullptr;
        for (GameObject* w : gm_->warriors)
            if (w != gm_->myPlayer && gm_->StatsOf(w) && Alive(w)) {
                watched_ = w;
                break;
            }
    }
    if (GameObject* wait = gm_->waitPanel)
        if (GameObject* line = wait->FindChild("WatchingText"))
            if (auto* t = line->GetComponent<Text>()) {
                PlayerStats* s = gm_->StatsOf(watched_);
                t->text = s ? "Watching " + s->playerName : "";
            }
    if (!watched_) return;
    Transform& target = watched_->transform();
    Vec3 focus = target.position() + Vec3{0, 1.2f, 0};
    Vec3 back = target.forward();
    back.y = 0;
    // A forward direction that is nearly vertical leaves almost no length once y is dropped, and
    // normalizing that would give no usable direction.
    if (back.Length() < 1e-3f) back = Vec3::Forward();
    back = back.Normalized();
    // Despite its name, back holds the forward direction, so subtracting it lands behind: a
    // fighter at the origin facing (0, 0, 1) puts the camera at (0, 4.5, -7) with the default
    // distances.
    Vec3 place = target.position() - back * followDistance + Vec3{0, followHeight, 0};
    // At sharpness 4, a 0.025 s frame closes a tenth of the remaining gap. The upper clamp keeps a
    // frame longer than 0.25 s from overshooting the place.
    float k = std::clamp(world().time().deltaTime * followSharpness, 0.0f, 1.0f);
    Transform& t = cam->transform();
    Vec3 at = t.position() + (place - t.position()) * k;
    t.SetPosition(at);
    t.SetRotation(Quat::LookRotation(focus - at));
}

}  // namespace vantrel::game
