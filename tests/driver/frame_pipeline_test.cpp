// The pipeline with the real colour steps: pictures of a few flat colours
// come back exactly, so the frame's geometry can be checked pixel by pixel
// through its palette.
#include "driver/frame_pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "colour/default_palette.h"
#include "colour/palette_select.h"
#include "colour/rgb.h"
#include "display/video.h"
#include "driver/cancel_check.h"
#include "files/file_layer.h"
#include "picture/component_files.h"
#include "picture/frame_scaling.h"
#include "picture/resample.h"
#include "picture/targa_reader.h"
#include "picture_fixtures.h"
#include "platform/work_dir.h"
#include "stage/report.h"
#include "support/targa_writer.h"

using namespace picture_test;
using test_support::ScratchDir;
using test_support::write_file;

namespace {

// Blocks of flat colour, 6-bit components, picked far apart so that the
// palette keeps each one exactly.
Rgb block_colour(int bx, int by) {
  return Rgb{static_cast<uint8_t>(bx * 12 + 3), static_cast<uint8_t>(by * 15 + 1), static_cast<uint8_t>(((bx + by) % 4) * 20)};
}

// A width x height picture of 5 x 4 blocks, written top line first or
// bottom line first.
void write_blocks(const std::string& name, int width, int height, bool bottom_up, int type = 2) {
  std::vector<uint8_t> pixels;
  for (int line = 0; line < height; ++line) {
    const int y = bottom_up ? height - 1 - line : line;
    for (int x = 0; x < width; ++x) {
      const Rgb c = block_colour(x * 5 / width, y * 4 / height);
      pixels.insert(pixels.end(), {static_cast<uint8_t>(c.blue << 2), static_cast<uint8_t>(c.green << 2),
                                   static_cast<uint8_t>(c.red << 2)});
    }
  }
  const TargaLayout layout{.width = static_cast<uint16_t>(width), .height = static_cast<uint16_t>(height),
                       .type = static_cast<uint8_t>(type), .descriptor = static_cast<uint8_t>(bottom_up ? 0 : 0x20)};
  write_file(name, targa_file(layout, type == 10 ? rle_encode(pixels, 3) : pixels));
}

bool same(const Rgb& a, const Rgb& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Every frame pixel whose neighbourhood lies inside one block of the source
// shows that block's colour; pixels near block edges are blends and skipped.
int wrong_pixels(const Raster& frame) {
  const auto* palette = reinterpret_cast<const Rgb*>(frame.palette);
  int wrong = 0;
  for (int y = 0; y < FLI_FRAME.height; ++y) {
    for (int x = 0; x < FLI_FRAME.width; ++x) {
      const int bx = x * 5 / FLI_FRAME.width, by = y * 4 / FLI_FRAME.height;
      const bool interior = x >= 3 && x < FLI_FRAME.width - 3 && y >= 3 && y < FLI_FRAME.height - 3 &&
                            (x - 3) * 5 / FLI_FRAME.width == bx && (x + 3) * 5 / FLI_FRAME.width == bx &&
                            (y - 3) * 4 / FLI_FRAME.height == by && (y + 3) * 4 / FLI_FRAME.height == by;
      if (!interior) continue;
      if (!same(palette[frame.pixels[y * frame.bytes_per_row + x]], block_colour(bx, by))) ++wrong;
    }
  }
  return wrong;
}

bool component_files_exist() {
  for (const char* name : component_names)
    if (std::filesystem::exists(work_path(name))) return true;
  return false;
}

// The picture named in the job, opened as the run's sources open a file.
class NamedPicture final : public FrameSource {
 public:
  FrameCount count(int16_t frame) const override { return {frame, 1}; }
  bool names_in_order() const override { return false; }
  int name(int16_t, std::string*) override { return 1; }
  PictureCost cost(int16_t, const std::string&, const PictureWork&, const Progress&) override { return {}; }
  int open(int16_t, const std::string& name, PictureReader* reader, const Progress&) override {
    return open_picture(reader, name.c_str());
  }
  void start_pass(int) override {}
};

// Nothing besides the stages, but a step of the test's own once the
// preview is read.
class TestHooks final : public FrameHooks {
 public:
  explicit TestHooks(StageHooks stage) : stage_(stage) {}
  StageHooks stage() override { return stage_; }
  void status(const FrameJob&) override {}
  void show_preview(const Raster&) override {
    if (after_preview) after_preview();
  }
  std::function<void()> after_preview;

 private:
  StageHooks stage_;
};

// The first frame of a run: the palette and the dither carry it starts
// from, known at once.
class RunStart final : public FrameBefore {
 public:
  RunStart(const Rgb* palette, DitherCarry carry) : carry_(carry) {
    std::memcpy(palette_, palette, PALETTE_BYTES);
  }
  bool carry_guess(DitherCarry* carry) override {
    *carry = carry_;
    return true;
  }
  bool palette(Rgb* previous) override {
    std::memcpy(previous, palette_, PALETTE_BYTES);
    return true;
  }
  bool settled(SettledView* view) override {
    *view = SettledView{};
    view->carry = carry_;
    return true;
  }

 private:
  Palette palette_{};
  DitherCarry carry_;
};

// One frame made and settled from its picture, as both executors make it.
struct OneFrame {
  int result = 0;
  SettledFrame settled;
};
void make_one_frame(const FrameJob& job, ComponentFiles* files, TestHooks* hooks, RunStart* start, OneFrame* out) {
  NamedPicture source;
  const Output output;
  PictureReader reader;
  const FrameTools tools{&source, &output, &reader, files};
  MadeFrame made;
  out->result = make_frame(job, tools, hooks, start, &made) &&
                settle_frame(job, tools, hooks, start, &made, &out->settled);
}

class FramePipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(work_dir_create(), 1);
    files_ = std::make_unique<ComponentFiles>(
        std::array<std::string, MAX_COMPONENTS>{work_path("red"), work_path("green"), work_path("blue"), work_path("alpha")});
    baseline_ = arena_free_paragraphs();
  }
  void TearDown() override {
    drop_frame();
    EXPECT_EQ(arena_free_paragraphs(), baseline_) << "arena blocks left behind";
    for (const auto& s : files_->streams) EXPECT_EQ(s.handle, 0) << "a component stream stayed open";
    work_dir_remove();
  }
  void drop_frame() {
    raster_free(frame_);
    frame_ = nullptr;
  }

