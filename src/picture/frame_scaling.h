// From the open picture to the three components of the frame, resampled to
// the frame size. Resampling is separable and goes through the component
// files on disk, so the true-colour picture is never held whole: the
// horizontal pass keeps one picture line, the vertical pass one component
// at frame width x picture height bytes. With transparent pixels asked for
// (/T) and a picture that has alpha, the alpha travels as a fourth
// component, resampled like the colours.
#pragma once
#include <cstdint>

#include "memory/raster.h"
#include "picture/component_files.h"
#include "picture/frame_observer.h"
#include "picture/picture_reader.h"

// How the colours' samples round as they are resampled (the alpha is
// always truncated): truncated, as the 6-bit frames have always been made;
// per_pass, to nearest after each pass (8-bit frames fitted to an FLC's
// palette file, kept as their files were made); once, to nearest at the
// end only (/Q, /G): the pass along x writes samples of 1/256, two bytes
// each, which scale_along_y must then turn into bytes, even at the same
// height.
enum class SampleRounding : uint8_t { truncated, per_pass, once };

// Every picture line, each of the first `components` resampled to
// target_width, into the component files (created here, closed at the end).
int scale_along_x(PictureReader* reader, ComponentFiles* files, int components, int16_t target_width,
                  const StageHooks& hooks, SampleRounding rounding = SampleRounding::truncated);
// What the pass along y does to each component file: width columns of
// picture_height samples resampled to target_height.
struct ColumnScaling {
  int16_t width = 0;
  int16_t picture_height = 0;
  int16_t target_height = 0;
  SampleRounding rounding = SampleRounding::truncated;
};
// The first `components` files resampled so (alpha always truncated); they
// are rewritten in place.
int scale_along_y(const ComponentFiles& files, int components, const ColumnScaling& scaling, const StageHooks& hooks);
int scale_component_along_y(const ComponentFiles& files, int component, const ColumnScaling& scaling,
                            const StageHooks& hooks);

// Upside down in place: row k swaps with row height - 1 - k.
void flip_rows(Raster* raster);
