// The probe of a clip (its stream, its first picture, the timestamps of
// all its packets) and the timing of the animation made from it.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/signals.h"
#include "video/video_internal.h"
#include "video/video_source.h"

using namespace video_detail;

namespace {

// A picture's duration where the stream gives no timestamps, in its time
// base, at most: a raw stream's time base is 1/1,200,000 s, so this is
// half an hour a picture, and the span of any count of pictures stays far
// inside 64 bits.
constexpr int64_t MAX_UNTIMED_STEP = INT32_MAX;

// The first picture decoded, to know the video decodes at all and its size.
bool decode_first(Opened* opened, const AVPacket* packet, AVFrame* frame, bool* got, std::string* problem) {
  const VideoLibrary& av = *opened->av;
  const int sent = av.send_packet(opened->decoder, packet);
  if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
    *problem = "its first picture does not decode (" + words_for(av, sent) + ")";
    return false;
  }
  const int status = av.receive_frame(opened->decoder, frame);
  if (status >= 0) {
    *got = true;
    return true;
  }
  if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
  *problem = "its first picture does not decode (" + words_for(av, status) + ")";
  return false;
}

// A picture's duration in the stream's time base from its frame rate (the
// mean one, else the one libavformat guesses), rounded; 0 when it has none.
int64_t frame_rate_step(const AVStream& stream) {
  const AVRational rate = stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0 ? stream.avg_frame_rate
                                                                                         : stream.r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0 || stream.time_base.num <= 0 || stream.time_base.den <= 0) return 0;
  const Wide numerator = static_cast<Wide>(stream.time_base.den) * rate.den;
  const Wide denominator = static_cast<Wide>(stream.time_base.num) * rate.num;
  const Wide step = (2 * numerator + denominator) / (2 * denominator);
  return step > 0 && step <= MAX_UNTIMED_STEP ? static_cast<int64_t>(step) : 0;
}

}  // namespace

bool video_probe(const std::string& name, VideoProbe* probe, std::string* problem) {
  Opened opened;
  if (!open_container(name, &opened, problem) || !open_decoder(&opened, problem)) return false;
  const VideoLibrary& av = *opened.av;
  const AVFormatContext* format = opened.format;
  const AVStream* stream = format->streams[opened.stream];
  probe->format = format->iformat->name;
  probe->format = probe->format.substr(0, probe->format.find(','));
  const AVCodecDescriptor* descriptor = av.codec_descriptor_get(stream->codecpar->codec_id);
  probe->codec = descriptor ? descriptor->name : "unknown";
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) probe->has_audio = true;
  probe->time_num = stream->time_base.num;
  probe->time_den = stream->time_base.den;
  if (probe->time_num <= 0 || probe->time_den <= 0) {
    *problem = "its video has no time base";
    return false;
  }
  // The length the file states for its video, else for all its streams
  // (a sound track may run on a little); a guess from the bit rate is none.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    probe->header_seconds = static_cast<double>(stream->duration) * probe->time_num / probe->time_den;
  } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0 &&
             format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    probe->header_seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
  }

  AVPacket* packet = av.packet_alloc();
  AVFrame* frame = av.frame_alloc();
  bool ok = packet && frame;
  if (!ok) *problem = "no memory to read it";
  bool got_first = false;
  int64_t first = INT64_MAX, last = INT64_MIN, last_end = INT64_MIN, last_duration = 0, untimed_step = 0;
  while (ok) {
    // A long clip takes a while to measure; a signal ends the run meanwhile.
    if (signal_received()) {
      *problem = "stopped by a signal";
      ok = false;
      break;
    }
    forget_log();
    const int status = av.read_frame(opened.format, packet);
    if (status < 0) {
      if (status != AVERROR_EOF) probe->scan_problem = words_for(av, status);
      break;
    }
    // A picture the container discards (before the start of an edit list,
    // there only for the pictures after it to decode) is decoded but never
    // shown: the decoder drops it, and it is neither counted nor timed.
    if (packet->stream_index == opened.stream && (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
      ++probe->packets;
      const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (time == AV_NOPTS_VALUE && untimed_step == 0 && packet->duration > 0 && packet->duration <= MAX_UNTIMED_STEP)
        untimed_step = packet->duration;
      if (time != AV_NOPTS_VALUE) {
        first = std::min(first, time);
        if (time >= last) {
          last = time;
          last_duration = packet->duration;
        }
        if (packet->duration > 0) last_end = std::max(last_end, time + packet->duration);
      }
    }
    if (packet->stream_index == opened.stream && !got_first) {
      ok = decode_first(&opened, packet, frame, &got_first, problem);
    }
    av.packet_unref(packet);
  }
  if (ok && !got_first) ok = decode_first(&opened, nullptr, frame, &got_first, problem);
  if (ok && !got_first) {
    *problem = "no picture of it decodes";
    ok = false;
  }
  if (ok) {
    const double theta = stream_turn(av, stream);
    probe->turn = whole_turn(theta);
    if (probe->turn == 0 && std::fabs(theta) > 1.0) probe->turn_ignored = theta;
    const bool across = probe->turn == 90 || probe->turn == 270;
    probe->width = across ? frame->height : frame->width;
    probe->height = across ? frame->width : frame->height;
    if (probe->width < 1 || probe->height < 1 || probe->width > MAX_VIDEO_SIDE || probe->height > MAX_VIDEO_SIDE) {
      *problem = "its pictures are " + std::to_string(probe->width) + " x " + std::to_string(probe->height) +
                 " pixels; up to 32,767 on each side are read";
      ok = false;
    }
  }
  if (ok && first == INT64_MAX) {
    // No picture has a timestamp: they follow one another at the stream's
    // rate, as ffmpeg's command line times them.
    if (untimed_step == 0) untimed_step = frame_rate_step(*stream);
    probe->untimed_step = untimed_step;
    first = 0;
    const Wide span = static_cast<Wide>(std::max<int64_t>(probe->packets - 1, 0)) * untimed_step;
    last = static_cast<int64_t>(std::min<Wide>(span, INT64_MAX / 4));
    last_duration = untimed_step;
  }
  if (ok) {
    // The last picture lasts its own duration, or the mean spacing of those
    // before it.
    if (last_duration <= 0 && probe->packets > 1 && last > first)
      last_duration = (last - first) / (probe->packets - 1);
    probe->start = first;
    probe->end = std::max(last + std::max<int64_t>(last_duration, 0), last_end);
    // An FLI or FLC animation ends with its ring frame, which leads from the
    // last picture back to the first and is no picture of its own: read
    // again, it would show the first picture twice at every loop.
    if (probe->format == "flic" && probe->packets > 1 && last > first) {
      --probe->packets;
      probe->end = last;
    }
  }
  av.frame_free(&frame);
  av.packet_free(&packet);
  return ok;
}
