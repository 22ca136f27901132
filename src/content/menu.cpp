// The menu scene "Main": for now the player profile object; the lobby, selection screens and
// chat panels join it as they are built.

#include "content/builder_util.h"
#include "content/content.h"
#include "profile/game_system.h"

namespace vantrel::content {

void AddMenu(ContentRegistry& registry, const Tuning& tuning) {
    game::ProfileTuning profile = tuning.profile;
    registry.AddScene("Main", [profile](World& w) {
        GameObject* obj = w.CreateObject("GameSystem");
        auto* gs = obj->AddComponent<game::GameSystem>();
        gs->ApplyTuning(profile);
        GameObject* canvas = w.CreateObject("MenuCanvas");
        canvas->AddComponent<Canvas>();
        gs->menuCoins = Label(w, "MenuCoins", canvas, {0.9f, 0.95f}, {0, 0}, "0", 20, {120, 30});
        gs->levelText = Label(w, "LevelText", canvas, {0.2f, 0.8f}, {0, 0}, "", 18);
        gs->totalmatchesText = Label(w, "TotalMatches", canvas, {0.2f, 0.75f}, {0, 0}, "", 18);
        gs->matchwinsText = Label(w, "MatchWins", canvas, {0.2f, 0.7f}, {0, 0}, "", 18);
        gs->matchlostText = Label(w, "MatchLost", canvas, {0.2f, 0.65f}, {0, 0}, "", 18);
        gs->matchdrawText = Label(w, "MatchDraws", canvas, {0.2f, 0.6f}, {0, 0}, "", 18);
        gs->killsText = Label(w, "Kills", canvas, {0.2f, 0.55f}, {0, 0}, "", 18);
        gs->survivesText = Label(w, "Survives", canvas, {0.2f, 0.5f}, {0, 0}, "", 18);
        AddChatPanel(w, canvas);
    });
}

}  // namespace vantrel::content
