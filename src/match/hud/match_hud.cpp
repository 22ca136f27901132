// The HUD operations of the match manager: action icons and counters, the voice switch, the quit
// panel, the mood call, and sharing the result to Facebook or through the share sheet.

#include <filesystem>

#include "engine/game_object.h"
#include "engine/world.h"
#include "fighter/player_stats.h"
#include "match/mobile_game_manager.h"
#include "platform/share.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {

// A null image or an index outside the list leaves the current icon in place, so callers can pass
// computed indexes without checking the list's size.
void SetSprite(Image* image, const std::vector<std::string>& icons, int index) {
    if (!image || index < 0 || static_cast<std::size_t>(index) >= icons.size()) return;
    image->sprite = icons[static_cast<std::size_t>(index)];
}

/// The attack button's icon: the image of its first child that has one.
Image* FirstChildImage(GameObject* button) {
    if (!button) return nullptr;
    for (Transform* child : button->transform().children())
        if (auto* img = child->gameObject().GetComponent<Image>()) return img;
    return nullptr;
}

}  // namespace

// Type 4 shows AFireLeft and the variant kick and punch icons but leaves the roll icon alone; 0 to
// 3 put the base icons back. Any other value just hides AFireLeft.
void MobileGameManager::UpdateIcons(int type) {
    if (type == 4) {
        Show(AFireLeft, true);
        SetSprite(AKick, kickVariationIcons, 1);
        SetSprite(AFist, punchVariationIcons, 1);
        SetSprite(FirstChildImage(Abtn), UltimateIcons, 4);
    } else if (type >= 0 && type <= 3) {
        Show(AFireLeft, false);
        SetSprite(AKick, kickVariationIcons, 0);
        SetSprite(AFist, punchVariationIcons, 0);
        SetSprite(FirstChildImage(Abtn), UltimateIcons, type);
        // The roll list runs against the type: type 0 takes icon 4 and type 3 takes icon 1. Icon 0
        // is left to DefaultIcons.
        SetSprite(Arollbtn, rollVariationIcons, 4 - type);
    } else {
        Show(AFireLeft, false);
    }
}

// Not the same as UpdateIcons(0): the punch icon is 2 instead of 0, and the roll icon 0 instead of
// 4.
void MobileGameManager::DefaultIcons() {
    Show(AFireLeft, false);
    SetSprite(AKick, kickVariationIcons, 0);
    SetSprite(AFist, punchVariationIcons, 2);
    SetSprite(FirstChildImage(Abtn), UltimateIcons, 0);
    SetSprite(Arollbtn, rollVariationIcons, 0);
}

void MobileGameManager::UpdateAttackCounter() {
    if (attackCounter && gameSystem) attackCounter->text = std::to_string(gameSystem->powerCount);
}

void MobileGameManager::UpdateDefenseCounter() {
    PlayerStats* me = MyStats();
    if (!me) return;
    // This spends one power as well as showing the count, so calling it merely to redraw the text
    // would lose one. The count drops even when there is no counter text.
    --me->powerCounter;
    if (defenseCounter) defenseCounter->text = std::to_string(me->powerCounter);
}

// Meant to run once per manager, from MatchHudView::Start. Handlers are appended, so a second call
// would run each twice per click, and the voice switch would flip and flip straight back.
void MobileGameManager::BindHudButtons() {
    voicemanager = world().Service<platform::VoiceService>();
    // Hands the service the current setting at once, so that transmission and the icon agree
    // before the first click.
    if (voicemanager) voicemanager->SetTransmit(voiceEnable);
    if (voice_button) {
        voice_button->sprite = voiceEnable ? voice_on : voice_off;
        if (auto* b = voice_button->gameObject().GetComponent<Button>())
            b->onClick.push_back([this] { ChangeVoiceChatStatus(); });
    }
    if (hud.quitConfirm) hud.quitConfirm->onClick.push_back([this] { LeaveRoom(); });
    if (hud.quitCancel) hud.quitCancel->onClick.push_back([this] { ClosePanel(); });
    if (FB_Share_BT)
        if (auto* b = FB_Share_BT->GetComponent<Button>()) b->onClick.push_back([this] { ShareFB(); });
    if (WA_Share_BT)
        if (auto* b = WA_Share_BT->GetComponent<Button>()) b->onClick.push_back([this] { ShareWhatsApp(); });
}

void MobileGameManager::ChangeVoiceChatStatus() {
    voiceEnable = !voiceEnable;
    if (voicemanager) voicemanager->SetTransmit(voiceEnable);
    else world().log().Warning("match", "no voice service on this device; the switch changes nothing");
    if (voice_button) voice_button->sprite = voiceEnable ? voice_on : voice_off;
}

