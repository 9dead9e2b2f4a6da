// Throughput of the frame encoders and the line resampler on pictures like
// the ones a run sees: a smooth gradient with a little noise (frame 0) and an
// animation step in which an object moves over a still background.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fli/flc_encoders.h"
#include "fli/fli_writer.h"
#include "fli/pixel_encoders.h"
#include "fli/row_packing.h"
#include "picture/resample.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes gradient_with_noise(uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes p(FLI_FRAME.pixels());
  for (int y = 0; y < FLI_FRAME.height; ++y)
    for (int x = 0; x < FLI_FRAME.width; ++x)
      p[y * FLI_FRAME.width + x] = static_cast<uint8_t>(x / 5 + y / 3 + (rng() % 16 == 0 ? 1 : 0));
  return p;
}

// A 64 x 64 textured object over the background at (x, y).
Bytes with_object(Bytes p, int x0, int y0) {
  for (int y = y0; y < y0 + 64 && y < FLI_FRAME.height; ++y)
    for (int x = x0; x < x0 + 64 && x < FLI_FRAME.width; ++x)
      p[y * FLI_FRAME.width + x] = static_cast<uint8_t>(200 + ((x - x0) / 8 + (y - y0) / 8) % 2 * 20);
  return p;
}

void BM_EncodeByteRun(benchmark::State& state) {
  Bytes picture = gradient_with_noise(1);
  auto buffer = std::make_unique<uint8_t[]>(COMPRESSION_BUFFER_BYTES);
  for (auto _ : state) benchmark::DoNotOptimize(encode_byte_run(picture.data(), buffer.get()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FLI_FRAME.pixels());
}
BENCHMARK(BM_EncodeByteRun);

void BM_EncodeDeltaMovingObject(benchmark::State& state) {
  Bytes background = gradient_with_noise(2);
  Bytes before = with_object(background, 100, 60), after = with_object(background, 106, 63);
  auto buffer = std::make_unique<uint8_t[]>(COMPRESSION_BUFFER_BYTES);
  for (auto _ : state) benchmark::DoNotOptimize(encode_delta(before.data(), after.data(), buffer.get()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FLI_FRAME.pixels());
}
BENCHMARK(BM_EncodeDeltaMovingObject);

// Every pixel changes a little (a camera pan over the gradient): the delta
// works through every row.
void BM_EncodeDeltaPan(benchmark::State& state) {
  Bytes before = gradient_with_noise(3), after = gradient_with_noise(4);
  auto buffer = std::make_unique<uint8_t[]>(COMPRESSION_BUFFER_BYTES);
  for (auto _ : state) benchmark::DoNotOptimize(encode_delta(before.data(), after.data(), buffer.get()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FLI_FRAME.pixels());
}
BENCHMARK(BM_EncodeDeltaPan);

// Lines of a picture n samples wide brought to 320 (and a column of m to 200).
void BM_ResampleLine(benchmark::State& state) {
  const auto n = static_cast<int16_t>(state.range(0));
  const auto m = static_cast<int16_t>(state.range(1));
  std::mt19937 rng(5);
  Bytes source(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) source[i] = static_cast<uint8_t>((i * 63 / n + rng() % 3) & 63);
  Bytes target(static_cast<size_t>(m));
  for (auto _ : state) {
    resample_line(source.data(), n, target.data(), m);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_ResampleLine)->Args({640, 320})->Args({1920, 320})->Args({160, 320})->Args({480, 200});


// FLC frames as a run builds them (the smaller of the word delta and the
// byte-run picture, every row packed for its fewest bytes), over a few
// frames in a row of three kinds of clip: a mandelbrot zoom, a test card
// whose parts move (like ffmpeg's testsrc2) and a pan with camera grain.
// ZORVEX_BENCH_FRAMES names a directory of real frames instead: files
// <clip>-<width>x<height>.pal8, ffmpeg's rawvideo pal8 of an FLC made from
// the clip (each frame its pixels, then a palette of 1,024 bytes), as
// bench/pack-bench makes them.
constexpr int CLIP_FRAMES = 6;

Bytes mandelbrot_frame(FrameSize size, int t) {
  Bytes p(static_cast<size_t>(size.pixels()));
  const double scale = 3.0 * std::pow(0.96, t) / size.width;
  const double cx = -0.743643887, cy = 0.131825904;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const std::complex<double> c(cx + (x - size.width / 2) * scale, cy + (y - size.height / 2) * scale);
      std::complex<double> z = 0;
      int n = 0;
      while (n < 255 && std::norm(z) < 4.0) z = z * z + c, ++n;
      p[static_cast<size_t>(y) * size.width + x] = static_cast<uint8_t>(n);
    }
  return p;
}

Bytes test_card_frame(FrameSize size, int t) {
  Bytes p(static_cast<size_t>(size.pixels()));
  std::mt19937 rng(7);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      uint8_t v = static_cast<uint8_t>(((x + 3 * t) * 8 / size.width) * 16 + y * 12 / size.height);
      if (y > size.height * 2 / 3) v = static_cast<uint8_t>(128 + ((x + y + 5 * t) / 4) % 64);
      p[static_cast<size_t>(y) * size.width + x] = v;
    }
  // A box that moves and a block of changing "digits".
  for (int y = size.height / 4; y < size.height / 4 + 80; ++y)
    for (int x = 40 + 9 * t; x < 120 + 9 * t; ++x) p[static_cast<size_t>(y) * size.width + x] = 250;
  rng.seed(static_cast<uint32_t>(t));
  for (int y = size.height / 2; y < size.height / 2 + 40; ++y)
    for (int x = size.width / 2; x < size.width / 2 + 160; ++x)
      p[static_cast<size_t>(y) * size.width + x] = static_cast<uint8_t>(rng() % 8 == 0 ? 255 : 0);
  return p;
}

Bytes grain_frame(FrameSize size, int t) {
  Bytes p(static_cast<size_t>(size.pixels()));
  std::mt19937 rng(static_cast<uint32_t>(100 + t));
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const int v = (x + 8 * t) / 7 + y / 5 + static_cast<int>(rng() % 5) - 2;
      p[static_cast<size_t>(y) * size.width + x] = static_cast<uint8_t>(v);
    }
  return p;
}

std::vector<Bytes> clip_frames(int clip, FrameSize size) {
  static const char* const names[] = {"mandelbrot", "testsrc2", "grain-pan"};
  std::vector<Bytes> frames;
  if (const char* dir = std::getenv("ZORVEX_BENCH_FRAMES")) {
    const std::string name = std::string(dir) + "/" + names[clip] + "-" + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + ".pal8";
    if (FILE* f = std::fopen(name.c_str(), "rb")) {
      Bytes palette(1024);
      for (Bytes frame(static_cast<size_t>(size.pixels()));
           frames.size() < 2 * CLIP_FRAMES && std::fread(frame.data(), 1, frame.size(), f) == frame.size() &&
           std::fread(palette.data(), 1, palette.size(), f) == palette.size();)
        frames.push_back(frame);
      std::fclose(f);
      // The frames of the clip's second half: the first few are often still.
      if (frames.size() > CLIP_FRAMES) frames.erase(frames.begin(), frames.end() - CLIP_FRAMES);
      if (frames.size() >= 2) return frames;
      frames.clear();
    }
  }
  for (int t = 0; t < CLIP_FRAMES; ++t)
    frames.push_back(clip == 0 ? mandelbrot_frame(size, t) : clip == 1 ? test_card_frame(size, t) : grain_frame(size, t));
  return frames;
}

void BM_FlcFrame(benchmark::State& state) {
  const int clip = static_cast<int>(state.range(0));
  const FrameSize size{static_cast<int16_t>(state.range(1)), static_cast<int16_t>(state.range(2))};
  const std::vector<Bytes> frames = clip_frames(clip, size);
  Bytes palette(768);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> buffer(animation_buffer_bytes(AnimationFormat::flc, size));
  size_t k = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const size_t i = k++ % (frames.size() - 1);
    bytes += build_animation_frame(AnimationFormat::flc, buffer.data(), size,
                                   {{frames[i].data(), palette.data()}, {frames[i + 1].data(), palette.data()},
                                    FrameForm::change});
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["frame_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FlcFrame)
    ->ArgNames({"clip", "width", "height"})
    ->ArgsProduct({{0, 1, 2}, {640}, {480}})
    ->ArgsProduct({{0, 1, 2}, {1280}, {720}})
    ->Unit(benchmark::kMillisecond);

// The two forms a frame chooses between, apart: every row of the word delta,
// and every row of the byte-run picture (no limit).
void BM_FlcForm(benchmark::State& state) {
  const int clip = static_cast<int>(state.range(0));
  const bool byte_run = state.range(1) != 0;
  const FrameSize size{static_cast<int16_t>(state.range(2)), static_cast<int16_t>(state.range(3))};
  const std::vector<Bytes> frames = clip_frames(clip, size);
  std::vector<uint8_t> buffer(flc_pixel_data_bound(size));
  std::vector<uint8_t> memory(RowWorkspace::bytes_for(size.width, size.height));
  RowWorkspace workspace(memory.data(), size.width, size.height);
  RowWorkspaceScope scope(&workspace);
  size_t k = 0;
  for (auto _ : state) {
    const size_t i = k++ % (frames.size() - 1);
    if (byte_run)
      benchmark::DoNotOptimize(put_byte_run_below(frames[i + 1].data(), size.width, size.height, UINT32_MAX, buffer.data()));
    else
      benchmark::DoNotOptimize(flc_encode_word_delta(frames[i].data(), frames[i + 1].data(), buffer.data(), size));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FlcForm)
    ->ArgNames({"clip", "byte_run", "width", "height"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {640}, {480}})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1280}, {720}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
