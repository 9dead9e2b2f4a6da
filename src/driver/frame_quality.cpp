/*
 * Chooses palettes from a frame's colours, fits its pixels to a palette as 8-bit colours, and then
 * brings a quality frame into line with the one before it. Choosing and fitting each read the
 * component planes from the files anew; the planes a fit used can be handed on, so that matching
 * later compares the very samples that were fitted. Matching comes last and in frame order,
 * because it reads the earlier frame's final pixels and palette and rewrites this frame's raster
 * in place. The stages return 1 for success and 0 for failure or a stop, and a std::bad_alloc is
 * caught here, reported and returned as 0.
 */
#include "driver/frame_quality.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "colour/nearest8.h"
#include "colour/palette_matching.h"
#include "colour/quantizer.h"
#include "memory/arena.h"
#include "memory/arena_allocator.h"

namespace {
PaletteGrid output_grid(const FrameSettings& settings);
int read_planes_of(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, ComponentPlanes* planes);
// The frame's colours and their counts; cells: those of a 6-bit cell as one.
int colours_of(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, bool cells,
               ColourList* colours);
}  // namespace

// *frame is null until the raster exists, so a caller can tell an early failure from a later one.
// If the fit itself runs out of memory the raster stays in *frame and is the caller's to free.
int fit_frame8(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, const Rgb8* palette,
               Raster** frame, const StageHooks& hooks, ComponentPlanes* keep) {
  *frame = nullptr;
  if (hooks.progress.stopped()) return 0;
  const FrameSize size = settings.size;
  ComponentPlanes planes;
  if (!read_planes_of(files, settings, with_alpha, &planes)) return 0;
  *frame = raster_create(size.width, size.height, 0, 0);
  if (!*frame) return 0;
  Fit8Input input;
  input.red = planes.plane[0];
  input.green = planes.plane[1];
  input.blue = planes.plane[2];
  input.alpha = with_alpha ? planes.plane[ALPHA_COMPONENT] : nullptr;
  input.width = size.width;
  input.height = size.height;
  // The quantizer's palette (/Q, /G) holds the colours it can on its grid;
  // a palette file's may lie anywhere.
  const std::optional<PaletteGrid> settled =
      settings.user_palette ? std::nullopt : std::optional<PaletteGrid>(output_grid(settings));
  // The quality mode's own palettes dither where they would band.
  DitherGuide guide;
  guide.weighted = quality_frames(settings);
  try {
    fit_planes8(input, palette, settings.colour.rules, settings.colour.dither, (*frame)->pixels,
                (*frame)->bytes_per_row, settled, &guide);
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
    return 0;   // the caller frees the frame
  }
  // Swapped rather than copied, and only once the fit has succeeded: a failed fit leaves keep as
  // it was.
  if (keep) std::swap(keep->plane, planes.plane);
  return 1;
}

int fit_frame8_to(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, const Rgb* palette,
                  Raster** frame, const StageHooks& hooks, ComponentPlanes* keep) {
  Rgb8 wide[PALETTE_ENTRIES];
  widen_palette(palette, wide);
  return fit_frame8(files, settings, with_alpha, wide, frame, hooks, keep);
}

