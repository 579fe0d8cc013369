/*
 * Shows the machine's screen in an SDL window and feeds the window's key events to the machine as
 * scan codes. Each service call first empties SDL's event queue, then draws if a frame is due: the
 * screen is rendered to an RGB image, copied to a texture and enlarged onto the window. State owns
 * the SDL objects and remembers what was last shown, so an unchanged screen costs no drawing.
 */
#include "host/window/window_frontend.hpp"

#include <SDL.h>

#include <algorithm>
#include <set>
#include <string>

#include "host/display/screen_image.hpp"
#include "host/window/window_keys.hpp"
#include "platform/machine.hpp"
#include "platform/pc_keys.hpp"
#include "platform/reentry.hpp"

namespace kelvarin::host {

namespace p = platform;

namespace {

using SteadyClock = std::chrono::steady_clock;

// About the VGA's own 60 to 70 frames a second.
constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(15);

// Copies SDL's message into the string at once, since later SDL calls, such as the clean-up after
// a throw, may replace it.
std::string sdlError(const char* what) {
  return std::string(what) + ": " + SDL_GetError();
}

// SDL's video subsystem for as long as the window lives.
class VideoSession {
 public:
  VideoSession() {
    // The runner handles Ctrl+C and friends; SDL must not turn them into
    // window events of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // If this throws, the object was never constructed, so the destructor does not run and no
    // unmatched quit follows.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
      throw WindowError(sdlError("cannot open a window") +
                        " (no display? use --frontend terminal or --frontend headless)");
  }
  ~VideoSession() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  VideoSession(const VideoSession&) = delete;
  VideoSession& operator=(const VideoSession&) = delete;
};

// The destroy function is part of the type, so the deleter holds no data and the pointers below
// need no deleter argument.
template <typename T, void (*Destroy)(T*)>
struct SdlDeleter {
  void operator()(T* p) const { Destroy(p); }
};
using WindowPtr = std::unique_ptr<SDL_Window, SdlDeleter<SDL_Window, SDL_DestroyWindow>>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_Renderer, SDL_DestroyRenderer>>;
using TexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter<SDL_Texture, SDL_DestroyTexture>>;

// Twice the VGA's size where the screen has room for it.
int initialScale() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  // A usable area of 1920 x 1040 gives min(3, 2) = 2, and 1366 x 768 gives min(2, 1) = 1. A screen
  // too small even for 640 x 480 still gets 1.
  return std::clamp(std::min(usable.w / p::GRAPHICS_WIDTH, usable.h / p::GRAPHICS_HEIGHT), 1, 2);
}

}  // namespace

// Members are destroyed in reverse order, so the texture goes before its renderer, the renderer
// before its window, and the video subsystem last. Keep that order when adding members; it also
// holds when the constructor throws halfway.
struct WindowFrontend::State {
  VideoSession video;
  WindowPtr window;
  RendererPtr renderer;
  TexturePtr texture;
  int textureWidth = 0, textureHeight = 0;
  ScreenImage image;
  std::set<int> pressed;  // SDL scancodes held down, released when focus goes
  SteadyClock::time_point started = SteadyClock::now();
  SteadyClock::time_point lastFrame{};
  uint64_t shownGeneration = ~uint64_t{0};
  DisplayPhase shownPhase{};
  bool needsRedraw = true;

  State() {
    const int scale = initialScale();
    window.reset(SDL_CreateWindow("Kelvarin", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  p::GRAPHICS_WIDTH * scale, p::GRAPHICS_HEIGHT * scale,
                                  SDL_WINDOW_RESIZABLE));
    if (!window) throw WindowError(sdlError("cannot open a window"));
    SDL_SetWindowMinimumSize(window.get(), p::GRAPHICS_WIDTH, p::GRAPHICS_HEIGHT);
    renderer.reset(SDL_CreateRenderer(window.get(), -1, 0));
    if (!renderer) throw WindowError(sdlError("cannot draw in the window"));
  }

  // A release is passed on only if its press was recorded here. This also drops the real release
  // of a key that releaseAll has already let go, so the machine does not see two breaks for one
  // press.
  void sendKey(p::Machine& machine, int scancode, bool down) {
    const auto key = pcKeyForSdlScancode(scancode);
    if (!key) return;
    if (down)
      pressed.insert(scancode);
    else if (!pressed.erase(scancode))
      return;  // its press went to another window
    const auto codes = down ? p::makeCodes(*key) : p::breakCodes(*key);
    machine.pushScanCodes(codes);
  }

