// A clip opened for reading: only the file the user named, in a format
// that opens nothing else by itself, and its first video stream's decoder.
#include <cstring>
#include <string>

#include "platform/named_files.h"
#include "platform/names.h"
#include "video/video_internal.h"

using namespace video_detail;

namespace {

// Containers whose reading opens other files, devices or network streams
// by names written inside them: a crafted file of these kinds could make the
// program read or fetch something the user never named. The image sequence
// reader stays, told to take the name as it is, never as a pattern. A
// VobSub index opens its .sub file in a format context of its own, which
// the context's refusal of other names (open_only_named) does not reach.
constexpr const char* REFUSED_FORMATS[] = {
    "concat", "hls", "applehttp", "dash", "imf", "sdp", "rtsp", "rtp", "sap", "webm_dash_manifest", "vobsub",
    "avisynth", "vapoursynth", "lavfi", "alsa", "fbdev", "jack", "kmsgrab", "libcdio", "libdc1394",
    "iec61883", "openal", "oss", "pulse", "video4linux2", "v4l2", "x11grab", "dshow", "gdigrab",
    "avfoundation", "android_camera", "decklink", "bktr",
};

bool refused_format(const char* names) {
  // A demuxer's name may list several, "mov,mp4,m4a".
  std::string list = names ? names : "";
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = std::min(list.find(',', start), list.size());
    std::string one = list.substr(start, comma - start);
    for (const char* refused : REFUSED_FORMATS)
      if (one == refused) return true;
    start = comma + 1;
  }
  return false;
}


int open_only_named(AVFormatContext* format, AVIOContext** io, const char* url, int flags, AVDictionary** options) {
  // Nested contexts that libavformat opens share `opaque` with ours.
  const auto* only = static_cast<const OnlyNamed*>(format->opaque);
  if (!only || !only->open_default || !url || only->url != url || (flags & AVIO_FLAG_WRITE) != 0)
    return AVERROR(EPERM);
  return only->open_default(format, io, url, flags, options);
}

}  // namespace

namespace video_detail {


bool open_container(const std::string& name, Opened* opened, std::string* problem) {
  const VideoLibrary* av = library(problem);
  if (!av) return false;
  opened->av = av;
  forget_log();
  const std::string path = resolve_name(name);
  const EntryStatus info = entry_status(path);
  if (info.kind == EntryKind::none) {
    *problem = info.problem;
    return false;
  }
  // It is read once to be measured and once for every pass.
  if (info.kind != EntryKind::regular) {
    *problem = "not a regular file (a video is read more than once)";
    return false;
  }
  if (info.size == 0) {
    *problem = "the file is empty";
    return false;
  }
  // "file:" first, so that no part of the name is taken for a protocol.
  const std::string url = "file:" + path;

  AVDictionary* options = nullptr;
  av->dict_set(&options, "protocol_whitelist", "file", 0);
  AVIOContext* io = nullptr;
  int status = av->avio_open(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
  av->dict_free(&options);
  if (status < 0) {
    *problem = words_for(*av, status);
    return false;
  }
  const AVInputFormat* format = nullptr;
  status = av->probe_input_buffer(io, &format, url.c_str(), nullptr, 0, 0);
  av->avio_close(&io);
  if (status < 0 || !format) {
    *problem = "not a video libavformat knows (" + words_for(*av, status < 0 ? status : AVERROR_INVALIDDATA) + ")";
    return false;
  }
  if (refused_format(format->name)) {
    *problem = std::string("its format, ") + format->name +
               ", opens other files or streams by itself, and such files are refused";
    return false;
  }

  opened->format = av->alloc_format_context();
  if (!opened->format) {
    *problem = "no memory to open it";
    return false;
  }
  opened->only_named.url = url;
  opened->only_named.open_default = opened->format->io_open;
  opened->format->opaque = &opened->only_named;
  opened->format->io_open = open_only_named;
  av->dict_set(&options, "protocol_whitelist", "file", 0);
  av->dict_set(&options, "format_whitelist", format->name, 0);
  av->dict_set(&options, "pattern_type", "none", 0);   // image sequences: the name itself, no pattern
  av->dict_set(&options, "enable_drefs", "0", 0);      // QuickTime: no data in other files
  // On failure the context is freed and `format` set to null.
  status = av->open_input(&opened->format, url.c_str(), format, &options);
  av->dict_free(&options);
  if (status < 0) {
    *problem = words_for(*av, status);
    return false;
  }
  status = av->find_stream_info(opened->format, nullptr);
  if (status < 0) {
    *problem = words_for(*av, status);
    return false;
  }
  for (unsigned i = 0; i < opened->format->nb_streams; ++i) {
    const AVStream* stream = opened->format->streams[i];
    // A cover picture of a sound file is no video.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      opened->stream = static_cast<int>(i);
      break;
    }
  }
  if (opened->stream < 0) {
    *problem = "it holds no video stream";
    return false;
  }
  return true;
}

// The decoder ffmpeg's command line would choose, except that VP8 and VP9
// with an alpha channel go to libvpx, the one decoder of theirs that reads
// the alpha.
}  // namespace video_detail

