/*
 * Takes one look at the advert on the screen, closes it when both the caller and the advert
 * permit, and reports the state left afterwards.
 */
#include "bots/advert_eyes.h"

#include <cstdio>

#include "engine/world.h"
#include "platform/adverts.h"

namespace vantrel::bots {

AdvertGlance LookAtAdvert(World& world, bool mayClose) {
    AdvertGlance glance;
    auto* ads = world.Service<platform::AdvertService>();
    auto shown = ads ? ads->OnScreen() : std::nullopt;
    if (!shown) return glance;
    const bool rewarded = shown->format == platform::AdFormat::Rewarded;
    // Closing a rewarded video before its end forfeits what it was watched for.
    if (mayClose && shown->canClose && (!rewarded || shown->rewardEarned)) {
        ads->Close();
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", shown->shownSeconds);
        glance.closed = std::string("closed the ") + (rewarded ? "rewarded video" : "advert") + " after " + seconds +
                        " s on the screen";
    }
    // Asked afresh instead of reusing `shown`, which still describes the advert as it was before
    // Close().
    glance.covered = ads->OnScreen().has_value();
    return glance;
}

}  // namespace vantrel::bots
