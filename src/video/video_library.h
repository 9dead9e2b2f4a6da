// FFmpeg's libraries (libavformat, libavcodec, libavutil, libswscale),
// loaded the first time a video is named. Linked at build time they would
// be loaded at every start, with the hundred-odd libraries they pull in, and
// the program would start some twenty times slower for pictures too. The
// table holds the entry points the video source calls; the headers give
// their types, so a different major version is refused at the load.
#pragma once
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

struct VideoLibrary {
  // libavutil
  decltype(&av_dict_set) dict_set;
  decltype(&av_dict_free) dict_free;
  decltype(&av_dict_get) dict_get;
  decltype(&av_strerror) strerror;
  decltype(&av_log_set_level) log_set_level;
  decltype(&av_log_set_callback) log_set_callback;
  decltype(&av_log_format_line2) log_format_line;
  decltype(&av_frame_alloc) frame_alloc;
  decltype(&av_frame_free) frame_free;
  decltype(&av_frame_unref) frame_unref;
  decltype(&av_frame_move_ref) frame_move_ref;
  decltype(&av_frame_ref) frame_ref;
  decltype(&av_pix_fmt_desc_get) pix_fmt_desc_get;
  decltype(&av_get_media_type_string) media_type_string;
  decltype(&av_display_rotation_get) display_rotation_get;
  // libavcodec
  decltype(&avcodec_find_decoder) find_decoder;
  decltype(&avcodec_find_decoder_by_name) find_decoder_by_name;
  decltype(&avcodec_alloc_context3) alloc_context;
  decltype(&avcodec_free_context) free_context;
  decltype(&avcodec_parameters_to_context) parameters_to_context;
  decltype(&avcodec_open2) open;
  decltype(&avcodec_send_packet) send_packet;
  decltype(&avcodec_receive_frame) receive_frame;
  decltype(&avcodec_descriptor_get) codec_descriptor_get;
  decltype(&av_packet_alloc) packet_alloc;
  decltype(&av_packet_free) packet_free;
  decltype(&av_packet_unref) packet_unref;
  // libavformat
  decltype(&avformat_alloc_context) alloc_format_context;
  decltype(&avformat_open_input) open_input;
  decltype(&avformat_find_stream_info) find_stream_info;
  decltype(&avformat_close_input) close_input;
  decltype(&av_read_frame) read_frame;
  decltype(&av_probe_input_buffer2) probe_input_buffer;
  decltype(&av_stream_get_side_data) stream_side_data;
  decltype(&avio_open2) avio_open;
  decltype(&avio_closep) avio_close;
  // libswscale
  decltype(&sws_getCachedContext) sws_cached_context;
  decltype(&sws_freeContext) sws_free;
  decltype(&sws_scale) sws_scale_lines;
  decltype(&sws_getColorspaceDetails) sws_get_colorspace;
  decltype(&sws_setColorspaceDetails) sws_set_colorspace;
  decltype(&sws_getCoefficients) sws_coefficients;
};

// The loaded table, or null with *problem saying which library or entry
// point is missing. Loaded once; later calls give the same table.
const VideoLibrary* video_library(std::string* problem);

// libavformat's and libavcodec's words for an error code.
std::string video_error_text(const VideoLibrary& av, int code);