  // Makes and settles the frame of the picture; returns the result, the
  // output in *out, the frame in frame_ and its palette in palette_.
  int convert(const std::string& name, std::string* out = nullptr) {
    drop_frame();
    int result = -1;
    std::string text = captured([&] {
      FrameJob job;
      job.name = name;
      RunStart start(palette_, DitherCarry{});
      OneFrame one;
      make_one_frame(job, files_.get(), &hooks_, &start, &one);
      result = one.result;
      std::memcpy(palette_, one.settled.palette, PALETTE_BYTES);
      frame_ = one.settled.frame;
      one.settled.frame = nullptr;
    });
    if (out) *out = text;
    return result;
  }

  ScratchDir dir_;
  uint64_t baseline_ = 0;
  std::unique_ptr<ComponentFiles> files_;
  Palette palette_{};
  Raster* frame_ = nullptr;
  TestHooks hooks_{StageHooks{run_progress(), nullptr}};
};

TEST_F(FramePipeline, FramesComeOutUprightAtEverySize) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{320, 200}, Size{160, 100}, Size{640, 400}, Size{333, 217}, Size{95, 200}}) {
    for (bool bottom_up : {true, false}) {
      for (int type : {2, 10}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << (bottom_up ? " bottom-up" : " top-down")
                                        << " type " << type);
        write_blocks("pic.tga", size.width, size.height, bottom_up, type);
        std::string out;
        ASSERT_EQ(convert("pic.tga", &out), 1) << out;
        ASSERT_NE(frame_, nullptr);
        EXPECT_EQ(frame_->width, FLI_FRAME.width);
        EXPECT_EQ(frame_->height, FLI_FRAME.height);
        EXPECT_EQ(std::memcmp(frame_->palette, palette_, PALETTE_BYTES), 0);
        EXPECT_EQ(wrong_pixels(*frame_), 0);
        EXPECT_FALSE(component_files_exist());
      }
    }
  }
}

// Only the vertical pass moves a whole piece of the file layer at once: its
// rewrite of a 320 x 200 component (64,000 bytes) does, no stream does. So a
// piece of that size tells whether it ran.
std::vector<uint32_t> transfers;
void record_transfer(uint32_t piece) { transfers.push_back(piece); }

TEST_F(FramePipeline, PicturesTwoHundredHighSkipTheVerticalPass) {
  for (auto [height, expect_vertical] : {std::pair{200, false}, std::pair{100, true}, std::pair{201, true}}) {
    write_blocks("pic.tga", 320, height, true);
    transfers.clear();
    set_file_transfer_observer(record_transfer);
    const int result = convert("pic.tga");
    set_file_transfer_observer(nullptr);
    ASSERT_EQ(result, 1);
    const bool whole_file = std::any_of(transfers.begin(), transfers.end(),
                                        [](uint32_t piece) { return piece == FILE_PIECE; });
    EXPECT_EQ(whole_file, expect_vertical) << "height " << height;
    EXPECT_EQ(wrong_pixels(*frame_), 0) << "height " << height;
  }
}

