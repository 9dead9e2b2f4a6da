// The chunk encoders on their own: exact bytes of the known cases, the scans'
// limits, round trips through our reader, and the compression buffer bound.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "colour/rgb.h"
#include "fli/colour_encoder.h"
#include "fli/fli_writer.h"
#include "fli/pixel_encoders.h"
#include "support/fli_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t UNTOUCHED = 0xCC;
constexpr int ROW = FLI_FRAME.width;

Bytes picture(uint8_t value = 0) { return Bytes(FLI_FRAME.pixels(), value); }
uint8_t* at(Bytes& p, int x, int y) { return p.data() + y * ROW + x; }
// Gives a signed packet count as the byte stored for it, in two's complement: -6 becomes 250.
uint8_t s8(int n) { return static_cast<uint8_t>(static_cast<int8_t>(n)); }

// Runs an encoder into a buffer filled with UNTOUCHED and returns the bytes
// from the destination to the returned end; checks that nothing was written
// behind that end but the count bytes of trailing unchanged rows, which the
// delta writes and then drops.
using Encoder = std::function<uint8_t*(uint8_t*)>;
Bytes encode(const Encoder& run) {
  // Larger than the 64,000 pixels of a picture, so there is filled space behind the data in which
  // stray writes show up.
  Bytes buffer(70000, UNTOUCHED);
  uint8_t* end = run(buffer.data());
  EXPECT_NE(end, nullptr);
  // EXPECT_NE records the failure but goes on, so a null end has to leave here before the pointer
  // subtraction.
  if (end == nullptr) return {};
  size_t length = static_cast<size_t>(end - buffer.data());
  for (size_t i = length; i < buffer.size(); ++i) {
    // A dropped row leaves a single zero count byte, and a picture has 200 rows, so zeros are
    // accepted in the 200 bytes behind the end and nowhere later.
    bool dropped_row = i < length + FLI_FRAME.height && buffer[i] == 0;
    if (buffer[i] != UNTOUCHED && !dropped_row) {
      ADD_FAILURE() << "byte written behind the end at " << i;
      break;
    }
  }
  return Bytes(buffer.begin(), buffer.begin() + static_cast<long>(length));
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A row in which no pixel equals its neighbour: 0 1 2 ... 255 0 1 ...
Bytes stepping_row() {
  Bytes row(ROW);
  for (int x = 0; x < ROW; ++x) row[x] = static_cast<uint8_t>(x);
  return row;
}

struct EncodeCase {
  const char* name;
  Encoder run;
  Bytes expected;
};

std::vector<EncodeCase> pixel_cases() {
  std::vector<EncodeCase> cases;

  // The first byte counts the packets. A positive count is a run of one value, at most 127 long,
  // so 320 splits into 127 + 127 + 66.
  cases.push_back({"byte-run: 320 equal pixels", [](uint8_t* d) {
                     Bytes row(ROW, 9);
                     return encode_byte_run_line(row.data(), d);
                   },
                   {3, 127, 9, 127, 9, 66, 9}});

  // The 318 equal pixels split into 127 + 127 + 64, and the last two go as a literal. A literal
  // has a negative count, here -2, followed by that many pixels.
  cases.push_back({"byte-run: 318 equal pixels, then two others", [](uint8_t* d) {
                     Bytes row(ROW, 9);
                     row[318] = 1;
                     row[319] = 2;
                     return encode_byte_run_line(row.data(), d);
                   },
                   {4, 127, 9, 127, 9, 64, 9, s8(-2), 1, 2}});

  {
    // Literals have the same limit of 127 pixels, so the row splits into 127 + 127 + 66. That
    // makes 1 packet count, 3 literal counts and 320 pixels, the 324 bytes checked below.
    Bytes row = stepping_row();
    Bytes expected = concat({{3, s8(-127)}, Bytes(row.begin(), row.begin() + 127), {s8(-127)},
                             Bytes(row.begin() + 127, row.begin() + 254), {s8(-66)},
                             Bytes(row.begin() + 254, row.end())});
    EXPECT_EQ(expected.size(), 324u);
    // The row is captured by value because the encoder runs later, when this block's variable is
    // gone.
    cases.push_back({"byte-run: every pixel differs from its neighbours", [row](uint8_t* d) {
                       return encode_byte_run_line(row.data(), d);
                     },
                     expected});
  }

  // The 4s in columns 1 to 127 fill one run of exactly 127. The 191 behind column 128 split into
  // 127 + 64, which with the two single literals makes 5 packets.
  cases.push_back({"byte-run: a run of 1 or 2 left over goes into a literal", [](uint8_t* d) {
                     Bytes row(ROW, 4);
                     row[0] = 1;       // literal 1
                     row[128] = 2;     // splits 4s into 127 and 191
                     return encode_byte_run_line(row.data(), d);
                   },
                   {5, s8(-1), 1, 127, 4, s8(-1), 2, 127, 4, 64, 4}});

  // Nothing written means that the returned end is the destination itself, not null; encode()
  // reports null as a failure.
  cases.push_back({"delta: equal pictures write nothing", [](uint8_t* d) {
                     Bytes a = picture(3), b = picture(3);
                     return encode_delta(a.data(), b.data(), d);
                   },
                   {}});

  // The data starts with the first row and the number of rows, both 16-bit with the low byte
  // first, and then each row's packet count. A skip fits in one byte, so reaching column 300 takes
  // a skip of 255, one unchanged pixel as a literal, and a skip of 44: 255 + 1 + 44 = 300. That is
  // 11 bytes, and the last 0 pads them to an even length.
  cases.push_back({"delta: only row 100, pixel 300 changed", [](uint8_t* d) {
                     Bytes a = picture(), b = picture();
                     *at(b, 300, 100) = 7;
                     return encode_delta(a.data(), b.data(), d);
                   },
                   {100, 0, 1, 0, 2, 255, 1, 0, 44, 1, 7, 0}});

  // Columns 20 to 29 become 9, but the old row already has 9 in columns 26 to 29. The run
  // therefore covers the 6 changed pixels alone. In the delta a negative count marks a run and a
  // positive one a literal, the reverse of the byte-run.
  cases.push_back({"delta: a run cut short where the old row already agrees", [](uint8_t* d) {
                     Bytes a = picture(), b = picture();
                     std::memset(at(b, 20, 10), 9, 10);
                     std::memset(at(a, 26, 10), 9, 4);
                     return encode_delta(a.data(), b.data(), d);
                   },
                   {10, 0, 1, 0, 1, 20, s8(-6), 9}});

  // The eight pixels split into the literal 1 2, a run of four 3s and the literal 4 5. The packets
  // follow each other directly, so each of them has a skip of 0.
  cases.push_back({"delta: literals end before a run of 4", [](uint8_t* d) {
                     Bytes a = picture(), b = picture();
                     const uint8_t start[] = {1, 2, 3, 3, 3, 3, 4, 5};
                     std::memcpy(at(b, 0, 5), start, sizeof start);
                     return encode_delta(a.data(), b.data(), d);
                   },
                   {5, 0, 1, 0, 3, 0, 2, 1, 2, 0, s8(-4), 3, 0, 2, 4, 5}});

  // After the skip of 255 and its one filler pixel, a skip of 60 leads to column 316. The literal
  // then takes in the unchanged columns 317 and 319, so the last 0 is a pixel and not padding.
  cases.push_back({"delta: the last 4 pixels go as one literal, unchanged ones too", [](uint8_t* d) {
                     Bytes a = picture(), b = picture();
                     *at(b, 316, 0) = 5;
                     *at(b, 318, 0) = 6;
                     return encode_delta(a.data(), b.data(), d);
                   },
                   {0, 0, 1, 0, 2, 255, 1, 0, 60, 4, 5, 0, 6, 0}});

  // The literal covers columns 318 and 319, so the last 0 is the unchanged final pixel. The data
  // is 12 bytes long and needs no padding.
  cases.push_back({"delta: last change at column 318", [](uint8_t* d) {
                     Bytes a = picture(), b = picture();
                     *at(b, 318, 0) = 5;
                     return encode_delta(a.data(), b.data(), d);
                   },
                   {0, 0, 1, 0, 2, 255, 1, 0, 62, 2, 5, 0}});

  // A skip of 255 still fits in one packet. For column 256 the skip of 255 carries a one-pixel
  // literal, and the packet behind it starts at column 256 with a skip of 0. The 15 bytes are then
  // padded to 16.
  cases.push_back({"delta: a skip of exactly 255 and of 256", [](uint8_t* d) {
                     Bytes a = picture(), b = picture();
                     *at(b, 255, 0) = 7;
                     *at(b, 256, 1) = 8;
                     return encode_delta(a.data(), b.data(), d);
                   },
                   {0, 0, 2, 0, 1, 255, 1, 7, 2, 255, 1, 0, 0, 1, 8, 0}});

  // Runs in the delta stop at 127 pixels as well, so the row takes 127 + 127 + 66, each packet
  // with its own skip of 0.
  cases.push_back({"delta: a flat area over different pixels is all runs", [](uint8_t* d) {
                     Bytes a = picture(), b = picture();
                     std::memset(at(b, 0, 199), 5, ROW);
                     return encode_delta(a.data(), b.data(), d);
                   },
                   {199, 0, 1, 0, 3, 0, s8(-127), 5, 0, s8(-127), 5, 0, s8(-66), 5}});

  // The range covers rows 3 to 5. Row 4 is just the count byte 0 between its neighbours, and the 0
  // at the end pads 13 bytes to 14.
  cases.push_back({"delta: unchanged rows inside the range have count 0, after it none",
                   [](uint8_t* d) {
                     Bytes a = picture(), b = picture();
                     *at(b, 0, 3) = 1;
                     *at(b, 0, 5) = 2;
                     return encode_delta(a.data(), b.data(), d);
                   },
                   {3, 0, 3, 0, 1, 0, 1, 1, 0, 1, 0, 1, 2, 0}});
  return cases;
}

Bytes palette_with(std::function<void(Bytes&)> change) {
  Bytes p(PALETTE_BYTES);
  // Gives distinct small values within 0..63: entry 0 is 0, 7, 14 and entry 10 is 18, 25, 32.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7) % 64);
  if (change) change(p);
  return p;
}

std::vector<EncodeCase> colour_cases() {
  std::vector<EncodeCase> cases;
  auto delta = [](std::function<void(Bytes&)> change) {
    return [change](uint8_t* d) {
      // Both palettes are built when the case runs and live until the encoder returns, so the
      // pointers given to it stay valid.
      Bytes old_palette = palette_with(nullptr), new_palette = palette_with(change);
      return encode_colour_delta(old_palette.data(), new_palette.data(), d);
    };
  };
  auto set = [](int entry, uint8_t r, uint8_t g, uint8_t b) {
    return [=](Bytes& p) {
      p[entry * 3] = r;
      p[entry * 3 + 1] = g;
      p[entry * 3 + 2] = b;
    };
  };
  Bytes base = palette_with(nullptr);

  cases.push_back({"colour: equal palettes write nothing", delta(nullptr), {}});
  // A 16-bit packet count, then for each packet the entries to skip, the entries that follow and
  // their components. One entry makes 2 + 2 + 3 = 7 bytes, padded to 8.
  cases.push_back({"colour: only entry 0", delta(set(0, 60, 61, 62)), {1, 0, 0, 1, 60, 61, 62, 0}});
  cases.push_back({"colour: only entry 255", delta(set(255, 1, 2, 3)), {1, 0, 255, 1, 1, 2, 3, 0}});
  // The second packet's skip counts from behind the entry last written: after entry 10 a skip of 1
  // passes entry 11. Two packets make 12 bytes, so there is no padding.
  cases.push_back({"colour: entries 10 and 12, not 11", delta([&](Bytes& p) {
                     set(10, 1, 2, 3)(p);
                     set(12, 4, 5, 6)(p);
                   }),
                   {2, 0, 10, 1, 1, 2, 3, 1, 1, 4, 5, 6}});
  // Byte 31 is the green of entry 10 and goes from 25 to 24. The entry is written whole all the
  // same, as 18, 24, 32.
  cases.push_back({"colour: only the green of entry 10",
                   delta([](Bytes& p) { p[31] = static_cast<uint8_t>(p[31] ^ 1); }),
                   {1, 0, 10, 1, base[30], static_cast<uint8_t>(base[31] ^ 1), base[32], 0}});
  {
    // No whole number equals 63 minus itself, so each byte really changes, and the result stays
    // within 0..63.
    Bytes changed = palette_with([](Bytes& p) {
      for (auto& v : p) v = static_cast<uint8_t>(63 - v);
    });
    // All 256 entries go in one packet. 256 does not fit in the count byte, so a count of 0 stands
    // for it.
    cases.push_back({"colour: every entry changed", delta([](Bytes& p) {
                       for (auto& v : p) v = static_cast<uint8_t>(63 - v);
                     }),
                     concat({{1, 0, 0, 0}, changed})});
    cases.push_back({"colour: the full palette", [changed](uint8_t* d) {
                       return encode_colour_full(changed.data(), d);
                     },
                     concat({{1, 0, 0, 0}, changed})});
  }
  return cases;
}

TEST(ChunkEncoders, KnownCasesGiveExactBytes) {
  for (auto& cases : {pixel_cases(), colour_cases()}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(encode(c.run), c.expected);
    }
  }
}