void MobileGameManager::ShowQuitPanel() { Show(QuitPanel, true); }

void MobileGameManager::ClosePanel() { Show(QuitPanel, false); }

void MobileGameManager::SetMood(int mood) { StartSequence(MoodLater(mood)); }

// The fighter is looked up after the wait, so one that went away in those 2 s is not reached
// through an old pointer. Calls are not merged: two moods set one second apart are both applied,
// one second apart.
Sequence MobileGameManager::MoodLater(int mood) {
    co_await Seconds{2};
    PlayerStats* me = MyStats();
    if (me && me->damageAnim) me->damageAnim->SetInteger("Mood", mood);
}

// Also activates the text's object, so a status line that starts hidden appears with its first
// message. Without that text the message is dropped.
void MobileGameManager::SetShareStatus(const std::string& text) {
    if (hud.shareStatus) {
        hud.shareStatus->text = text;
        Show(&hud.shareStatus->gameObject(), true);
    }
}

void MobileGameManager::ShareFB() {
    auto* fb = world().Service<platform::FacebookShare>();
    if (!fb) {
        world().log().Error("match", "ShareLink Error: no Facebook sharing on this device");
        SetShareStatus("Facebook sharing is not available");
        return;
    }
    platform::FeedShareRequest r;
    r.link = gameSystem ? gameSystem->playstoreLink : "";
    r.linkName = share_title;
    r.linkCaption = share_caption;
    r.linkDescription = share_description;
    r.picture = promo_image_url;
    // Captured separately from this, because the answer may arrive after the manager's object has
    // gone.
    World* w = &world();
    GameObject* self = &gameObject();
    fb->FeedShare(r, [this, w, self](const platform::FeedShareResult& result) {
        // Has to come first: SetShareStatus works on this, which is usable only while the object
        // lives.
        if (!w->IsAlive(self)) return;
        // Cancelling takes precedence over an error text. An answer with neither counts as shared,
        // even when its postId is empty.
        if (result.cancelled || !result.error.empty()) {
            w->log().Log("match", "ShareLink Error: " + (result.cancelled ? std::string("cancelled") : result.error));
            SetShareStatus("Not shared: " + (result.cancelled ? std::string("cancelled") : result.error));
        } else if (result.postId.empty()) {
            w->log().Log("match", "ShareLink success!");
            SetShareStatus("Shared to Facebook");
        } else {
            w->log().Log("match", result.postId);
            SetShareStatus("Shared to Facebook");
        }
    });
}

void MobileGameManager::ShareWhatsApp() { StartSequence(ShareScreenshot()); }

Sequence MobileGameManager::ShareScreenshot() {
    // The card is drawn from the finished frame, so the whole result panel is on it.
    co_await EndOfFrame{};
    auto* capture = world().Service<platform::ResultCardCapture>();
    auto* sheet = world().Service<platform::ShareSheet>();
    // Both services are needed; if both are absent, the message names only the capture.
    if (!capture || !sheet) {
        std::string why = !capture ? "no screen to draw the result card from" : "no share sheet on this device";
        world().log().Error("match", "cannot share the result: " + why);
        SetShareStatus("Cannot share: " + why);
        co_return;
    }
    std::error_code ec;
    // The world's name keeps differently named worlds from writing to the same card file. The
    // error_code overloads report failure without throwing, and ec is not examined: the result of
    // the capture below decides whether sharing goes on.
    std::filesystem::path cache = std::filesystem::temp_directory_path(ec) / "vantrel-cache" / world().name();
    std::filesystem::create_directories(cache, ec);
    std::string file = (cache / "shared img.png").string();
    std::string error;
    if (!capture->CaptureResultCard(file, share_caption, error)) {
        world().log().Error("match", "cannot share the result: " + error);
        SetShareStatus("Cannot share: " + error);
        co_return;
    }
    platform::ShareRequest r;
    r.file = file;
    r.title = share_title;
    r.subject = share_caption;
    r.text = share_description + " Download now : " + (gameSystem ? gameSystem->playstoreLink : std::string());
    World* w = &world();
    GameObject* self = &gameObject();
    // The outcome is logged through the captured world even if the manager's object has gone; only
    // the on-screen status needs that object alive.
    sheet->Share(r, [this, w, self](const platform::ShareResult& result) {
        w->log().Log("match", "share: " + result.message);
        if (w->IsAlive(self)) SetShareStatus(result.message);
    });
}

}  // namespace vantrel::game