TEST_F(FramePipeline, ComponentFilesAreGoneAfterFailures) {
  write_blocks("pic.tga", 100, 50, false);
  std::string out;
  // The picture is cut short between its preview and its resampling.
  hooks_.after_preview = [] { std::filesystem::resize_file("pic.tga", 18 + 100 * 3 * 30); };
  EXPECT_EQ(convert("pic.tga", &out), 0);
  hooks_.after_preview = nullptr;
  EXPECT_EQ(out, "pic.tga\nFile truncated!\n");
  EXPECT_EQ(frame_, nullptr);
  EXPECT_FALSE(component_files_exist());

  // "red" cannot be created: a directory of that name is in the way.
  write_blocks("pic.tga", 100, 50, false);
  std::filesystem::create_directory(work_path("red"));
  EXPECT_EQ(convert("pic.tga", &out), 0);
  EXPECT_TRUE(out.ends_with("Sorry, ZORVEX can't create:\nred\n")) << out;
  std::filesystem::remove(work_path("red"));
  EXPECT_FALSE(component_files_exist());

  // "green" in the way: "red" is closed again and removed.
  std::filesystem::create_directory(work_path("green"));
  EXPECT_EQ(convert("pic.tga", &out), 0);
  EXPECT_TRUE(out.ends_with("Sorry, ZORVEX can't create:\ngreen\n")) << out;
  std::filesystem::remove(work_path("green"));
  EXPECT_FALSE(component_files_exist());
}

TEST_F(FramePipeline, CancelStopsTheConversionQuietly) {
  write_blocks("pic.tga", 100, 50, false);
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "\x1by", 2), 2);
  close(keys[1]);
  const int saved = dup(0);
  // ESC and Y are there to read once the picture is loaded.
  hooks_.after_preview = [&] {
    dup2(keys[0], 0);
    close(keys[0]);
  };
  std::string out;
  EXPECT_EQ(convert("pic.tga", &out), 0);
  hooks_.after_preview = nullptr;
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(out, "\n>>Stop this compliation?\nY/N? Yes\n");
  EXPECT_EQ(frame_, nullptr);
  EXPECT_FALSE(component_files_exist());
}

TEST_F(FramePipeline, VerticalPassResamplesEveryColumn) {
  const int16_t sh = 57;
  std::vector<uint8_t> block(static_cast<size_t>(FLI_FRAME.width) * sh);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < FLI_FRAME.width; ++x) block[static_cast<size_t>(y * FLI_FRAME.width + x)] = static_cast<uint8_t>((x * 7 + y * y) % 64);
  ASSERT_EQ(write_component_file(*files_, 1, block.data(), static_cast<uint32_t>(block.size())), 1);
  std::string out =
      captured([&] { EXPECT_EQ(scale_component_along_y(*files_, 1, {FLI_FRAME.width, sh, FLI_FRAME.height}, hooks_.stage()), 1); });
  EXPECT_EQ(out, "");
  const auto result = test_support::read_file(work_path("green"));
  ASSERT_EQ(result.size(), static_cast<size_t>(FLI_FRAME.width) * FLI_FRAME.height);
  std::vector<uint8_t> column(sh), expected(FLI_FRAME.height);
  for (int x = 0; x < FLI_FRAME.width; ++x) {
    for (int y = 0; y < sh; ++y) column[static_cast<size_t>(y)] = block[static_cast<size_t>(y * FLI_FRAME.width + x)];
    resample_line(column.data(), sh, expected.data(), FLI_FRAME.height);
    for (int y = 0; y < FLI_FRAME.height; ++y)
      ASSERT_EQ(result[static_cast<size_t>(y * FLI_FRAME.width + x)], expected[static_cast<size_t>(y)]) << x << ", " << y;
  }

  // A component file shorter than the picture is reported by its name.
  ASSERT_EQ(write_component_file(*files_, 0, block.data(), 1000), 1);
  out = captured([&] { EXPECT_EQ(scale_component_along_y(*files_, 0, {FLI_FRAME.width, sh, FLI_FRAME.height}, hooks_.stage()), 0); });
  EXPECT_EQ(out, "red\nFile truncated!\n");
  delete_component_files(*files_);
}

TEST(FlipRows, SwapsRowsAndKeepsTheMiddleOne) {
  uint8_t pixels[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
  uint8_t palette[PALETTE_BYTES] = {};
  Raster raster{0, 0, 2, 5, 2, pixels, palette};
  flip_rows(&raster);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 10), (std::vector<uint8_t>{5, 5, 4, 4, 3, 3, 2, 2, 1, 1}));
  raster.height = 4;
  flip_rows(&raster);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 10), (std::vector<uint8_t>{2, 2, 3, 3, 4, 4, 5, 5, 1, 1}));
}