TEST(ChunkEncoders, ScansStopAtTheirLimits) {
  // Each scan gets data that ends exactly at its limit (heap-allocated to
  // that size, so the sanitizer sees a read past it) and would go on
  // agreeing if it looked further.
  struct Case {
    const char* name;
    Bytes a, b;
    std::function<int(const uint8_t*, const uint8_t*, int)> scan;
    int expected;
  };
  // until_agreement wants the minimum number of agreeing pixels, or all that are left if fewer
  // remain. In its first case columns 1 and 2 agree but are one short of 3, while column 4 has
  // only two pixels left and both agree, so the answer is 4. find_run makes no such allowance:
  // three 3s at the end are no run of 4, and the answer is the length, 5.
  const std::vector<Case> cases = {
      {"same_run all equal", {4, 4, 4, 4}, {}, [](auto a, auto, int n) { return same_run(a, n); }, 4},
      {"same_run stops at a change", {4, 4, 5, 4}, {}, [](auto a, auto, int n) { return same_run(a, n); }, 2},
      {"same_run of one", {4}, {}, [](auto a, auto, int n) { return same_run(a, n); }, 1},
      {"equal_prefix all", {1, 2, 3}, {1, 2, 3}, [](auto a, auto b, int n) { return equal_prefix(a, b, n); }, 3},
      {"equal_prefix none", {1, 2, 3}, {0, 2, 3}, [](auto a, auto b, int n) { return equal_prefix(a, b, n); }, 0},
      {"until_agreement needs the minimum", {0, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 0, 0},
       [](auto a, auto b, int n) { return until_agreement(a, b, n, 3); }, 4},
      {"until_agreement at the range end takes what is left", {0, 0, 0, 0, 0}, {1, 1, 1, 0, 0},
       [](auto a, auto b, int n) { return until_agreement(a, b, n, 4); }, 3},
      {"until_agreement none", {0, 0, 0}, {1, 1, 1},
       [](auto a, auto b, int n) { return until_agreement(a, b, n, 3); }, 3},
      {"find_run finds the first run", {1, 2, 2, 2, 2, 3}, {},
       [](auto a, auto, int n) { return find_run(a, n, 4); }, 1},
      {"find_run counts a run inside the length only", {1, 2, 3, 3, 3}, {},
       [](auto a, auto, int n) { return find_run(a, n, 4); }, 5},
      {"find_run of a run reaching the end", {1, 3, 3, 3, 3}, {},
       [](auto a, auto, int n) { return find_run(a, n, 4); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.a.size());
    auto a = std::make_unique<uint8_t[]>(c.a.size());
    // make_unique zeroes the array, so a case without a second row still passes readable memory of
    // the same length.
    auto b = std::make_unique<uint8_t[]>(c.a.size());
    std::memcpy(a.get(), c.a.data(), c.a.size());
    if (!c.b.empty()) std::memcpy(b.get(), c.b.data(), c.b.size());
    EXPECT_EQ(c.scan(a.get(), b.get(), n), c.expected);
  }
}

// Pictures that drive the encoders into their costly paths.
enum class Pattern { Noise, FewValues, LiteralThenRun, RunOfThreeThenOne, Stripes, Mixed };

void fill(Bytes& p, Pattern pattern, std::mt19937& rng) {
  std::uniform_int_distribution<int> any(0, 255), few(0, 2);
  for (int y = 0; y < FLI_FRAME.height; ++y) {
    Pattern row_pattern = pattern;
    // Picks one of the five patterns before Mixed, so a row never gets Mixed itself and the empty
    // case below is not reached. A new pattern has to go before Mixed, and the 5 has to grow with
    // it.
    if (pattern == Pattern::Mixed) row_pattern = static_cast<Pattern>(rng() % 5);
    for (int x = 0; x < ROW; ++x) {
      uint8_t v = 0;
      switch (row_pattern) {
        case Pattern::Noise: v = static_cast<uint8_t>(any(rng)); break;
        case Pattern::FewValues: v = static_cast<uint8_t>(few(rng)); break;
        // One pixel of 200, then four equal ones of 100 or 101 in turn, so that literals and runs
        // of 4 keep alternating.
        case Pattern::LiteralThenRun: v = static_cast<uint8_t>(x % 5 == 0 ? 200 : 100 + (x / 5) % 2); break;
        case Pattern::RunOfThreeThenOne: v = static_cast<uint8_t>(x % 4 == 3 ? 250 : (x / 4) % 7); break;
        case Pattern::Stripes: v = static_cast<uint8_t>((x / 3 + y) % 4); break;
        case Pattern::Mixed: break;
      }
      *at(p, x, y) = v;
    }
  }
}

TEST(ChunkEncoders, DecodeBackToThePictures) {
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE(trial);
    Bytes old_pixels = picture(), new_pixels = picture();
    // Trials go through the six patterns in turn, so 120 trials give each pattern 20 times.
    fill(old_pixels, static_cast<Pattern>(trial % 6), rng);
    new_pixels = old_pixels;
    // A change of one of several kinds over part of the picture.
    int x0 = static_cast<int>(rng() % ROW), y0 = static_cast<int>(rng() % FLI_FRAME.height);
    // The sizes are drawn from what is left behind the corner, at least 1 and never beyond the
    // right or bottom edge.
    int w = 1 + static_cast<int>(rng() % (ROW - x0)), h = 1 + static_cast<int>(rng() % (FLI_FRAME.height - y0));
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (rng() % 4 != 0) *at(new_pixels, x, y) = static_cast<uint8_t>(trial % 3 == 0 ? rng() % 3 : rng());

    Bytes buffer(COMPRESSION_BUFFER_BYTES);
    uint8_t* end = encode_byte_run(new_pixels.data(), buffer.data());
    // Null means that the encoder gave up at its size limit. That is a valid answer for noisy
    // pictures, so there is nothing to decode.
    if (end != nullptr) {
      EXPECT_EQ((end - buffer.data()) % 2, 0);
      // Starts from 77 rather than 0, so that pixels the decoder fails to set stand out from those
      // correctly decoded as 0.
      Bytes decoded = picture(77);
      EXPECT_EQ(test_support::apply_byte_run(buffer.data(), static_cast<size_t>(end - buffer.data()),
                                             decoded.data(), ROW, FLI_FRAME.height),
                "");
      EXPECT_TRUE(decoded == new_pixels);
    }
    end = encode_delta(old_pixels.data(), new_pixels.data(), buffer.data());
    // An end equal to the start means that the pictures are equal, which can happen when the
    // random change alters nothing.
    if (end != nullptr && end != buffer.data()) {
      EXPECT_EQ((end - buffer.data()) % 2, 0);
      // A delta holds changes only, so decoding has to start from the old picture.
      Bytes decoded = old_pixels;
      EXPECT_EQ(test_support::apply_delta(buffer.data(), static_cast<size_t>(end - buffer.data()),
                                          decoded.data(), ROW, FLI_FRAME.height),
                "");
      EXPECT_TRUE(decoded == new_pixels);
    }
  }
}

