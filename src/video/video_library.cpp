/*
 * Loads FFmpeg's four libraries while the program runs and gathers their functions in one table of
 * pointers, through which callers reach them. The first call of video_library does the loading,
 * and later calls get the same table or the same words of failure. The outcome is all or nothing:
 * one library or function not found, and no table is handed out. video_error_text needs a table
 * already filled, as it asks FFmpeg itself for the words.
 */
#include "video/video_library.h"

#include <mutex>

#include "platform/library.h"

namespace {

// The major versions of the headers built against: their structures are
// the ones the code reads.
const std::string LIBRARY_FILES[] = {
    library_file_name("avutil", LIBAVUTIL_VERSION_MAJOR),
    library_file_name("swscale", LIBSWSCALE_VERSION_MAJOR),
    library_file_name("avcodec", LIBAVCODEC_VERSION_MAJOR),
    library_file_name("avformat", LIBAVFORMAT_VERSION_MAJOR),
};

// These three are written only inside load_once, so they can be read without a lock once call_once
// has returned.
VideoLibrary table;
std::string load_problem;
bool loaded = false;
std::once_flag load_once;

// Each library stays loaded to the end of the process: its threads and
// its tables are in use until then.
bool load_all() {
  // Indexed like LIBRARY_FILES, which has avutil first because the other three depend on it.
  void* handles[4] = {};
  for (int i = 0; i < 4; ++i) {
    std::string why;
    handles[i] = library_load(LIBRARY_FILES[i], &why);
    // Stops at the first library that fails; those loaded before it stay loaded, and no table
    // entry has been filled yet.
    if (!handles[i]) {
      load_problem = "FFmpeg's library " + LIBRARY_FILES[i] + " is not there (" + why + "); " + library_missing_hint();
      return false;
    }
  }
  bool complete = true;
  // Casts each symbol to the type its entry declares. Nothing checks that type against the
  // library, so entry and name must be paired with care.
  auto find = [&](auto& entry, int library, const char* name) {
    void* symbol = library_symbol(handles[library], name);
    if (!symbol) {
      // Tested before complete is cleared, so the message names the first function lacking, and
      // later ones do not replace it.
      if (complete) load_problem = "FFmpeg's library " + LIBRARY_FILES[library] + " lacks " + name + ".";
      complete = false;
    }
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(symbol);
  };
  // Places in LIBRARY_FILES and handles; a change of order there must be made here too.
  constexpr int util = 0, scale = 1, codec = 2, format = 3;
  find(table.dict_set, util, "av_dict_set");
  find(table.dict_free, util, "av_dict_free");
  find(table.dict_get, util, "av_dict_get");
  find(table.strerror, util, "av_strerror");
  find(table.log_set_level, util, "av_log_set_level");
  find(table.log_set_callback, util, "av_log_set_callback");
  find(table.log_format_line, util, "av_log_format_line2");
  find(table.frame_alloc, util, "av_frame_alloc");
  find(table.frame_free, util, "av_frame_free");
  find(table.frame_unref, util, "av_frame_unref");
  find(table.frame_move_ref, util, "av_frame_move_ref");
  find(table.frame_ref, util, "av_frame_ref");
  find(table.pix_fmt_desc_get, util, "av_pix_fmt_desc_get");
  find(table.media_type_string, util, "av_get_media_type_string");
  find(table.display_rotation_get, util, "av_display_rotation_get");
  find(table.find_decoder, codec, "avcodec_find_decoder");
  find(table.find_decoder_by_name, codec, "avcodec_find_decoder_by_name");
  find(table.alloc_context, codec, "avcodec_alloc_context3");
  find(table.free_context, codec, "avcodec_free_context");
  find(table.parameters_to_context, codec, "avcodec_parameters_to_context");
  find(table.open, codec, "avcodec_open2");
  find(table.send_packet, codec, "avcodec_send_packet");
  find(table.receive_frame, codec, "avcodec_receive_frame");
  find(table.codec_descriptor_get, codec, "avcodec_descriptor_get");
  find(table.packet_alloc, codec, "av_packet_alloc");
  find(table.packet_free, codec, "av_packet_free");
  find(table.packet_unref, codec, "av_packet_unref");
  find(table.alloc_format_context, format, "avformat_alloc_context");
  find(table.open_input, format, "avformat_open_input");
  find(table.find_stream_info, format, "avformat_find_stream_info");
  find(table.close_input, format, "avformat_close_input");
  find(table.read_frame, format, "av_read_frame");
  find(table.probe_input_buffer, format, "av_probe_input_buffer2");
  find(table.stream_side_data, format, "av_stream_get_side_data");
  find(table.avio_open, format, "avio_open2");
  find(table.avio_close, format, "avio_closep");
  find(table.sws_cached_context, scale, "sws_getCachedContext");
  find(table.sws_free, scale, "sws_freeContext");
  find(table.sws_scale_lines, scale, "sws_scale");
  find(table.sws_get_colorspace, scale, "sws_getColorspaceDetails");
  find(table.sws_set_colorspace, scale, "sws_setColorspaceDetails");
  find(table.sws_coefficients, scale, "sws_getCoefficients");
  return complete;
}

}  // namespace

// A failure is final for the process, since call_once does not run load_all again. problem may be
// null. The table returned is static, so callers may keep the pointer.
const VideoLibrary* video_library(std::string* problem) {
  std::call_once(load_once, [] { loaded = load_all(); });
  if (!loaded) {
    if (problem) *problem = load_problem;
    return nullptr;
  }
  return &table;
}

// av_strerror returns a negative value when it has no description for the code; the number is then
// given instead, such as "error -9999".
std::string video_error_text(const VideoLibrary& av, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av.strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  return text;
}
