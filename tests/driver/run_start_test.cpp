// The command line is parsed without opening anything; the run's start
// opens what the parse named, and tells a refusal of the parse where it
// always came. A list that is a FIFO with no writer shows the parse opens
// nothing: opening it would wait for ever.
#include "driver/run_start.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_fixtures.h"
#include "support/targa_writer.h"
#include "support/test_support.h"

namespace {

CommandLine parse(std::vector<std::string> words) {
  words.insert(words.begin(), "zorvex");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  CommandLine line;
  picture_test::captured([&] { line = read_command_line(static_cast<int>(words.size()), argv.data()); });
  return line;
}

TEST(RunStart, TheParseOpensNothingTheStartOpensWhatItNamed) {
  test_support::ScratchDir dir;
  ASSERT_EQ(mkfifo("list.txt", 0600), 0);

  CommandLine line = parse({"@list.txt", "out", "/J0", "/Z"});
  EXPECT_EQ(line.list_name, "list.txt");
  EXPECT_TRUE(line.settings.list_names.empty());
  ASSERT_TRUE(line.stop.found);
  EXPECT_EQ(line.stop.stage, ParseStage::options);
  EXPECT_EQ(line.stop.text, "Worker count error: /J takes 1 to 64 worker threads, as in /J4.\n");
  EXPECT_TRUE(line.warnings.empty());   // the parse stopped at /J0, before /Z

  // The numbered pictures are looked for by the start, which says which is
  // missing before the output's name or an option is refused.
  test_support::write_targa("SHOT0001.TGA", 8, 8, {24, false, false},
                            [](int, int) { return test_support::Colour8{10, 20, 30}; });
  for (const char* output : {"out", "z:out"}) {
    line = parse({"2", "shot", output, "/J0"});
    EXPECT_EQ(line.settings.end_frame, 0);
    std::string said = picture_test::captured([&] { start_from_command_line(&line); });
    EXPECT_EQ(line.end, CommandLine::refused);
    EXPECT_EQ(said, "\nSorry, ZORVEX can not find SHOT0002.TGA.\n");
  }

  line = parse({"1", "shot", "out"});
  EXPECT_FALSE(line.stop.found);
  const std::string said = picture_test::captured([&] { start_from_command_line(&line); });
  EXPECT_EQ(line.end, CommandLine::go_on) << said;
  EXPECT_EQ(line.settings.first_frame, 1);
  EXPECT_EQ(line.settings.end_frame, 2);
  EXPECT_EQ(line.settings.output_name, "OUT.FLI");
}

}  // namespace
