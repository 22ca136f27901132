#pragma once
// What a computer player does about an advert on its screen, as a person does: while one covers
// the screen it touches nothing of the game, and it presses the advert's close button as soon as
// that works. An interstitial lets itself be closed after its first seconds; a rewarded video
// could be left at any time, but a person who asked for it watches it to its end, where it earns
// its reward, and closes it then. Main thread only.

#include <string>

namespace vantrel {
class World;
}

namespace vantrel::bots {

struct AdvertGlance {
    /// An advert still covers the screen after this look.
    bool covered = false;
    /// What the player did, when it closed one ("closed the advert after 3.0 s on the screen").
    std::string closed;
};

/// Looks at the world's advert screen; with `mayClose` closes the advert on it once it lets one.
AdvertGlance LookAtAdvert(World& world, bool mayClose);

}  // namespace vantrel::bots
