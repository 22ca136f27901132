/*
 * Owns the SDL window, its OpenGL context and the ImGui state, and takes each frame through them.
 * PollEvents hands input to the mapper, Render draws the scene and prepares the HUD's draw data,
 * and Present lays the HUD over the scene and swaps. Between Render and Present the HUD is only
 * pending; screenshots and result cards lay it first too, so the order of calls does not change
 * the picture. Open builds everything in stages and notes each one, which lets the destructor undo
 * a window that opened only halfway.
 */
#include "client/window/game_window.h"

#include <GL/glew.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "client/window/hud_layout.h"
#include "client/window/hud_painter.h"
#include "client/window/hud_renderer.h"
#include "client/window/input_mapper.h"
#include "client/window/scene_renderer.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace vantrel::client::window {

namespace {

// These attributes act on windows and contexts created afterwards, so this has to run before
// SDL_CreateWindow.
void RequestGl33Core() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
}

// SDL falls back to its invisible drivers when there is no display; only a run that asks for one
// by name (tests, screenshots) may use them.
bool InitVideo(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no video here: ") + SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    std::string name = driver ? driver : "";
    if (name == "offscreen" || name == "dummy") {
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        if (!asked || name != asked) {
            // Balances the init above, so a false return leaves no hold on the video subsystem and
            // the caller must not quit it again.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            error = "no display (set SDL_VIDEODRIVER=offscreen to draw without one)";
            return false;
        }
    }
    return true;
}

std::string KeyName(SDL_Keycode key) {
    std::string name = SDL_GetKeyName(key);
    // tolower is undefined for negative values, and bytes of a non-ASCII key name can be negative
    // as char, hence the cast.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// For other buttons it returns false and leaves the output unset, so callers must check the result
// before they use it.
bool ToPointerButton(Uint8 sdlButton, PointerButton& out) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: out = PointerButton::Left; return true;
        case SDL_BUTTON_RIGHT: out = PointerButton::Right; return true;
        case SDL_BUTTON_MIDDLE: out = PointerButton::Middle; return true;
        default: return false;
    }
}

}  // namespace

GameWindow::GameWindow() = default;

// Takes things down in the reverse of the order Open made them. The context is made current first
// because the renderers free their OpenGL objects through it, and the ImGui backend shuts down
// while the ImGui context still exists. Each step checks its own pointer or flag, so this also
// works after Open failed midway.
GameWindow::~GameWindow() {
    if (window_ && glContext_) SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(glContext_));
    if (scene_) scene_->Shutdown();
    scene_.reset();
    if (hud_) hud_->Shutdown();
    hud_.reset();
    if (imguiRenderer_) ImGui_ImplOpenGL3_Shutdown();
    if (imgui_) ImGui::DestroyContext();
    if (glContext_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext_));
    if (window_) SDL_DestroyWindow(window_);
    if (sdlVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GameWindow::Open(const WindowConfig& config, std::string& error) {
    if (!InitVideo(error)) return false;
    // Set as soon as the init has succeeded, so the destructor quits the subsystem exactly when
    // this object holds it, even if a later step fails.
    sdlVideo_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    offscreen_ = driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy");
    RequestGl33Core();
    window_ = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config.width,
                               config.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        error = std::string("cannot create the window: ") + SDL_GetError();
        return false;
    }
    glContext_ = SDL_GL_CreateContext(window_);
    if (!glContext_) {
        error = std::string("no OpenGL 3.3 context: ") + SDL_GetError();
        return false;
    }
    SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(glContext_));
    SDL_GL_SetSwapInterval(config.vsync ? 1 : 0);
    // Must be set before glewInit: it makes GLEW load entry points that a core context does not
    // list in the old extension string.
    glewExperimental = GL_TRUE;
    GLenum glew = glewInit();
    // Under EGL GLEW reports that there is no GLX display, yet the GL functions are loaded.
    if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
        error = "GLEW cannot load OpenGL: " + std::string(reinterpret_cast<const char*>(glewGetErrorString(glew)));
        return false;
    }
    // Since one GLEW error is let through above, two functions the drawing relies on are checked
    // directly.
    if (!glCreateShader || !glGenVertexArrays) {
        error = "OpenGL 3.3 functions are missing";
        return false;
    }
    // Empties the error queue, as glewInit can leave an error behind in a core context that a
    // later check would take for its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    scene_ = std::make_unique<SceneRenderer>();
    if (!scene_->Init(error)) return false;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    imgui_ = true;
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files into the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    painter_ = std::make_unique<HudPainter>();
    painter_->LoadFonts();
    if (!ImGui_ImplOpenGL3_Init("#version 330")) {
        error = "the ImGui OpenGL renderer cannot start";
        return false;
    }
    imguiRenderer_ = true;
    hud_ = std::make_unique<HudRenderer>();
    if (!hud_->Init(error)) return false;
    RefreshSize();
    return true;
}

