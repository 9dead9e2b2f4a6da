// The SDL2 window: the index framebuffer shown through the palette, scaled
// by the largest whole factor that fits the window and centred in it, black
// around. Pointer positions are turned into quarter-pixel motion of the
// 320 x 200 screen; key presses into character and scan codes as a PC
// keyboard gives them.
//
// What a run costs here is what /V adds to a conversion, so the window does
// as little as it can: it presents at most once a frame and never sleeps for
// a frame to come, paints only the rows that changed (all of them after a
// palette change), and takes its events at most once a millisecond however
// often the conversion asks.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "display/display_backend.h"
#include "display/key_codes.h"
#include "platform/console.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto FRAME_PERIOD = std::chrono::microseconds(1'000'000 / 70);
// A key or a click waits at most this long for the conversion to notice it,
// far below what a person can tell; asking the window system every time
// the conversion looks (some 25,000 times in a 100-frame run) costs more
// than the window's own painting.
constexpr auto PUMP_PERIOD = std::chrono::milliseconds(1);
// More separate bands of changed rows than this are painted as one.
constexpr int MAX_BANDS = 8;

class SdlBackend final : public DisplayBackend {
 public:
  explicit SdlBackend(ClockReading now) : now_(now ? now : &Clock::now) {}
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
    // The window takes key presses, never composed text: the X input
    // method's table of compose sequences, thousands of lines parsed when
    // the video starts, costs every run some 15 ms for nothing. A table the
    // user chose is left as it is.
    SDL_setenv("XCOMPOSEFILE", "/dev/null", 0);
    // The window systems' client libraries that SDL tries in turn print
    // their own failures (libwayland's "error: XDG_RUNTIME_DIR is invalid
    // or not set in the environment."), which read as the run's errors:
    // whether a window opened is the program's to say, and it says so.
    const int quiet = console_quiet_errors();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      console_restore_errors(quiet);
      return false;
    }
    int scale = initial_scale();
    title_ = title;
    window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, FLI_FRAME.width * scale,
                               FLI_FRAME.height * scale, SDL_WINDOW_RESIZABLE);
    console_restore_errors(quiet);
    if (!window_) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    SDL_SetWindowMinimumSize(window_, FLI_FRAME.width, FLI_FRAME.height);
    // The program draws its own cursor while it waits for a click.
    SDL_ShowCursor(SDL_DISABLE);
    std::memset(framebuffer_, 0, sizeof framebuffer_);
    std::memset(palette_, 0, sizeof palette_);
    shown_valid_ = false;
    painted_surface_ = nullptr;
    presented_ = false;
    pumped_ = false;
    mouse_qx_ = mouse_qy_ = 0;
    motion_x_ = motion_y_ = 0;
    buttons_ = latched_ = 0;
    keys_.clear();
    close_requested_ = false;
    pump_events();
    present(true);
    return true;
  }

  void close() override {
    if (!window_) return;
    // The last change still shows, however briefly, before the window goes.
    show(false, false);
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    painted_surface_ = nullptr;
    if (index_surface_) SDL_FreeSurface(index_surface_);
    index_surface_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }

  bool visible() override {
    // SDL falls back to its offscreen driver where no display server
    // answers; that one and the dummy driver (with or without evdev input)
    // draw into memory only.
    const char* driver = window_ ? SDL_GetCurrentVideoDriver() : nullptr;
    if (!driver) return false;
    for (const char* hidden : {"offscreen", "dummy", "evdev"}) {
      if (SDL_strcasecmp(driver, hidden) == 0) return false;
    }
    return true;
  }

  uint8_t* framebuffer() override { return framebuffer_; }

  void set_palette(int first, int count, const Rgb* entries) override {
    if (first < 0 || count <= 0 || first >= 256) return;
    count = std::min(count, 256 - first);
    std::memcpy(palette_ + first, entries, static_cast<size_t>(count) * sizeof(Rgb));
  }

  void present(bool force) override { show(force, !force); }

  void wait_frame() override {
    // A monitor's retrace comes whether or not the program waits for it,
    // and a palette written now shows at the next one. Here the next frame
    // is the next present, which the callers make right after this and at
    // every poll: sleeping for a frame here would only make the run slower.
  }

  void wait_event(int milliseconds) override {
    if (!window_) return;
    SDL_WaitEventTimeout(nullptr, milliseconds);
    // Whatever ended the wait is taken by the next pump, however soon.
    pumped_ = false;
  }

  void pump_events() override {
    if (!window_) return;
    auto now = now_();
    if (pumped_ && now - last_pump_ < PUMP_PERIOD) return;
    pumped_ = true;
    last_pump_ = now;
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
    // The frame status asks for its title some 150 times a frame; each new
    // title is a round of talk with the window system.
    if (!window_ || title_ == title) return;
    title_ = title;
    SDL_SetWindowTitle(window_, title);
  }

 private:
  void show(bool everything, bool paced) {
    if (!window_) return;
    auto now = now_();
    // Within a frame of the last present, a change waits for the next one:
    // the callers present again at their next poll or wait.
    if (paced && presented_ && now - last_present_ < FRAME_PERIOD) return;
    if (!paint(everything)) return;
    // Only a present that showed something starts a frame: a change made
    // after a quiet spell shows at once.
    last_present_ = now;
    presented_ = true;
  }

  static int initial_scale() {
    SDL_Rect usable;
    int scale = 3;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
      // Leave room for the window's frame and the desktop's panels.
      int fit = std::min(usable.w * 9 / 10 / FLI_FRAME.width, usable.h * 9 / 10 / FLI_FRAME.height);
      scale = std::clamp(fit, 1, 4);
    }
    return scale;
  }

  struct Layout {
    int scale, left, top;
    bool operator==(const Layout&) const = default;
  };

  static Layout layout_for(int w, int h) {
    int scale = std::max(1, std::min(w / FLI_FRAME.width, h / FLI_FRAME.height));
    return {scale, (w - FLI_FRAME.width * scale) / 2, (h - FLI_FRAME.height * scale) / 2};
  }

  Layout layout() const {
    int w = FLI_FRAME.width, h = FLI_FRAME.height;
    SDL_GetWindowSize(window_, &w, &h);
    return layout_for(w, h);
  }

  // Paints what changed since the last paint, or everything; false when
  // there was nothing to paint.
  bool paint(bool everything) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    Layout l = layout_for(surface->w, surface->h);
    bool whole = everything || !shown_valid_ || surface != painted_surface_ || surface->w != painted_w_ ||
                 surface->h != painted_h_ || !(l == painted_layout_) ||
                 std::memcmp(shown_palette_, palette_, sizeof palette_) != 0;
    bool direct = surface->format->BytesPerPixel == 4 && l.left >= 0 && l.top >= 0;
    if (!direct) whole = true;

    SDL_Rect bands[MAX_BANDS];
    int band_count = 0;
    if (!whole) {
      band_count = changed_bands(bands);
      if (band_count == 0) return false;
    }

    if (direct) {
      if (whole) map_colours(surface->format);
      if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
      if (whole) {
        fill_borders(surface, l);
        paint_rows(surface, l, 0, FLI_FRAME.height);
      } else {
        for (int i = 0; i < band_count; ++i) paint_rows(surface, l, bands[i].y, bands[i].y + bands[i].h);
      }
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
      paint_converted(surface, l);
    }

    if (whole) {
      SDL_UpdateWindowSurface(window_);
      std::memcpy(shown_pixels_, framebuffer_, sizeof framebuffer_);
    } else {
      for (int i = 0; i < band_count; ++i) {
        std::memcpy(shown_pixels_ + bands[i].y * FLI_FRAME.width, framebuffer_ + bands[i].y * FLI_FRAME.width,
                    static_cast<size_t>(bands[i].h) * FLI_FRAME.width);
        // From screen rows to the window's pixels.
        bands[i] = {l.left, l.top + bands[i].y * l.scale, FLI_FRAME.width * l.scale, bands[i].h * l.scale};
      }
      SDL_UpdateWindowSurfaceRects(window_, bands, band_count);
    }
    std::memcpy(shown_palette_, palette_, sizeof palette_);
    shown_valid_ = true;
    painted_surface_ = surface;
    painted_w_ = surface->w;
    painted_h_ = surface->h;
    painted_layout_ = l;
    return true;
  }

  // The runs of screen rows that differ from what the window shows, as
  // rectangles of screen rows (x and w unused); several runs become one
  // when there are too many.
  int changed_bands(SDL_Rect* bands) const {
    int count = 0;
    int first_changed = -1, last_changed = -1;
    int y = 0;
    while (y < FLI_FRAME.height) {
      if (std::memcmp(shown_pixels_ + y * FLI_FRAME.width, framebuffer_ + y * FLI_FRAME.width, FLI_FRAME.width) == 0) {
        ++y;
        continue;
      }
      int start = y;
      while (y < FLI_FRAME.height && std::memcmp(shown_pixels_ + y * FLI_FRAME.width, framebuffer_ + y * FLI_FRAME.width, FLI_FRAME.width) != 0) ++y;
      if (first_changed < 0) first_changed = start;
      last_changed = y;
      if (count < MAX_BANDS) bands[count] = {0, start, 0, y - start};
      ++count;
    }
    if (count > MAX_BANDS) {
      bands[0] = {0, first_changed, 0, last_changed - first_changed};
      count = 1;
    }
    return count;
  }

  // Black around the scaled screen, which covers the rest itself.
  static void fill_borders(SDL_Surface* surface, const Layout& l) {
    const int w = FLI_FRAME.width * l.scale, h = FLI_FRAME.height * l.scale;
    const SDL_Rect borders[4] = {{0, 0, surface->w, l.top},
                                 {0, l.top + h, surface->w, surface->h - l.top - h},
                                 {0, l.top, l.left, h},
                                 {l.left + w, l.top, surface->w - l.left - w, h}};
    Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    for (const SDL_Rect& r : borders) {
      if (r.w > 0 && r.h > 0) SDL_FillRect(surface, &r, black);
    }
  }

  void map_colours(const SDL_PixelFormat* format) {
    for (int i = 0; i < 256; ++i) {
      colour_[i] = SDL_MapRGB(format, scale_component(palette_[i].red), scale_component(palette_[i].green),
                              scale_component(palette_[i].blue));
    }
  }

  // Screen rows [first, end) onto a 32-bit surface that holds the whole
  // scaled screen: each row is widened once and copied for the rest of its
  // window rows.
  void paint_rows(SDL_Surface* surface, const Layout& l, int first, int end) {
    switch (l.scale) {
      case 1: paint_rows_scaled<1>(surface, l, first, end); break;
      case 2: paint_rows_scaled<2>(surface, l, first, end); break;
      case 3: paint_rows_scaled<3>(surface, l, first, end); break;
      case 4: paint_rows_scaled<4>(surface, l, first, end); break;
      default: paint_rows_scaled<0>(surface, l, first, end); break;
    }
  }

  // Scale is the factor, or 0 for one only known at run time.
  template <int Scale>
  void paint_rows_scaled(SDL_Surface* surface, const Layout& l, int first, int end) {
    const int scale = Scale ? Scale : l.scale;
    const size_t row_bytes = static_cast<size_t>(FLI_FRAME.width * scale) * sizeof(uint32_t);
    auto* base = static_cast<uint8_t*>(surface->pixels);
    for (int sy = first; sy < end; ++sy) {
      uint8_t* top_row = base + static_cast<std::ptrdiff_t>(l.top + sy * scale) * surface->pitch +
                         static_cast<std::ptrdiff_t>(l.left) * 4;
      auto* out = reinterpret_cast<uint32_t*>(top_row);
      const uint8_t* src = framebuffer_ + sy * FLI_FRAME.width;
      for (int sx = 0; sx < FLI_FRAME.width; ++sx) {
        uint32_t c = colour_[src[sx]];
        for (int k = 0; k < scale; ++k) *out++ = c;
      }
      for (int k = 1; k < scale; ++k) std::memcpy(top_row + static_cast<std::ptrdiff_t>(k) * surface->pitch, top_row, row_bytes);
    }
  }

  // Any other surface, or a window too small for the screen: let SDL
  // convert, stretch and clip an 8-bit copy.
  void paint_converted(SDL_Surface* surface, const Layout& l) {
    if (!index_surface_) {
      index_surface_ = SDL_CreateRGBSurfaceWithFormat(0, FLI_FRAME.width, FLI_FRAME.height, 8, SDL_PIXELFORMAT_INDEX8);
      if (!index_surface_) return;
    }
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i] = {scale_component(palette_[i].red), scale_component(palette_[i].green),
                    scale_component(palette_[i].blue), 255};
    }
    SDL_SetPaletteColors(index_surface_->format->palette, colours, 0, 256);
    for (int y = 0; y < FLI_FRAME.height; ++y) {
      std::memcpy(static_cast<uint8_t*>(index_surface_->pixels) + y * index_surface_->pitch,
                  framebuffer_ + y * FLI_FRAME.width, FLI_FRAME.width);
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_Rect dst{l.left, l.top, FLI_FRAME.width * l.scale, FLI_FRAME.height * l.scale};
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

  ClockReading now_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* index_surface_ = nullptr;
  uint8_t framebuffer_[FLI_FRAME.pixels()];
  Rgb palette_[256];
  uint32_t colour_[256] = {};   // the palette in the surface's pixel format
  // What the window shows, and the surface and layout it was painted on.
  uint8_t shown_pixels_[FLI_FRAME.pixels()];
  Rgb shown_palette_[256];
  bool shown_valid_ = false;
  SDL_Surface* painted_surface_ = nullptr;
  int painted_w_ = 0, painted_h_ = 0;
  Layout painted_layout_{0, 0, 0};
  bool presented_ = false;
  Clock::time_point last_present_;
  bool pumped_ = false;
  Clock::time_point last_pump_;
  int mouse_qx_ = 0, mouse_qy_ = 0;
  int motion_x_ = 0, motion_y_ = 0;
  int buttons_ = 0, latched_ = 0;
  std::deque<int> keys_;
  bool close_requested_ = false;
  std::string title_;
};

}  // namespace

DisplayBackend* make_sdl_backend(ClockReading now) { return new SdlBackend(now); }