TEST(GreyRamp, SetsTheFirstSixtyFourEntriesOnly) {
  Palette palette{};
  palette[64] = Rgb{1, 2, 3};
  set_grey_ramp(palette);
  for (uint8_t i = 0; i < 64; ++i) EXPECT_TRUE(same(palette[i], Rgb{i, i, i}));
  EXPECT_TRUE(same(palette[64], Rgb{1, 2, 3}));
}

}  // namespace

// A message sink that keeps what a thread reports, in order.
class KeptMessages final : public MessageSink {
 public:
  void show(const char* const* lines, bool) override {
    for (const char* const* line = lines; *line; ++line) text += std::string(*line) + "\n";
  }
  std::string text;
};

struct FrameWork {
  int result = -1;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;
  DitherCarry carry;
  std::string messages;
};

std::string picture_name(int i) { return "pic" + std::to_string(i) + ".tga"; }
// A worker's own component file names: "red.3" and so on.
std::string tagged(const char* name, int worker) {
  std::string text = name;
  if (worker >= 0) text.append(".").append(std::to_string(worker));
  return work_path(text.c_str());
}

// One frame from its picture to its fitted indexes, with a reader, files
// and a state of its own, as a worker of a parallel run would make it.
FrameWork work_on_frame(const std::string& picture, int worker, bool dither) {
  FrameWork work;
  KeptMessages kept;
  ThreadMessageSink sink(&kept);
  ComponentFiles files({tagged("red", worker), tagged("green", worker), tagged("blue", worker), tagged("alpha", worker)});
  DitherCarry carry;
  carry.error[0] = 2;
  carry.error[2] = -3;
  RunStart start(default_palette, carry);
  FrameJob job;
  job.name = picture;
  job.settings.colour.dither = dither;
  TestHooks hooks{StageHooks{}};
  OneFrame one;
  make_one_frame(job, &files, &hooks, &start, &one);
  work.result = one.result;
  if (const Raster* frame = one.settled.frame) {
    work.pixels.assign(frame->pixels, frame->pixels + frame->width * frame->height);
    work.palette.assign(frame->palette, frame->palette + PALETTE_BYTES);
  }
  work.carry = one.settled.carry_out;
  work.messages = kept.text;
  return work;
}

// The stages share nothing but the arena: frames worked on at once, each on
// its own thread, come out as they do one after the other, and each
// thread's messages stay its own.
TEST_F(FramePipeline, FramesOnThreadsOfTheirOwnComeOutAsInTurn) {
  const int pictures = 6;
  for (int i = 0; i < pictures; ++i) {
    const int width = 200 + 97 * i, height = 120 + 61 * i;
    test_support::write_targa(picture_name(i), width, height,
                              {24, i % 2 == 1, i % 3 == 0}, [&](int x, int y) {
                                uint32_t h = uint32_t(x * 374761393u + y * 668265263u + i * 2246822519u);
                                h = (h ^ (h >> 13)) * 1274126177u;
                                const int n = int(h % 21) - 10;
                                return test_support::Colour8{uint8_t(std::clamp(x * 255 / width + n, 0, 255)),
                                                             uint8_t(std::clamp(y * 255 / height - n, 0, 255)),
                                                             uint8_t(std::clamp((x + y + 40 * i) % 256 + n, 0, 255))};
                              });
  }
  // One picture cut short: its failure is reported to its own thread only.
  std::vector<uint8_t> cut = test_support::read_file("pic2.tga");
  cut.resize(cut.size() / 2);
  test_support::write_file("pic2.tga", cut);

  for (bool dither : {false, true}) {
    std::vector<FrameWork> in_turn, side_by_side(pictures);
    for (int i = 0; i < pictures; ++i) in_turn.push_back(work_on_frame(picture_name(i), -1, dither));
    std::vector<std::thread> threads;
    for (int i = 0; i < pictures; ++i)
      threads.emplace_back([&, i] {
        side_by_side[i] = work_on_frame(picture_name(i), i, dither);
      });
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < pictures; ++i) {
      SCOPED_TRACE(testing::Message() << "picture " << i << (dither ? " /D" : ""));
      EXPECT_EQ(side_by_side[i].result, in_turn[i].result);
      EXPECT_EQ(side_by_side[i].pixels, in_turn[i].pixels);
      EXPECT_EQ(side_by_side[i].palette, in_turn[i].palette);
      EXPECT_TRUE(std::equal(side_by_side[i].carry.error, side_by_side[i].carry.error + 3, in_turn[i].carry.error));
      EXPECT_EQ(side_by_side[i].messages, in_turn[i].messages);
      EXPECT_EQ(side_by_side[i].messages, i == 2 ? "pic2.tga\nFile truncated!\n" : "");
    }
  }
  EXPECT_FALSE(component_files_exist());
}