// The window size is in the units of mouse positions, the drawable size in pixels; on a high-DPI
// display they differ. If the window size is not positive, the drawable size takes its place.
void GameWindow::RefreshSize() {
    SDL_GetWindowSize(window_, &width_, &height_);
    SDL_GL_GetDrawableSize(window_, &drawableWidth_, &drawableHeight_);
    if (width_ <= 0 || height_ <= 0) width_ = drawableWidth_, height_ = drawableHeight_;
}

bool GameWindow::PollEvents(InputMapper& input) {
    if (!window_) return false;
    bool open = true;
    SDL_Event e;
    // The whole queue is emptied even after a quit event, so input from the same batch still
    // reaches the mapper.
    while (SDL_PollEvent(&e)) {
        PointerButton b;
        switch (e.type) {
            case SDL_QUIT: open = false; break;
            case SDL_KEYDOWN:
                // Repeats are dropped, so a held key gives one KeyDown. Repeated letters in a text
                // field still arrive as SDL_TEXTINPUT events.
                if (!e.key.repeat) input.KeyDown(KeyName(e.key.keysym.sym));
                break;
            case SDL_KEYUP: input.KeyUp(KeyName(e.key.keysym.sym)); break;
            case SDL_TEXTINPUT: input.TextInput(e.text.text); break;
            case SDL_MOUSEBUTTONDOWN:
                if (ToPointerButton(e.button.button, b))
                    input.PointerDown(b, {static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
                break;
            case SDL_MOUSEBUTTONUP:
                if (ToPointerButton(e.button.button, b))
                    input.PointerUp(b, {static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
                break;
            case SDL_MOUSEMOTION:
                input.PointerMove({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)});
                break;
            case SDL_WINDOWEVENT:
                // Once the focus is gone the key-up events go elsewhere, so whatever is held must
                // be let go here or it would stay down.
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) input.ReleaseAll();
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
                break;
            default: break;
        }
    }
    // Read after the events, so a resize handled in this poll already counts for the next Render.
    RefreshSize();
    return open;
}

void GameWindow::Render(World& world, const HudLayout& layout, const std::vector<std::uint64_t>& heldButtons,
                        float frameSeconds) {
    if (!window_) return;
    scene_->Draw(world, drawableWidth_, drawableHeight_);

    ImGuiIO& io = ImGui::GetIO();
    // The HUD is laid out in window units and scaled to pixels: a window 800 wide with a drawable
    // 1600 wide gives a scale of 2. The scene above is drawn straight in pixels.
    io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
    io.DisplayFramebufferScale = ImVec2(width_ > 0 ? static_cast<float>(drawableWidth_) / static_cast<float>(width_) : 1,
                                        height_ > 0 ? static_cast<float>(drawableHeight_) / static_cast<float>(height_) : 1);
    // Fixed steps keep the picture of a run the same every time.
    io.DeltaTime = frameSeconds > 0 ? frameSeconds : 1.0f / 60;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    painter_->Paint(layout, heldButtons);
    painter_->PaintOverlay(world, layout);
    painter_->PaintAdvert(world, layout);
    // Closes the ImGui frame. Its draw data stays valid until the next NewFrame, which is what
    // lets LayHud use it later.
    ImGui::Render();
    // The HUD goes over the scene when the frame is shown (or its picture taken), not now. Laying
    // it reads the HUD's kept picture, and a software renderer waits there until the scene above
    // is drawn: the game steps the other worlds of the frame meanwhile instead of waiting.
    hudPending_ = true;
}

// Lays the HUD at most once per Render. The flag is cleared first, so a screenshot followed by
// Present does not blend the half-transparent parts over the picture twice.
void GameWindow::LayHud() {
    if (!hudPending_ || !hud_) return;
    hudPending_ = false;
    hud_->Render(*ImGui::GetDrawData(), drawableWidth_, drawableHeight_);
}

namespace {

/// Bottom-up GL rows to a top-down PNG.
bool WritePng(const std::string& path, int w, int h, std::string& error) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    // By default OpenGL pads rows to 4 bytes: at width 101 a row of 303 bytes would take 304 and
    // the read would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<unsigned char> flipped(pixels.size());
    std::size_t row = static_cast<std::size_t>(w) * 3;
    // Row 0 of the output takes row h - 1 of the read pixels, the top of the picture.
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(h - 1 - y)), row,
                    flipped.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)));
    if (!stbi_write_png(path.c_str(), w, h, 3, flipped.data(), static_cast<int>(row))) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

