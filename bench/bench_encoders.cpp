// Throughput of the frame encoders and the line resampler on pictures like
// the ones a run sees: a smooth gradient with a little noise (frame 0) and an
// animation step in which an object moves over a still background.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "fli/fli_writer.h"
#include "fli/pixel_encoders.h"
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

}  // namespace

BENCHMARK_MAIN();
