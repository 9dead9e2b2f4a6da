// Compares an animation's frames with the source frames they were made
// from, both as raw 8-bit RGB streams of the same size (what ffmpeg writes
// with -f rawvideo -pix_fmt rgb24): prints the PSNR in dB over every frame,
// the flicker (mean excess change between consecutive frames: how much more
// a pixel's component changes from one frame to the next than it does in
// the source, where it changes more), the mean error per component, the
// number of frames, the SSIM (of the luma, over 8 x 8 windows, the usual
// constants) and the still flicker: the mean change of a component from one
// frame to the next over the pixels whose source did not change at all.
//
//   quality_measure SOURCE.rgb RESULT.rgb WIDTH HEIGHT [--six-bit]
//
// --six-bit: every component of the result is first put on the 6-bit
// scale an FLI palette holds (the nearest of v x 4 + v / 16, as players
// show an entry v): what another tool's 8-bit palette becomes in an FLI.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const bool six_bit = argc == 6 && std::string(argv[5]) == "--six-bit";
  if (argc != 5 && !six_bit) {
    std::fprintf(stderr, "usage: quality_measure SOURCE.rgb RESULT.rgb WIDTH HEIGHT [--six-bit]\n");
    return 2;
  }
  unsigned char on_grid[256];
  for (int v = 0; v < 256; ++v) {
    // Halfway between two levels goes to the even one, as ZORVEX's own
    // quantizer does: either costs the same, and always the lower one
    // would darken the picture.
    int best = 0, best_six = 0;
    for (int six = 0; six < 64; ++six) {
      const int shown = six * 4 + six / 16;
      const int gap = std::abs(shown - v), best_gap = std::abs(best - v);
      if (gap < best_gap || (gap == best_gap && six % 2 == 0 && best_six % 2 == 1)) {
        best = shown;
        best_six = six;
      }
    }
    on_grid[v] = static_cast<unsigned char>(six_bit ? best : v);
  }
  std::FILE* source = std::fopen(argv[1], "rb");
  std::FILE* result = std::fopen(argv[2], "rb");
  if (!source || !result) {
    std::fprintf(stderr, "quality_measure: cannot open the frames\n");
    return 2;
  }
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  std::vector<unsigned char> a(bytes), b(bytes), previous_a(bytes), previous_b(bytes);
  double squared = 0, flicker = 0, error[3] = {0, 0, 0};
  double ssim_sum = 0, still_change = 0;
  long ssim_windows = 0, still_samples = 0;
  long frames = 0;
  auto luma = [](const unsigned char* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
  while (std::fread(a.data(), 1, bytes, source) == bytes && std::fread(b.data(), 1, bytes, result) == bytes) {
    for (auto& v : b) v = on_grid[v];
    constexpr double C1 = 6.5025, C2 = 58.5225;   // (0.01 x 255)^2, (0.03 x 255)^2
    for (int wy = 0; wy + 8 <= height; wy += 8) {
      for (int wx = 0; wx + 8 <= width; wx += 8) {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (int y = wy; y < wy + 8; ++y) {
          for (int x = wx; x < wx + 8; ++x) {
            const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
            const double la = luma(&a[i]), lb = luma(&b[i]);
            sa += la;
            sb += lb;
            saa += la * la;
            sbb += lb * lb;
            sab += la * lb;
          }
        }
        const double ma = sa / 64, mb = sb / 64;
        const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
        ssim_sum += (2 * ma * mb + C1) * (2 * cov + C2) / ((ma * ma + mb * mb + C1) * (va + vb + C2));
        ++ssim_windows;
      }
    }
    if (frames > 0) {
      for (size_t i = 0; i < bytes; i += 3) {
        if (a[i] != previous_a[i] || a[i + 1] != previous_a[i + 1] || a[i + 2] != previous_a[i + 2]) continue;
        for (int c = 0; c < 3; ++c) still_change += std::abs(int{b[i + c]} - int{previous_b[i + c]});
        still_samples += 3;
      }
    }
    for (size_t i = 0; i < bytes; ++i) {
      const int d = int{b[i]} - int{a[i]};
      squared += d * d;
      error[i % 3] += d;
      if (frames > 0) {
        const int excess = std::abs(int{b[i]} - int{previous_b[i]}) - std::abs(int{a[i]} - int{previous_a[i]});
        if (excess > 0) flicker += excess;
      }
    }
    a.swap(previous_a);
    b.swap(previous_b);
    ++frames;
  }
  if (frames == 0) {
    std::fprintf(stderr, "quality_measure: no frame\n");
    return 2;
  }
  const double samples = static_cast<double>(bytes) * static_cast<double>(frames);
  const double mse = squared / samples;
  const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
  const double changes = frames > 1 ? static_cast<double>(bytes) * static_cast<double>(frames - 1) : 1;
  std::printf("%.2f %.3f %+.2f %+.2f %+.2f %ld %.4f %.3f\n", psnr, flicker / changes, error[0] * 3 / samples,
              error[1] * 3 / samples, error[2] * 3 / samples, frames, ssim_windows ? ssim_sum / ssim_windows : 1.0,
              still_samples ? still_change / static_cast<double>(still_samples) : 0.0);
  return 0;
}
