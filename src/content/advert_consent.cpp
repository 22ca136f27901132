/*
 * Builds the consent question as one tree: a root with the AdManager, a canvas under it, and a
 * dialog with three texts and two buttons. Each button passes its fixed answer to ConsentStatus.
 * The dialog is left inactive and handed over through ConsentDialog, so the manager can show it.
 */
#include "content/advert_consent.h"

#include "content/builder_util.h"
#include "profile/ad_manager.h"

namespace vantrel::content {

void AddAdManager(World& w) {
    GameObject* root = w.CreateObject("AdManager");
    auto* ads = root->AddComponent<game::AdManager>();
    GameObject* canvasObj = w.CreateObject("AdConsentCanvas", root);
    auto* canvas = canvasObj->AddComponent<Canvas>();
    canvas->sortingOrder = 100;
    auto* dialog = Widget<Image>(w, "ConsentDialog", canvasObj, {0.5f, 0.5f}, {0, 0}, {620, 300});
    dialog->color = Color{0.06f, 0.07f, 0.12f, 0.97f};
    GameObject* d = &dialog->gameObject();
    Label(w, "ConsentTitle", d, {0.5f, 0.83f}, {0, 0}, "Adverts that suit you?", 26, {560, 36});
    Label(w, "ConsentText", d, {0.5f, 0.62f}, {0, 0}, "Vantrel is free: adverts pay for it.", 17, {560, 26});
    Label(w, "ConsentText2", d, {0.5f, 0.5f}, {0, 0}, "May the adverts follow what you like?", 17, {560, 26});
    auto button = [&](const char* name, const char* caption, float x, Color face, bool answer) {
        auto* b = Widget<Button>(w, name, d, {x, 0.2f}, {0, 0}, {220, 54});
        auto* img = b->gameObject().AddComponent<Image>();
        img->rect = b->rect;
        img->color = face;
        Label(w, std::string(name) + " Label", &b->gameObject(), {0.5f, 0.5f}, {0, 0}, caption, 17, {210, 40});
        // The handler runs after this function has returned, so it copies the pointer and the
        // answer; a reference to either would dangle by then.
        b->onClick.push_back([ads, answer] { ads->ConsentStatus(answer); });
    };
    button("ConsentYes", "Yes, personalise", 0.28f, Color{0.2f, 0.5f, 0.3f, 1}, true);
    button("ConsentNo", "No, keep it general", 0.72f, Color{0.35f, 0.3f, 0.3f, 1}, false);
    d->SetActive(false);
    ads->ConsentDialog = d;
}

}  // namespace vantrel::content