namespace {

// The quantizer and the fitting must be told the same grid, so both ask here. Without 8-bit
// entries in the output the colours are chosen on the 6-bit grid, and the >> 2 of place_entries
// then takes them to the 6-bit scale.
PaletteGrid output_grid(const FrameSettings& settings) {
  return settings.eight_bit_entries ? PaletteGrid::eight_bit : PaletteGrid::six_bit;
}

// The alpha plane is read only when with_alpha is set; callers pass a null alpha pointer otherwise
// and must not touch that plane.
int read_planes_of(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, ComponentPlanes* planes) {
  const int components = with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS;
  return read_component_planes(*files, static_cast<uint32_t>(settings.size.pixels()), components, planes);
}

// Entries of the quantizer (on its grid, as 8 bits) into the free entries
// of the palette, ascending, as they are and >> 2; the rest black.
void place_entries(const EntryList& entries, const PaletteRules* rules, Rgb* palette, Rgb8* palette8) {
  std::memset(palette, 0, PALETTE_BYTES);
  std::memset(palette8, 0, PALETTE_BYTES);
  size_t next = 0;
  // Stops when the entries run out or the palette is full, whichever comes first. Slots not
  // reached keep the black of the memset above.
  for (int i = 0; i < PALETTE_ENTRIES && next < entries.size(); ++i) {
    // A reserved slot uses up no entry: with slot 0 reserved, entries[0] lands in slot 1 and slot
    // 0 stays black.
    if (rules && rules->reserved[i]) continue;
    const Rgb8& e = entries[next++];
    palette8[i] = e;
    palette[i] = {static_cast<uint8_t>(e.red >> 2), static_cast<uint8_t>(e.green >> 2),
                  static_cast<uint8_t>(e.blue >> 2)};
  }
}

// The number of colours the quantizer may return for place_entries to have room for all of them.
// Null rules reserve nothing, which leaves the whole palette free.
int free_entry_count(const PaletteRules* rules) {
  int n = 0;
  for (int i = 0; i < PALETTE_ENTRIES; ++i) n += !(rules && rules->reserved[i]);
  return n;
}

// The planes live only for this call; what outlasts it is the colour list. A failed read returns 0
// before the list is touched.
int colours_of(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, bool cells,
               ColourList* colours) {
  ComponentPlanes planes;
  if (!read_planes_of(files, settings, with_alpha, &planes)) return 0;
  try {
    frame_colours(planes.plane[0], planes.plane[1], planes.plane[2],
                  with_alpha ? planes.plane[ALPHA_COMPONENT] : nullptr, settings.size.pixels(),
                  !eight_bit_components(settings), cells, colours);
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
    return 0;
  }
  return 1;
}

}  // namespace

// The copy points into choice's own 8-bit entries, so choice must outlive the settings returned
// and must not change while they are in use. Without 8-bit entries the frame's palette8 stays as
// it was set.
FrameSettings fitting_settings(const FrameSettings& settings, const PaletteChoice& choice) {
  FrameSettings fitting = settings;
  if (choice.eight_bit) fitting.palette8 = choice.colours8.data();
  return fitting;
}

// Sets both palettes together so that they never disagree: an 8-bit 255 gives 63 on the 6-bit
// scale, and 130 gives 32. Whatever the frame held in either is overwritten, reserved entries
// included.
void keep_eight_bit_entries(const Rgb8* palette8, Raster* frame) {
  raster_set_palette8(frame, reinterpret_cast<const uint8_t*>(palette8));
  auto* six = reinterpret_cast<Rgb*>(frame->palette);
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    six[i] = {static_cast<uint8_t>(palette8[i].red >> 2), static_cast<uint8_t>(palette8[i].green >> 2),
              static_cast<uint8_t>(palette8[i].blue >> 2)};
}

// A palette given from outside, by file or for the whole animation, rules this out even with 8-bit
// components. The same test decides the weighted dither, the matching and whether components are
// kept for the next frame, so these change together.
bool quality_frames(const FrameSettings& settings) {
  return eight_bit_components(settings) && !settings.user_palette && !settings.animation_palette;
}

int frame_colours_of(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, ColourList* colours) {
  // 8-bit entries tell apart the colours of a 6-bit cell.
  return colours_of(files, settings, with_alpha, !settings.eight_bit_entries, colours);
}