namespace {

const AVCodec* choose_decoder(const VideoLibrary& av, const AVStream* stream) {
  const AVCodecParameters* parameters = stream->codecpar;
  const AVDictionaryEntry* alpha = av.dict_get(stream->metadata, "alpha_mode", nullptr, 0);
  if (alpha && std::strcmp(alpha->value, "1") == 0) {
    const char* with_alpha = parameters->codec_id == AV_CODEC_ID_VP9   ? "libvpx-vp9"
                             : parameters->codec_id == AV_CODEC_ID_VP8 ? "libvpx"
                                                                        : nullptr;
    if (with_alpha) {
      if (const AVCodec* codec = av.find_decoder_by_name(with_alpha)) return codec;
    }
  }
  return av.find_decoder(parameters->codec_id);
}

// The decoders of FFmpeg 5.1 that, asked to fail on damage, fail after
// they have handed out a picture: the H.263 family's, of which only MPEG-4
// Part 2 decodes on frame threads. With frame threads that picture reaches
// the caller without its data, and an assertion inside libavcodec aborts
// the whole process. Such a decoder decodes on one thread (it has no slice
// threads); every other keeps its frame threads, which decode H.264 and
// the like several times faster.
bool fails_with_a_picture(AVCodecID codec) {
  return codec == AV_CODEC_ID_MPEG4;
}

}  // namespace

namespace video_detail {

bool open_decoder(Opened* opened, std::string* problem) {
  const VideoLibrary& av = *opened->av;
  const AVStream* stream = opened->format->streams[opened->stream];
  const AVCodec* codec = choose_decoder(av, stream);
  if (!codec) {
    const AVCodecDescriptor* descriptor = av.codec_descriptor_get(stream->codecpar->codec_id);
    *problem = std::string("libavcodec has no decoder for its video (") + (descriptor ? descriptor->name : "unknown") +
               ")";
    return false;
  }
  opened->decoder = av.alloc_context(codec);
  if (!opened->decoder) {
    *problem = "no memory for its decoder";
    return false;
  }
  int status = av.parameters_to_context(opened->decoder, stream->codecpar);
  if (status >= 0) {
    opened->decoder->pkt_timebase = stream->time_base;
    // A decoder that hides damage would make a damaged animation in
    // silence: it is asked to fail instead, and the run says where.
    opened->decoder->err_recognition |= AV_EF_EXPLODE;
    AVDictionary* options = nullptr;
    av.dict_set(&options, "threads", "auto", 0);
    if (fails_with_a_picture(stream->codecpar->codec_id)) av.dict_set(&options, "thread_type", "slice", 0);
    status = av.open(opened->decoder, codec, &options);
    av.dict_free(&options);
  }
  if (status < 0) {
    *problem = "its decoder does not start (" + words_for(av, status) + ")";
    return false;
  }
  return true;
}

}  // namespace video_detail