  void releaseAll(p::Machine& machine) {
    // Loops over a copy because sendKey erases from pressed, which would invalidate the iterator
    // of the set being walked.
    for (const int scancode : std::set<int>(pressed)) sendKey(machine, scancode, false);
  }

  void handleEvents(p::Machine& machine) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_QUIT:
          throw p::MachineQuit{};
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          // A held key repeats its make code, as the keyboard's typematic does.
          sendKey(machine, event.key.keysym.scancode, event.type == SDL_KEYDOWN);
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) releaseAll(machine);
          // The window may have been uncovered or resized, which does not change the VGA's
          // generation, so the redraw has to be forced.
          needsRedraw = true;
          break;
        default:
          break;
      }
    }
  }

  DisplayPhase phaseAt(SteadyClock::time_point now) const {
    // Dividing durations gives a whole count of half periods, and even counts are on. With a half
    // period of 250 ms, 600 ms gives 2 (on) and 800 ms gives 3 (off).
    const auto since = now - started;
    return {(since / BLINK_HALF_PERIOD) % 2 == 0, (since / CURSOR_HALF_PERIOD) % 2 == 0};
  }

  void draw(const p::Vga& vga, SteadyClock::time_point now) {
    DisplayPhase phase = phaseAt(now);
    // A constant phase also keeps phaseChanged false from frame to frame, so a still picture is
    // not redrawn at the blink rate.
    if (vga.graphicsMode()) phase = {};  // nothing blinks in mode 12h
    const bool phaseChanged =
        phase.blinkOn != shownPhase.blinkOn || phase.cursorOn != shownPhase.cursorOn;
    if (!needsRedraw && !phaseChanged && vga.generation() == shownGeneration) return;
    needsRedraw = false;
    shownPhase = phase;
    shownGeneration = vga.generation();

    renderScreen(vga, phase, image);
    // The texture is kept between frames and made anew only when the image changes size, as it can
    // when the video mode changes.
    if (!texture || textureWidth != image.width || textureHeight != image.height) {
      texture.reset(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGB24,
                                      SDL_TEXTUREACCESS_STREAMING, image.width, image.height));
      if (!texture) throw WindowError(sdlError("cannot draw in the window"));
      textureWidth = image.width;
      textureHeight = image.height;
    }
    SDL_UpdateTexture(texture.get(), nullptr, image.pixels.data(),
                      image.width * static_cast<int>(sizeof(Rgb)));

    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(renderer.get(), &outputWidth, &outputHeight);
    // An output of 1300 x 1000 for a 640 x 480 image gives scale 2 and a target of 1280 x 960 at
    // (10, 20). If the output is smaller than the image, the scale stays 1 and the centred picture
    // is cut off at the edges.
    const int scale = std::max(1, std::min(outputWidth / image.width, outputHeight / image.height));
    const SDL_Rect target{(outputWidth - image.width * scale) / 2,
                          (outputHeight - image.height * scale) / 2, image.width * scale,
                          image.height * scale};
    SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer.get());
    SDL_RenderCopy(renderer.get(), texture.get(), nullptr, &target);
    SDL_RenderPresent(renderer.get());
  }
};

static_assert(sizeof(Rgb) == 3, "the texture takes the pixels as packed RGB");

WindowFrontend::WindowFrontend() : state_(std::make_unique<State>()) {}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
WindowFrontend::~WindowFrontend() = default;

void WindowFrontend::service(p::Machine& machine) {
  State& s = *state_;
  s.handleEvents(machine);
  const auto now = SteadyClock::now();
  // Events are handled before this check, so keys reach the machine on every call, however often
  // frames are drawn.
  if (now - s.lastFrame < FRAME_INTERVAL) return;
  s.lastFrame = now;
  s.draw(machine.vga(), now);
}

bool WindowFrontend::waitForInput(std::chrono::nanoseconds timeout) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  // The null event leaves what arrived in the queue for the next service call. Milliseconds are
  // cut to whole numbers, so 400 us would become 0 and not wait at all; the minimum of 1 prevents
  // a busy loop.
  SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max<int64_t>(ms, 1)));
  return true;
}

}  // namespace kelvarin::host
