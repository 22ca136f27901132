#pragma once
// The game's window: SDL2 with an OpenGL 3.3 core context and a Dear ImGui context for the HUD.
// It pumps the window's events into an InputMapper, draws one World (scene, then HUD, then the
// window's help line), writes the back buffer as a PNG, and presents.
//
// One GameWindow at a time per process (ImGui has one current context). Main thread only. Works
// without an X server under SDL_VIDEODRIVER=offscreen (EGL with Mesa's software renderer).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace vantrel {
class GameObject;
class World;
}

namespace vantrel::client::window {

class HudLayout;
class HudPainter;
class HudRenderer;
struct PaintedText;
class InputMapper;
class SceneRenderer;

struct WindowConfig {
    int width = 1280, height = 720;  // window coordinates
    std::string title = "Vantrel: Attackers & Defenders";
    /// Wait for the display's refresh on each present. Off for runs of a fixed number of frames.
    bool vsync = true;
};

class GameWindow {
public:
    GameWindow();
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    /// Opens the window, its GL context, GLEW, the scene renderer and ImGui. False with `error`
    /// set when any of them is unavailable here; the object can then only be destroyed.
    bool Open(const WindowConfig& config, std::string& error);
    bool isOpen() const { return window_ != nullptr; }

    /// Moves the pending window events into `input`. False once the window has been closed.
    bool PollEvents(InputMapper& input);

    /// Size in window coordinates (pointer events and HUD layout).
    int width() const { return width_; }
    int height() const { return height_; }
    /// Size of the GL drawable in pixels (differs on high-density screens).
    int drawableWidth() const { return drawableWidth_; }
    int drawableHeight() const { return drawableHeight_; }

    /// Draws `world` into the back buffer: the scene, the HUD of `layout` (built at width() ×
    /// height()) with `heldButtons` lit, then the help line. `frameSeconds` advances ImGui.
    void Render(World& world, const HudLayout& layout, const std::vector<std::uint64_t>& heldButtons,
                float frameSeconds);
    /// Writes the back buffer (call after Render, before Present) as an RGB PNG of the drawable's
    /// size. False with `error` set when the file cannot be written.
    bool WriteScreenshot(const std::string& path, std::string& error);
    void Present();

    /// Draws `panel` of `world` alone into an offscreen picture, with `caption` on a strip under
    /// it, and writes it to `path` as an RGB PNG. Call between frames or at the end of one, with
    /// this window's context current. False with `error` set when it cannot be drawn or written.
    bool WriteResultCard(World& world, GameObject& panel, const std::string& caption, const std::string& path,
                         std::string& error);

    /// Shapes drawn by the last Render.
    int drawnShapes() const;
    /// The texts the last Render drew (HUD, overlays, advert), and whether the key help showed.
    std::vector<PaintedText> paintedTexts() const;
    bool helpLineShown() const;

private:
    void RefreshSize();
    /// Lays the HUD of the last Render over the scene, if it is not laid yet.
    void LayHud();
    SDL_Window* window_ = nullptr;
    void* glContext_ = nullptr;
    bool sdlVideo_ = false;
    bool imgui_ = false;
    bool imguiRenderer_ = false;
    bool offscreen_ = false;  // drawing without a display
    bool hudPending_ = false;  // the last Render's HUD is made but not laid over the scene yet
    int width_ = 0, height_ = 0, drawableWidth_ = 0, drawableHeight_ = 0;
    std::unique_ptr<SceneRenderer> scene_;
    std::unique_ptr<HudPainter> painter_;
    std::unique_ptr<HudRenderer> hud_;
};

/// True when SDL can open a window with an OpenGL 3.3 context here (a hidden probe window).
/// `why` receives the reason when it cannot.
bool CanOpenWindow(std::string* why = nullptr);

}  // namespace vantrel::client::window