int choose_quality_colours(ComponentFiles* files, const FrameSettings& settings, bool with_alpha,
                           PaletteChoice* choice, const StageHooks& hooks) {
  if (hooks.progress.stopped()) return 0;
  ColourList colours;
  // 8-bit entries tell apart the colours of a 6-bit cell.
  if (!colours_of(files, settings, with_alpha, !settings.eight_bit_entries, &colours)) return 0;
  try {
    EntryList entries;
    quantize(colours, free_entry_count(settings.colour.rules), output_grid(settings), &entries);
    place_entries(entries, settings.colour.rules, choice->colours, choice->colours8.data());
    // colours8 is filled in either case; this flag decides whether fitting_settings makes the fit
    // use it.
    choice->eight_bit = settings.eight_bit_entries;
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
    return 0;
  }
  // Given the full palette size, not the number of entries found, so that black leftovers count as
  // chosen too.
  choice->choose_first(PALETTE_ENTRIES);
  return 1;
}

// Takes the same route as a single frame's choice, with the histogram in place of one frame's
// colours. The steps that can run out of memory come before place_entries, so on 0 both palettes
// are untouched.
int choose_animation_palette(const AnimationHistogram& histogram, const FrameSettings& settings, Rgb* palette,
                             Rgb8* palette8) {
  try {
    ColourList colours;
    histogram.colours(&colours);
    EntryList entries;
    quantize(colours, free_entry_count(settings.colour.rules), output_grid(settings), &entries);
    place_entries(entries, settings.colour.rules, palette, palette8);
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
    return 0;
  }
  return 1;
}

namespace {

// Which pixels are still (planes' order: rows upside down from the frame's
// where bottom_up): their sources as they were in the frame before.
void find_still_pixels(int32_t width, int32_t height, const ComponentPlanes& source, bool bottom_up,
                       const ComponentPlanes& source_before, bool before_bottom_up, uint8_t* still) {
  // py counts rows in the order of this frame's planes, and still is filled in that order too. The
  // two frames may be stored in opposite directions, so each row goes by way of the upright row y.
  // With height 4, this frame bottom up and the one before not, py 0 is y 3 and is compared with
  // row 3; with both bottom up it is compared with row 0.
  for (int32_t py = 0; py < height; ++py) {
    const int32_t y = bottom_up ? height - 1 - py : py;   // the frame's row
    const int32_t by = before_bottom_up ? height - 1 - y : y;
    const size_t at = static_cast<size_t>(py) * static_cast<size_t>(width);
    const size_t was = static_cast<size_t>(by) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      bool same = true;
      // Still means that all three colour bytes are identical; a difference of one level is enough
      // to clear it.
      for (int c = 0; c < 3 && same; ++c) same = source.plane[c][at + x] == source_before.plane[c][was + x];
      still[at + x] = same;
    }
  }
}

// The still pixels each entry of the frame before holds.
void count_still_users(const Raster* before, int32_t height, bool bottom_up, const uint8_t* still, uint32_t* users) {
  // The earlier frame's width serves for both frames, and its rows are read up to this frame's
  // height. can_hold_dither has checked that the widths agree and that the earlier frame is at
  // least as high.
  const int32_t width = before->width;
  for (int i = 0; i < PALETTE_ENTRIES; ++i) users[i] = 0;
  for (int32_t py = 0; py < height; ++py) {
    const int32_t y = bottom_up ? height - 1 - py : py;
    const uint8_t* old = before->pixels + static_cast<int64_t>(y) * before->bytes_per_row;
    const uint8_t* here = still + static_cast<size_t>(py) * static_cast<size_t>(width);
    // The flag is 0 or 1 and is added as it stands: old entries 5, 5, 9 with flags 1, 0, 1 leave
    // one user each for 5 and 9.
    for (int32_t x = 0; x < width; ++x) users[old[x]] += here[x];
  }
}