TEST(ChunkEncoders, NoiseGivesUpAtTheLimit) {
  // A row without three equal neighbours takes 324 bytes; the 186th such row
  // crosses 60,000 bytes.
  Bytes stepping = picture();
  for (int y = 0; y < FLI_FRAME.height; ++y) {
    Bytes row = stepping_row();
    std::memcpy(at(stepping, 0, y), row.data(), ROW);
  }
  Bytes buffer(COMPRESSION_BUFFER_BYTES);
  EXPECT_EQ(encode_byte_run(stepping.data(), buffer.data()), nullptr);
  // 185 rows take 59,940 bytes and stay below the limit; one more would make 60,264.
  EXPECT_EQ(encode_byte_run(stepping.data(), buffer.data(), ROW, 185) - buffer.data(), 185 * 324);
  EXPECT_EQ(encode_delta(picture().data(), stepping.data(), buffer.data()), nullptr);

  std::mt19937 rng(5);
  Bytes a = picture(), b = picture();
  fill(a, Pattern::Noise, rng);
  fill(b, Pattern::Noise, rng);
  EXPECT_EQ(encode_byte_run(a.data(), buffer.data()), nullptr);
  EXPECT_EQ(encode_delta(a.data(), b.data(), buffer.data()), nullptr);
}

TEST(ChunkEncoders, NeverWritePastTheCompressionBuffer) {
  // The pixel data starts behind the frame header, a full colour chunk and
  // the pixel chunk's header: the latest start there is in a frame.
  constexpr size_t START = 16 + 778 + 6;
  // Room behind the buffer, filled with UNTOUCHED, in which a write past the end is found by the
  // loop below.
  constexpr size_t GUARD = 8192;
  std::mt19937 rng(99);
  const Pattern patterns[] = {Pattern::Noise, Pattern::FewValues, Pattern::LiteralThenRun,
                              Pattern::RunOfThreeThenOne, Pattern::Stripes, Pattern::Mixed};
  for (Pattern old_pattern : patterns) {
    for (Pattern new_pattern : patterns) {
      Bytes old_pixels = picture(), new_pixels = picture();
      fill(old_pixels, old_pattern, rng);
      fill(new_pixels, new_pattern, rng);
      // The delta's dearest row: every pixel differs from the old one.
      for (auto& v : old_pixels) v = static_cast<uint8_t>(v ^ 0x80);
      Bytes buffer(COMPRESSION_BUFFER_BYTES + GUARD, UNTOUCHED);
      uint8_t* limit = buffer.data() + COMPRESSION_BUFFER_BYTES;
      for (int kind = 0; kind < 2; ++kind) {
        uint8_t* end = kind == 0 ? encode_byte_run(new_pixels.data(), buffer.data() + START)
                                 : encode_delta(old_pixels.data(), new_pixels.data(), buffer.data() + START);
        // The end is compared only when there is one, but the guard is checked either way, because
        // an encoder that gives up may already have written a good part of its data.
        if (end) {
          EXPECT_LE(end, limit);
        }
        for (size_t i = COMPRESSION_BUFFER_BYTES; i < buffer.size(); ++i)
          ASSERT_EQ(buffer[i], UNTOUCHED) << "written past the buffer at " << i;
      }
    }
  }
}

