#pragma once
// Draws the HUD's named pictures with ImGui draw lists: the avatars ("avatar_0" .. "avatar_11",
// one portrait per hero: its colours, hair and initial) and the action icons ("icon_fist",
// "icon_ult_sword", "icon_voice_off", ...). A name it does not know is drawn as a plain tile of a
// colour of its own, so an unknown picture still shows.
//
// Main thread only, inside an ImGui frame.

#include <string>

#include "client/window/hud_layout.h"
#include "engine/ui.h"

struct ImDrawList;
struct ImFont;

namespace vantrel::client::window {

/// True when `sprite` is one this module draws as a picture (not a plain tile).
bool IsKnownSprite(const std::string& sprite);

/// Draws `sprite` filling `r`, multiplied by `tint` (alpha fades it).
void DrawSprite(ImDrawList* dl, ImFont* font, const std::string& sprite, const ScreenRect& r, Color tint);

}  // namespace vantrel::client::window