// A dithered frame fitted again to its final palette, in frame order: a
// still pixel on an entry whose colour is as it was keeps that entry
// (passing its own error on, as any pixel does), so that a still area
// keeps its pattern instead of crawling; the rest dither as before.
// palette: the final one, 8 bits each as shown; changed[i]: whether entry
// i differs from the frame before's as the file holds it. used: the
// entries the pixels take.
void hold_dither(const FrameSettings& settings, const Raster* before, Raster* frame, const ComponentPlanes& source,
                 bool bottom_up, const uint8_t* still, const Rgb8* palette, const bool* changed, bool* used) {
  const int32_t width = frame->width, height = frame->height;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // All three are in plane order and packed at width bytes a row, unlike the raster, which is
  // upright with its own row length. The raster is written only after the fit, so running out of
  // memory here leaves its pixels alone.
  ArenaVector<uint8_t> held(n), mask(n, 0), fitted(n);
  const PaletteRules* rules = settings.colour.rules;
  for (int32_t py = 0; py < height; ++py) {
    const int32_t y = bottom_up ? height - 1 - py : py;
    const uint8_t* old = before->pixels + static_cast<int64_t>(y) * before->bytes_per_row;
    const size_t at = static_cast<size_t>(py) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t e = old[x];
      held[at + x] = e;
      // A changed entry would show the old pixel in a new colour, so it cannot be held; neither
      // can a reserved one. Such pixels are dithered afresh.
      mask[at + x] = still[at + x] && !changed[e] && !(rules && rules->reserved[e]);
    }
  }
  Fit8Input input;
  input.red = source.plane[0];
  input.green = source.plane[1];
  input.blue = source.plane[2];
  input.alpha = rules && rules->transparent >= 0 ? source.plane[ALPHA_COMPONENT] : nullptr;
  input.width = width;
  input.height = height;
  DitherGuide guide;
  guide.weighted = true;
  guide.held = held.data();
  guide.held_mask = mask.data();
  // Dither is passed as true because can_hold_dither requires it. The grid can be named without
  // asking about a palette file, since quality_frames has already ruled one out.
  fit_planes8(input, palette, rules, true, fitted.data(), width, output_grid(settings), &guide);
  for (int i = 0; i < PALETTE_ENTRIES; ++i) used[i] = false;
  for (int32_t py = 0; py < height; ++py) {
    // Turns each packed row back to its upright place in the raster, then notes the entries from
    // the indices that finally stand there.
    const int32_t y = bottom_up ? height - 1 - py : py;
    uint8_t* row = frame->pixels + static_cast<int64_t>(y) * frame->bytes_per_row;
    std::memcpy(row, fitted.data() + static_cast<size_t>(py) * static_cast<size_t>(width), static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) used[row[x]] = true;
  }
}

// before must not be null; the caller has returned by then. A null first plane means that no
// components were kept, and then nothing can be held.
bool can_hold_dither(const FrameSettings& settings, const Raster* before, const Raster* frame,
                     const ComponentPlanes* source, const ComponentPlanes* source_before) {
  return settings.colour.dither && source && source->plane[0] && source_before && source_before->plane[0] &&
         before->width == frame->width && before->bytes_per_row == frame->bytes_per_row &&
         before->height >= frame->height;
}

}  // namespace