// The scans answer as their plain definitions do, on stretches with few
// and with many agreeing pixels, of every length up to past one packet.
TEST(ChunkEncoders, ScansMatchTheirDefinitions) {
  std::mt19937 random(11);
  // With two values about half of the pixels agree and runs are common; with 256 values agreement
  // is rare.
  for (int levels : {2, 3, 256}) {
    // Length 0 is included, and 140 goes beyond the 127 pixels of the longest packet.
    for (int length = 0; length <= 140; ++length) {
      for (int round = 0; round < 20; ++round) {
        auto a = std::make_unique<uint8_t[]>(static_cast<size_t>(length) + 1);
        auto b = std::make_unique<uint8_t[]>(static_cast<size_t>(length) + 1);
        for (int i = 0; i < length; ++i) {
          a[static_cast<size_t>(i)] = static_cast<uint8_t>(random() % static_cast<unsigned>(levels));
          b[static_cast<size_t>(i)] = static_cast<uint8_t>(random() % static_cast<unsigned>(levels));
        }
        for (int minimum = 1; minimum <= 5; ++minimum) {
          int agreement = length;
          for (int i = 0; i < length && agreement == length; ++i) {
            // Near the end fewer pixels than the minimum are enough: with minimum 3 the last pixel
            // alone counts if it agrees.
            const int want = std::min(minimum, length - i);
            int k = 0;
            while (k < want && a[static_cast<size_t>(i + k)] == b[static_cast<size_t>(i + k)]) ++k;
            if (k == want) agreement = i;
          }
          ASSERT_EQ(until_agreement(a.get(), b.get(), length, minimum), agreement)
              << "length " << length << " minimum " << minimum;
          int run = length;
          // Unlike the agreement above, a run must fit whole before the end, so starts with fewer
          // than minimum pixels left are not tried.
          for (int i = 0; i + minimum <= length && run == length; ++i) {
            int k = 1;
            while (k < minimum && b[static_cast<size_t>(i + k)] == b[static_cast<size_t>(i)]) ++k;
            if (k == minimum) run = i;
          }
          // With minimum 1 any pixel would be a run, so find_run is compared for 2 to 5 only.
          if (minimum >= 2) {
            ASSERT_EQ(find_run(b.get(), length, minimum), run) << "length " << length << " minimum " << minimum;
          }
        }
      }
    }
  }
}

}  // namespace