bool GameWindow::WriteResultCard(World& world, GameObject& panel, const std::string& caption, const std::string& path,
                                 std::string& error) {
    (void)world;
    if (!window_ || !imguiRenderer_) {
        error = "no window to draw the card with";
        return false;
    }
    if (!panel.activeInHierarchy()) {
        error = "the result panel is not shown";
        return false;
    }
    // The card: the panel at its reference size, and a strip for the caption under it.
    const Widget* w = nullptr;
    // The first Widget among the components gives the card's size. The cast sets w on every pass,
    // so it ends null when there is none, and the default size applies.
    for (auto& c : panel.components())
        if ((w = dynamic_cast<const Widget*>(c.get()))) break;
    const int cardW = w ? static_cast<int>(w->rect.size.x) : 900;
    const int panelH = w ? static_cast<int>(w->rect.size.y) : 560;
    const int stripH = 90;
    const int cardH = panelH + stripH;
    SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(glContext_));
    // A pending HUD belongs to the window's frame, so it is laid before the card's framebuffer is
    // bound.
    LayHud();
    GLuint fbo = 0, colour = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &colour);
    // A colour buffer is enough, since ImGui draws its triangles in order without a depth test.
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, cardW, cardH);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
        glViewport(0, 0, cardW, cardH);
        glClearColor(0.03f, 0.03f, 0.06f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        HudLayout card;
        card.BuildPanel(panel, static_cast<float>(cardW), static_cast<float>(panelH));
        ImDrawList list(ImGui::GetDrawListSharedData());
        // This list belongs to no ImGui window, so the reset, the font texture and the clip
        // rectangle that a window would set up are supplied by hand, before anything is added.
        list._ResetForNewFrame();
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        list.PushClipRect({0, 0}, {static_cast<float>(cardW), static_cast<float>(cardH)});
        // The painter's record of painted texts is saved around the card and put back after it, so
        // paintedTexts() goes on telling what the window shows.
        std::vector<PaintedText> keep = painter_->painted();
        painter_->PaintInto(&list, card, {});
        // The strip: the caption and the game's name.
        float y0 = static_cast<float>(panelH);
        list.AddRectFilled({0, y0}, {static_cast<float>(cardW), static_cast<float>(cardH)}, IM_COL32(20, 24, 48, 255));
        list.AddRectFilled({0, y0}, {static_cast<float>(cardW), y0 + 4}, IM_COL32(255, 200, 90, 255));
        auto centred = [&](const std::string& t, float px, float cy, ImU32 colour) {
            ImFont* font = painter_->FontFor(px);
            ImVec2 size = font->CalcTextSizeA(px, 1e9f, 0, t.c_str());
            // Centres the text on the card's width and on cy: a text 300 wide on a card of 900
            // starts at x 300.
            list.AddText(font, px, {(static_cast<float>(cardW) - size.x) * 0.5f, cy - size.y * 0.5f}, colour, t.c_str());
        };
        centred(caption, 24, y0 + 34, IM_COL32(255, 230, 160, 255));
        centred("Vantrel: Attackers & Defenders", 16, y0 + 68, IM_COL32(220, 225, 240, 255));
        // Draw data filled by hand for this single list, outside any ImGui frame. The scale is 1
        // because the card is measured in its own pixels, whatever the window's DPI.
        ImDrawData data;
        ImDrawList* lists[] = {&list};
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.TotalVtxCount = list.VtxBuffer.Size;
        data.TotalIdxCount = list.IdxBuffer.Size;
        data.DisplayPos = {0, 0};
        data.DisplaySize = {static_cast<float>(cardW), static_cast<float>(cardH)};
        data.FramebufferScale = {1, 1};
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        // The pixels are read while the card's framebuffer is still bound, with its colour
        // attachment as the source.
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        ok = WritePng(path, cardW, cardH, error);
        painter_->RestorePainted(std::move(keep));
    } else {
        error = "the offscreen picture for the card cannot be made";
    }
    // Runs whether or not the card was written: the window's framebuffer and viewport must be back
    // before the next drawing, and the buffers are freed.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &colour);
    glDeleteFramebuffers(1, &fbo);
    glViewport(0, 0, drawableWidth_, drawableHeight_);
    return ok;
}

