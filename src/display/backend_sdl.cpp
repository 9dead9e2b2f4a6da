// The SDL2 window: the index framebuffer shown through the palette, scaled
// by the largest whole factor that fits the window and centred in it, black
// around. Pointer positions are turned into quarter-pixel motion of the
// 320 x 200 screen; key presses into character and scan codes as a PC
// keyboard gives them.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "display/display_backend.h"
#include "display/key_codes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto FRAME_PERIOD = std::chrono::microseconds(1'000'000 / 70);

class SdlBackend final : public DisplayBackend {
 public:
  ~SdlBackend() override { close(); }

  bool open(const char* title) override {
    if (window_) return true;
    // The program's own signal handlers decide what SIGINT and SIGTERM do,
    // and a conversion that runs for minutes need not keep the screen awake.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The window surface is plain memory shown by the window system; going
    // through OpenGL for it costs more than it saves (and a software GL
    // driver costs a great deal).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    int scale = initial_scale();
    window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                               200 * scale, SDL_WINDOW_RESIZABLE);
    if (!window_) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    SDL_SetWindowMinimumSize(window_, 320, 200);
    // The program draws its own cursor while it waits for a click.
    SDL_ShowCursor(SDL_DISABLE);
    std::memset(framebuffer_, 0, sizeof framebuffer_);
    std::memset(palette_, 0, sizeof palette_);
    shown_valid_ = false;
    first_tick_ = Clock::now();
    last_present_ = Clock::time_point{};
    mouse_qx_ = mouse_qy_ = 0;
    motion_x_ = motion_y_ = 0;
    buttons_ = latched_ = 0;
    keys_.clear();
    close_requested_ = false;
    SDL_PumpEvents();
    present(true);
    return true;
  }

  void close() override {
    if (!window_) return;
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (index_surface_) SDL_FreeSurface(index_surface_);
    index_surface_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }

  uint8_t* framebuffer() override { return framebuffer_; }

  void set_palette(int first, int count, const Rgb* entries) override {
    if (first < 0 || count <= 0 || first >= 256) return;
    count = std::min(count, 256 - first);
    std::memcpy(palette_ + first, entries, static_cast<size_t>(count) * sizeof(Rgb));
  }

  void present(bool force) override {
    if (!window_) return;
    auto now = Clock::now();
    if (!force) {
      // The drawing code writes the framebuffer directly; between frames,
      // only a change is worth the copy to the window.
      if (now - last_present_ < FRAME_PERIOD) return;
      bool changed = !shown_valid_ || std::memcmp(shown_pixels_, framebuffer_, sizeof framebuffer_) != 0 ||
                     std::memcmp(shown_palette_, palette_, sizeof palette_) != 0;
      if (!changed) return;
    }
    paint();
    std::memcpy(shown_pixels_, framebuffer_, sizeof framebuffer_);
    std::memcpy(shown_palette_, palette_, sizeof palette_);
    shown_valid_ = true;
    last_present_ = now;
  }

  void wait_frame() override {
    // The display's frames come on a steady 70 Hz beat from the moment the
    // window opened, as a monitor's retraces do: the wait ends at the next
    // beat, never more than one period away.
    auto now = Clock::now();
    auto beats = (now - first_tick_) / FRAME_PERIOD + 1;
    std::this_thread::sleep_until(first_tick_ + beats * FRAME_PERIOD);
    pump_events();
    present(true);
  }

  void wait_event(int milliseconds) override {
    if (!window_) return;
    SDL_WaitEventTimeout(nullptr, milliseconds);
  }

  void pump_events() override {
    if (!window_) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
  }

  bool key_waiting() override { return !keys_.empty(); }

  int read_key() override {
    if (keys_.empty()) return -1;
    int key = keys_.front();
    keys_.pop_front();
    return key;
  }

  void take_motion(int* dx, int* dy) override {
    *dx = motion_x_;
    *dy = motion_y_;
    motion_x_ = motion_y_ = 0;
  }

  int take_buttons() override {
    int result = buttons_ | latched_;
    latched_ = 0;
    return result;
  }

  bool close_requested() override { return close_requested_; }

  void set_title(const char* title) override {
    if (window_) SDL_SetWindowTitle(window_, title);
  }

 private:
  static int initial_scale() {
    SDL_Rect usable;
    int scale = 3;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
      // Leave room for the window's frame and the desktop's panels.
      int fit = std::min(usable.w * 9 / 10 / 320, usable.h * 9 / 10 / 200);
      scale = std::clamp(fit, 1, 4);
    }
    return scale;
  }

  struct Layout {
    int scale, left, top;
  };

  Layout layout() const {
    int w = 320, h = 200;
    SDL_GetWindowSize(window_, &w, &h);
    int scale = std::max(1, std::min(w / 320, h / 200));
    return {scale, (w - 320 * scale) / 2, (h - 200 * scale) / 2};
  }

  void paint() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    Layout l = layout();
    if (surface->format->BytesPerPixel == 4) {
      paint_direct(surface, l);
    } else {
      paint_converted(surface, l);
    }
    SDL_UpdateWindowSurface(window_);
  }

  // The usual case: a 32-bit window surface, written pixel by pixel.
  void paint_direct(SDL_Surface* surface, const Layout& l) {
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i) {
      colour[i] = SDL_MapRGB(surface->format, scale_component(palette_[i].red),
                             scale_component(palette_[i].green), scale_component(palette_[i].blue));
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
    auto* base = static_cast<uint8_t*>(surface->pixels);
    for (int y = 0; y < surface->h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * surface->pitch);
      int sy = y - l.top;
      if (sy < 0 || sy >= 200 * l.scale) {
        std::fill(row, row + surface->w, black);
        continue;
      }
      const uint8_t* src = framebuffer_ + (sy / l.scale) * 320;
      int x = 0;
      for (; x < l.left && x < surface->w; ++x) row[x] = black;
      for (int sx = 0; sx < 320 && x < surface->w; ++sx) {
        uint32_t c = colour[src[sx]];
        for (int k = 0; k < l.scale && x < surface->w; ++k) row[x++] = c;
      }
      for (; x < surface->w; ++x) row[x] = black;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }

  // Any other surface format: let SDL convert and stretch an 8-bit copy.
  void paint_converted(SDL_Surface* surface, const Layout& l) {
    if (!index_surface_) {
      index_surface_ = SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 8, SDL_PIXELFORMAT_INDEX8);
      if (!index_surface_) return;
    }
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i] = {scale_component(palette_[i].red), scale_component(palette_[i].green),
                    scale_component(palette_[i].blue), 255};
    }
    SDL_SetPaletteColors(index_surface_->format->palette, colours, 0, 256);
    for (int y = 0; y < 200; ++y) {
      std::memcpy(static_cast<uint8_t*>(index_surface_->pixels) + y * index_surface_->pitch,
                  framebuffer_ + y * 320, 320);
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_Rect dst{l.left, l.top, 320 * l.scale, 200 * l.scale};
    SDL_BlitScaled(index_surface_, nullptr, surface, &dst);
  }

  // 6-bit palette components to 8 bits, 63 becoming 255.
  static uint8_t scale_component(uint8_t c) {
    c &= 63;
    return static_cast<uint8_t>((c << 2) | (c >> 4));
  }

  void pointer_at(int wx, int wy) {
    Layout l = layout();
    int qx = std::clamp((wx - l.left) * MICKEYS_PER_PIXEL / l.scale, 0, MICKEY_X_MAX);
    int qy = std::clamp((wy - l.top) * MICKEYS_PER_PIXEL / l.scale, 0, MICKEY_Y_MAX);
    motion_x_ += qx - mouse_qx_;
    motion_y_ += qy - mouse_qy_;
    mouse_qx_ = qx;
    mouse_qy_ = qy;
  }

  static int button_bit(uint8_t button) {
    if (button == SDL_BUTTON_LEFT) return BUTTON_LEFT;
    if (button == SDL_BUTTON_RIGHT) return BUTTON_RIGHT;
    return 0;
  }

  void handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        close_requested_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) close_requested_ = true;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          shown_valid_ = false;
        }
        break;
      case SDL_MOUSEMOTION:
        pointer_at(event.motion.x, event.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
        pointer_at(event.button.x, event.button.y);
        buttons_ |= button_bit(event.button.button);
        latched_ |= button_bit(event.button.button);
        break;
      case SDL_MOUSEBUTTONUP:
        pointer_at(event.button.x, event.button.y);
        buttons_ &= ~button_bit(event.button.button);
        break;
      case SDL_KEYDOWN: {
        int key = pc_key_code(event.key.keysym.scancode, event.key.keysym.sym, event.key.keysym.mod);
        if (key >= 0) keys_.push_back(key);
        break;
      }
      default:
        break;
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Surface* index_surface_ = nullptr;
  uint8_t framebuffer_[FRAMEBUFFER_BYTES];
  Rgb palette_[256];
  uint8_t shown_pixels_[FRAMEBUFFER_BYTES];
  Rgb shown_palette_[256];
  bool shown_valid_ = false;
  Clock::time_point first_tick_;
  Clock::time_point last_present_;
  int mouse_qx_ = 0, mouse_qy_ = 0;
  int motion_x_ = 0, motion_y_ = 0;
  int buttons_ = 0, latched_ = 0;
  std::deque<int> keys_;
  bool close_requested_ = false;
};

}  // namespace

DisplayBackend* make_sdl_backend() { return new SdlBackend(); }