// Works in up to three steps: the entries are matched to the earlier palette, a dithered frame is
// fitted again to the result with its still pixels held, and entries that no pixel then takes go
// back to their earlier colours. The 8-bit and the 6-bit palette go through the same steps in
// separate branches.
int match_quality_frame(const FrameSettings& settings, const Raster* before, Raster* frame,
                        const ComponentPlanes* source, bool bottom_up, const ComponentPlanes* source_before,
                        bool source_before_bottom_up) {
  // Having nothing to match is a success, not a failure: the frame keeps the palette and pixels it
  // was fitted with.
  if (!quality_frames(settings) || !before) return 1;
  // Its rows as long as this one's: the still parts are compared.
  const bool comparable = before->width == frame->width && before->bytes_per_row == frame->bytes_per_row;
  // Wraps the raster's own pixels, not a copy of them.
  IndexFrame pixels{frame->pixels, frame->width, frame->height, frame->bytes_per_row};
  if (source && source->plane[0]) {
    for (int c = 0; c < 3; ++c) pixels.source[c] = source->plane[c];
    pixels.source_bottom_up = bottom_up;
  }
  // A dithered frame's pixels take entries for their neighbours' sake too:
  // none is held against that pattern.
  pixels.hold_pixels = !settings.colour.dither;
  uint32_t still_users[PALETTE_ENTRIES] = {};
  const bool hold = can_hold_dither(settings, before, frame, source, source_before);
  // With rows of different length the earlier pixels cannot be set beside these, so null is
  // passed; the palettes are still matched.
  const uint8_t* still = comparable ? before->pixels : nullptr;
  try {
    ArenaVector<uint8_t> still_pixels;
    if (hold) {
      still_pixels.resize(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height));
      find_still_pixels(frame->width, frame->height, *source, bottom_up, *source_before, source_before_bottom_up,
                        still_pixels.data());
      count_still_users(before, frame->height, bottom_up, still_pixels.data(), still_users);
      // Nothing still: the frame's colours are matched as any frame's.
      if (std::any_of(still_users, still_users + PALETTE_ENTRIES, [](uint32_t n) { return n > 0; }))
        pixels.still_users = still_users;
    }
    // This frame decides the branch. An earlier frame that has only 6-bit entries is widened
    // first, so that both palettes are compared on one scale.
    if (frame->palette8) {
      Palette8 previous, palette;
      if (before->palette8) {
        std::memcpy(previous.data(), before->palette8, PALETTE_BYTES);
      } else {
        widen_palette(reinterpret_cast<const Rgb*>(before->palette), previous.data());
      }
      std::memcpy(palette.data(), frame->palette8, PALETTE_BYTES);
      match_to_previous(previous.data(), still, settings.colour.rules, palette.data(), pixels);
      if (hold) {
        bool changed[PALETTE_ENTRIES], used[PALETTE_ENTRIES];
        // Taken after the matching, against the final palette: if entry 7 was 40, 40, 41 and is
        // now 40, 40, 40, it has changed and none of its pixels is held.
        for (int i = 0; i < PALETTE_ENTRIES; ++i)
          changed[i] = std::memcmp(&palette[i], &previous[i], sizeof(Rgb8)) != 0;
        hold_dither(settings, before, frame, *source, bottom_up, still_pixels.data(), palette.data(), changed, used);
        // Must follow hold_dither, which fills used. No pixel shows these entries any more, so
        // giving them their earlier colours alters nothing on screen and leaves fewer differences
        // between the two palettes. Reserved entries stay as they are.
        for (int i = 0; i < PALETTE_ENTRIES; ++i)
          if (!used[i] && !(settings.colour.rules && settings.colour.rules->reserved[i])) palette[i] = previous[i];
      }
      keep_eight_bit_entries(palette.data(), frame);
      return 1;
    }
    Palette previous, palette;
    std::memcpy(previous, before->palette, PALETTE_BYTES);
    std::memcpy(palette, frame->palette, PALETTE_BYTES);
    match_to_previous(previous, still, settings.colour.rules, palette, pixels);
    if (hold) {
      bool changed[PALETTE_ENTRIES], used[PALETTE_ENTRIES];
      // Compared on the 6-bit scale, before widening, because these are the values the frame
      // carries.
      for (int i = 0; i < PALETTE_ENTRIES; ++i)
        changed[i] = std::memcmp(&palette[i], &previous[i], sizeof(Rgb)) != 0;
      Rgb8 shown[PALETTE_ENTRIES];
      // The fit works on 8-bit colours, so it gets a widened copy; palette itself stays on the
      // 6-bit scale for the frame.
      widen_palette(palette, shown);
      hold_dither(settings, before, frame, *source, bottom_up, still_pixels.data(), shown, changed, used);
      for (int i = 0; i < PALETTE_ENTRIES; ++i)
        if (!used[i] && !(settings.colour.rules && settings.colour.rules->reserved[i])) palette[i] = previous[i];
    }
    std::memcpy(frame->palette, palette, PALETTE_BYTES);
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
    return 0;
  }
  return 1;
}