bool GameWindow::WriteScreenshot(const std::string& path, std::string& error) {
    if (!window_) {
        error = "no window";
        return false;
    }
    LayHud();
    // Reads the back buffer, so this must come after Render and before Present: once swapped, its
    // content is undefined. The picture has the drawable size in pixels, not the window size.
    glReadBuffer(GL_BACK);
    return WritePng(path, drawableWidth_, drawableHeight_, error);
}

void GameWindow::Present() {
    if (!window_) return;
    // The last chance to lay the HUD before the swap; it does nothing if a screenshot or card
    // already did.
    LayHud();
    SDL_GL_SwapWindow(window_);
    // Offscreen, the swap hands nothing to a display, so queued frames would pile up in memory.
    if (offscreen_) glFinish();
}

// This and the two getters below also answer before Open or after it failed, with 0, an empty list
// or false.
int GameWindow::drawnShapes() const { return scene_ ? scene_->drawnShapes() : 0; }

std::vector<PaintedText> GameWindow::paintedTexts() const {
    return painter_ ? painter_->painted() : std::vector<PaintedText>{};
}

bool GameWindow::helpLineShown() const { return painter_ && painter_->helpLineShown(); }

// Tries the real thing: a small hidden window and a context with the same attributes as Open, both
// destroyed again before it returns. The reason is written only on failure and only if the caller
// passed a string for it.
bool CanOpenWindow(std::string* why) {
    std::string error;
    if (!InitVideo(error)) {
        if (why) *why = error;
        return false;
    }
    RequestGl33Core();
    bool ok = false;
    SDL_Window* w = SDL_CreateWindow("probe", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w) {
        SDL_GLContext ctx = SDL_GL_CreateContext(w);
        if (ctx) {
            ok = true;
            SDL_GL_DeleteContext(ctx);
        } else if (why) {
            *why = std::string("no OpenGL 3.3 context: ") + SDL_GetError();
        }
        SDL_DestroyWindow(w);
    } else if (why) {
        *why = std::string("cannot create a window: ") + SDL_GetError();
    }
    // Pairs with the InitVideo above; SDL counts the inits, so a GameWindow already open keeps its
    // video.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok;
}

}  // namespace vantrel::client::window
