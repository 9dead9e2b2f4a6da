/*
 * Settles FLI or FLC from the animation's name and checks a run's files for what would spoil it:
 * an output that is one of its own inputs, an output name held by a file of another kind, a
 * palette or an output that cannot be opened or created. The checks that return a string hand back
 * the refusal's text, empty when the run may go on; those that return an int report for themselves
 * and give 0 for a failure. To judge an existing output, its first and last bytes are read once,
 * tested for an animation's magic number, and only then matched to a kind of file that the refusal
 * can name.
 */
#include "driver/run_checks.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/picture_names.h"
#include "platform/file_identity.h"
#include "platform/named_files.h"
#include "platform/names.h"
#include "platform/staging.h"
#include "stage/report.h"

namespace {

// The header's magic numbers, a 16-bit word at offset 4: FLI, then FLC.
constexpr unsigned FLI_MAGIC = 0xAF11;
constexpr unsigned FLC_MAGIC = 0xAF12;
constexpr std::size_t MAGIC_OFFSET = 4;
// A raw palette file of the kind /P reads: 256 entries of three bytes.
constexpr uint64_t RAW_PALETTE_BYTES = 768;

// Only the name's letters are raised to capitals, so `extension` must be given in capitals:
// "clip.flc" ends with ".FLC", but nothing would ever match ".flc".
bool ends_with_extension(const std::string& name, const char* extension) {
  const std::size_t length = std::strlen(extension);
  if (name.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = name[name.size() - length + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != extension[i]) return false;
  }
  return true;
}

// The size is tested first because compare throws when `at` lies beyond the end. The length is
// passed in since the text may hold zero bytes.
bool starts_with(const std::string& bytes, std::size_t at, const char* text, std::size_t length) {
  return bytes.size() >= at + length && bytes.compare(at, length, text, length) == 0;
}

// Through unsigned char, as a plain char may be signed and 0xAF would then come out negative. The
// index is not checked here: callers test the size first.
unsigned byte_at(const std::string& bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Low byte first: the bytes 12 AF give 0xAF12. Both `at` and `at + 1` must lie inside the string.
unsigned word_at(const std::string& bytes, std::size_t at) { return byte_at(bytes, at) | byte_at(bytes, at + 1) << 8; }

// Printable UTF-8 with tabs and line ends: a list, a script, a note. A
// multi-byte character cut off by the end of the head is no fault.
bool reads_as_text(const std::string& head) {
  if (head.empty()) return false;
  std::size_t i = 0;
  while (i < head.size()) {
    const unsigned c = byte_at(head, i);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      if (c == 0x7F) return false;
      ++i;
      continue;
    }
    // How many continuation bytes the lead byte announces: 0xC3 masked with 0xE0 is 0xC0, so one
    // follows; 0xE2 announces two and 0xF0 three.
    const std::size_t more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    // Zero means a continuation byte with no lead before it, or a byte above 0xF7. 0xC0 and 0xC1
    // could only spell in two bytes a character that fits in one, which UTF-8 forbids.
    if (more == 0 || c == 0xC0 || c == 0xC1) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      if (i + k == head.size()) return true;
      if ((byte_at(head, i + k) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

// A Targa header that the readers of the format would take: a colour map
// flag of 0 or 1, one of the six image types and a pixel depth they know.
bool looks_like_targa(const std::string& head) {
  // The header's fixed part is 18 bytes; this also keeps the indexes below, up to 16, inside the
  // string.
  if (head.size() < 18) return false;
  const unsigned map = byte_at(head, 1), type = byte_at(head, 2), depth = byte_at(head, 16);
  const bool type_known = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  const bool depth_known = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  return map <= 1 && type_known && depth_known && word_at(head, 12) > 0 && word_at(head, 14) > 0;
}

// The length is stored because some signatures begin with a zero byte, where strlen would give 0
// and the entry would match every file.
struct Signature {
  std::size_t at;
  const char* bytes;
  std::size_t length;
  const char* kind;
};

// Magic numbers that nothing but their own format begins with.
const Signature SIGNATURES[] = {
    {4, "ftyp", 4, "an MP4 or QuickTime video"},
    {4, "moov", 4, "a QuickTime video"},
    {4, "mdat", 4, "a QuickTime video"},
    {0, "\x1A\x45\xDF\xA3", 4, "a Matroska or WebM video"},
    {0, "OggS", 4, "an Ogg file"},
    {0, "FLV\x01", 4, "a Flash video"},
    {0, "\x00\x00\x01\xBA", 4, "an MPEG video"},
    {0, "\x00\x00\x01\xB3", 4, "an MPEG video"},
    {0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8, "a Windows Media file"},
    {0, "\x89PNG\r\n\x1A\n", 8, "a PNG picture"},
    {0, "GIF87a", 6, "a GIF picture"},
    {0, "GIF89a", 6, "a GIF picture"},
    {0, "\xFF\xD8\xFF", 3, "a JPEG picture"},
    {0, "ID3", 3, "an MP3 sound"},
    {0, "PK\x03\x04", 4, "a ZIP archive"},
    {0, "%PDF", 4, "a PDF document"},
    {0, "\x7F" "ELF", 4, "a program"},
    {0, "JASC-PAL", 8, "a palette file (JASC-PAL)"},
    {0, "GIMP Palette", 12, "a GIMP palette"},
};

// Expects "RIFF" to be found already. The form's name stands at offset 8, after the four letters
// and a four-byte size.
const char* riff_kind(const std::string& head) {
  if (starts_with(head, 8, "AVI ", 4)) return "an AVI video";
  if (starts_with(head, 8, "WAVE", 4)) return "a WAV sound";
  if (starts_with(head, 8, "WEBP", 4)) return "a WebP picture";
  return "a RIFF file";
}

// False only when the file does not open, and `problem` then holds a reason. A short file is no
// failure: `head` is simply as long as what was read.
bool read_head_and_tail(const std::string& path, std::string* head, std::string* tail, std::string* problem) {
  std::FILE* file = open_named_stream(path, "rb");
  if (!file) {
    *problem = open_problem(path);
    // The open is examined a second time for its reason and may show none; the refusal would then
    // print empty brackets.
    if (problem->empty()) *problem = "it does not open";
    return false;
  }
  std::vector<char> bytes(FILE_HEAD_BYTES);
  head->assign(bytes.data(), std::fread(bytes.data(), 1, bytes.size(), file));
  // A file shorter than the tail makes the seek fail. `tail` then stays empty, and file_kind
  // passes over its test for the Targa footer.
  if (std::fseek(file, -static_cast<long>(FILE_TAIL_BYTES), SEEK_END) == 0) {
    // The head is already copied out, so its buffer serves again; FILE_TAIL_BYTES must therefore
    // not exceed FILE_HEAD_BYTES.
    tail->assign(bytes.data(), std::fread(bytes.data(), 1, FILE_TAIL_BYTES, file));
  }
  std::fclose(file);
  return true;
}

// One of the run's inputs, with what it is to the run.
struct Input {
  // Carries its own article, as it goes straight into the sentence "would replace the picture
  // ...".
  const char* what;
  std::string name;   // as the messages show it
};

// Gathers the names of whatever the run reads: video, list and its pictures, or numbered pictures,
// and the palette file if one is given.
std::vector<Input> run_inputs(const RunSettings& settings, const std::string& list_name) {
  std::vector<Input> inputs;
  if (settings.video_mode) inputs.push_back({"the video", settings.video_name});
  if (settings.list_mode) {
    inputs.push_back({"the image list", list_name});
    for (const std::string& name : settings.list_names) inputs.push_back({"the picture", name});
  } else if (!settings.video_mode) {
    // `end_frame` is exclusive: 1 and 4 give pictures 1, 2 and 3. Each name is found by trying to
    // open files, so a long run costs many opens here.
    for (int number = settings.first_frame; number < settings.end_frame; ++number)
      inputs.push_back({"the picture", numbered_picture_name(settings.input_prefix, number)});
  }
  if (settings.palette_option) inputs.push_back({"the palette file", settings.palette_name});
  return inputs;
}

// Compares the files' identities and not their names, since two different names can lead to one
// file.
std::string same_file_refusal(const RunSettings& settings, const std::string& list_name) {
  const FileIdentity output = file_identity(resolve_name(settings.output_name));
  // With no identity for the output there is nothing to compare, and returning now spares the
  // look-up of every input.
  if (!output.known) return "";
  for (const Input& input : run_inputs(settings, list_name)) {
    if (!same_file(output, file_identity(resolve_name(input.name)))) continue;
    return "Outfile specification error: the animation " + settings.output_name + " would replace " + input.what +
           " " + input.name + " it is made from; name the animation otherwise.\n";
  }
  return "";
}

// Only an earlier animation is replaced: a file of another kind of that
// name (a second clip dropped on the program, a list, a picture) stays.
std::string existing_output_refusal(const std::string& output_name) {
  const std::string path = resolve_name(output_name);
  const EntryStatus entry = entry_status(path);
  // Only a regular file with something in it can be worth keeping; anything else passes this
  // check.
  if (entry.kind != EntryKind::regular || entry.size == 0) return "";
  std::string head, tail, problem;
  if (!read_head_and_tail(path, &head, &tail, &problem)) {
    return "Outfile specification error: " + output_name + " is there but does not open (" + problem +
           "), so it cannot be told an earlier animation; it is left as it was.\n";
  }
  if (is_animation(head)) return "";
  // An unknown kind is left out of the sentence: "X is a PNG picture, not an FLI ..." becomes "X
  // is not an FLI ...".
  const std::string kind = file_kind(head, tail, entry.size);
  return "Outfile specification error: " + output_name + " is " + (kind.empty() ? "" : kind + ", ") +
         "not an FLI or FLC animation; it is left as it was. Name the animation otherwise.\n";
}

}  // namespace

// May change `settings`, so it has to run before the format or the frame size is relied on. An
// .FLI name with /F is a contradiction and is refused; an .FLC name without /F turns the option
// on; other names change nothing.
std::string settle_output_format(RunSettings& settings) {
  const std::string& name = settings.output_name;
  if (ends_with_extension(name, ".FLI") && settings.flc_option) {
    std::string flc = name.substr(0, name.size() - 4) + ".FLC";
    return "Outfile specification error: " + name + " is the name of an FLI, but /F writes an FLC; name it " + flc +
           ", or leave out /F.\n";
  }
  if (ends_with_extension(name, ".FLC") && !settings.flc_option) {
    settings.flc_option = 1;
    settings.frame_size = FLI_FRAME;
    std::printf("Note: %s is the name of an FLC: the animation is an FLC of %d x %d, as /F makes it.\n",
                name.c_str(), static_cast<int>(FLI_FRAME.width), static_cast<int>(FLI_FRAME.height));
  }
  return "";
}

// The inputs come first, for two reasons: an input that is itself an FLI or FLC would pass the
// second check as an earlier animation, and a picture of the run is better named as its input than
// as a file of another kind.
std::string check_run_files(const RunSettings& settings, const std::string& list_name) {
  std::string refusal = same_file_refusal(settings, list_name);
  if (refusal.empty()) refusal = existing_output_refusal(settings.output_name);
  return refusal;
}

// Tells a file that is there but cannot be read, with the reason, from one that is not found.
std::string unopened_picture_message(const std::string& name) {
  const std::string path = resolve_name(name);
  if (entry_status(path).kind == EntryKind::regular) {
    const std::string problem = open_problem(path);
    if (!problem.empty()) return "\nSorry, ZORVEX can't read " + name + ": " + problem + ".\n";
  }
  return "\nSorry, ZORVEX can not find " + name + ".\n";
}

// Tests only that the file opens, not what it holds. Without a palette option there is nothing to
// test, and the answer is 1.
int check_palette_file(const RunSettings& settings) {
  if (!settings.palette_option) return 1;
  const std::string problem = open_problem(resolve_name(settings.palette_name));
  if (problem.empty()) return 1;
  // Kept in a variable of its own because `lines` holds only a pointer into it, which must stay
  // valid until the report is out.
  const std::string named = settings.palette_name + ": " + problem;
  const char* lines[] = {"Can't open user-defined palette file", named.c_str(), nullptr};
  report_lines(lines);
  return 0;
}

int check_output_writable(const std::string& output_name) {
  const std::string problem = staging_target_problem(output_name.c_str());
  if (problem.empty()) return 1;
  const char* lines[] = {"Sorry, ZORVEX can't create:", output_name.c_str(), problem.c_str(), nullptr};
  report_lines(lines);
  return 0;
}

// Looks at the magic word alone, so the bytes 11 AF or 12 AF at offsets 4 and 5 are enough. A head
// under six bytes is no animation.
bool is_animation(const std::string& head) {
  if (head.size() < MAGIC_OFFSET + 2) return false;
  const unsigned magic = word_at(head, MAGIC_OFFSET);
  return magic == FLI_MAGIC || magic == FLC_MAGIC;
}

// The order matters: the surest marks are tried first and the weak ones, such as a bare size or
// two letters, after the test for text. Empty when nothing fits. A BMP's stated size is put
// together from two words: 0x0036 and 0x000C give 0x000C0036, or 786486 bytes.
std::string file_kind(const std::string& head, const std::string& tail, uint64_t size) {
  for (const Signature& signature : SIGNATURES) {
    if (starts_with(head, signature.at, signature.bytes, signature.length)) return signature.kind;
  }
  if (starts_with(head, 0, "RIFF", 4) && head.size() >= 12) return riff_kind(head);
  // The footer of a Targa picture of the format's second version.
  if (tail.size() == FILE_TAIL_BYTES && tail.compare(8, 17, "TRUEVISION-XFILE.") == 0) return "a Targa picture";
  // Before the size test below, so that a list of exactly 768 bytes is called a text and not a
  // palette.
  if (reads_as_text(head)) return "a text file";
  if (size == RAW_PALETTE_BYTES) return "a raw palette file";
  // Signatures of two bytes, which a text could begin with too: checked
  // after it, and with the size a BMP picture's header states.
  if (starts_with(head, 0, "BM", 2) && head.size() >= 6 &&
      (word_at(head, 2) | static_cast<uint64_t>(word_at(head, 4)) << 16) == size)
    return "a BMP picture";
  if (starts_with(head, 0, "MZ", 2)) return "a Windows program";
  // Last, because this header has no magic number and only plausible fields speak for it.
  if (looks_like_targa(head)) return "a Targa picture";
  return "";
}
