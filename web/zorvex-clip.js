// A clip read by the browser, for the program: unpacked here (MP4 and MOV
// by mp4box, WebM and MKV by the small EBML reader below), decoded by
// WebCodecs' VideoDecoder, and handed over as the program's web build reads
// a clip (src/video/video_clip_web.h): a description of the stream, its
// packets and its pictures, and each picture's Y, U, V planes as decoded.
// The planes go over unconverted: the program converts them itself, as
// the native build does (Chromium's own conversion takes a stream that
// names no colour matrix for BT.709, ffmpeg for BT.601).
import { createFile, DataStream, Endianness } from "./mp4box/mp4box.all.js";

const DESCRIPTION = "/zorvex-clip/clip.txt";
// The decoded pictures are held in the page's memory for the run: a clip
// whose pictures take more is refused before it fills the tab's memory.
const MAX_PICTURE_BYTES = 1536 * 1048576;
// Packets given to the decoder before waiting for it.
const DECODE_AHEAD = 8;

// Why a clip cannot be read here, in the words the program puts after
// "Sorry, ZORVEX can't read the video NAME: ".
class Unread extends Error {}

// ---- MP4 and MOV ---------------------------------------------------------

function demuxMp4(bytes) {
  const file = createFile();
  let info = null;
  const samples = [];
  let trackId = -1;
  file.onError = (e) => { throw new Unread("its MP4 structure does not read (" + e + ")"); };
  file.onReady = (movie) => {
    info = movie;
    const video = movie.videoTracks[0];
    if (!video) return;
    trackId = video.id;
    // Asked for here, or no samples arrive.
    file.setExtractionOptions(trackId, null, { nbSamples: Infinity });
    file.start();
  };
  file.onSamples = (id, user, list) => { if (id === trackId) for (const sample of list) samples.push(sample); };
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  buffer.fileStart = 0;
  file.appendBuffer(buffer);
  file.flush();
  if (!info) throw new Unread("its MP4 structure does not read");
  const track = info.videoTracks[0];
  if (!track) throw new Unread("it holds no video stream");
  const trak = file.getTrackById(trackId);
  const entry = trak.mdia.minf.stbl.stsd.entries[0];
  const fourcc = track.codec.split(".")[0];
  const codec = { avc1: "h264", avc3: "h264", hvc1: "hevc", hev1: "hevc", vp08: "vp8", vp09: "vp9", av01: "av1",
                  mp4v: "mpeg4", jpeg: "mjpeg", mjpa: "mjpeg", apch: "prores", apcn: "prores" }[fourcc] || fourcc;
  let description;
  const box = entry.avcC || entry.hvcC || entry.av1C;
  if (box) {
    const stream = new DataStream(undefined, 0, Endianness.BIG_ENDIAN);
    box.write(stream);
    description = new Uint8Array(stream.buffer, 8);
  }
  // The first edit's start, as libavformat's mov reader applies it: the
  // pictures before it are decoded for those after, never shown.
  let shift = 0, delay = 0;
  for (const edit of track.edits || []) {
    if (edit.media_time === -1) { delay += edit.segment_duration * track.timescale / info.timescale; continue; }
    shift = edit.media_time;
    break;
  }
  const packets = samples.map((s) => ({
    pts: s.cts - shift + Math.round(delay), duration: s.duration, key: s.is_sync, data: s.data,
    discard: s.cts < shift,
  }));
  return {
    format: "mov", codec, webCodec: track.codec, description, timeNum: 1, timeDen: track.timescale,
    seconds: track.duration > 0 ? track.duration / track.timescale : -1,
    matrix: track.matrix ? Array.from(track.matrix, (v) => v | 0) : null,
    audio: info.audioTracks.length > 0, width: track.video.width, height: track.video.height, packets,
  };
}

// ---- WebM and MKV ----------------------------------------------------------

const EBML = { header: 0x1a45dfa3, docType: 0x4282, segment: 0x18538067, info: 0x1549a966, timecodeScale: 0x2ad7b1,
  duration: 0x4489, tracks: 0x1654ae6b, trackEntry: 0xae, trackNumber: 0xd7, trackType: 0x83, codecId: 0x86,
  codecPrivate: 0x63a2, defaultDuration: 0x23e383, video: 0xe0, pixelWidth: 0xb0, pixelHeight: 0xba,
  cluster: 0x1f43b675, timecode: 0xe7, simpleBlock: 0xa3, blockGroup: 0xa0, block: 0xa1, blockDuration: 0x9b };
const MASTERS = new Set([EBML.segment, EBML.info, EBML.tracks, EBML.trackEntry, EBML.video, EBML.cluster,
                         EBML.blockGroup]);

function readVint(bytes, at, keepMarker) {
  const first = bytes[at];
  if (first === undefined || first === 0) throw new Unread("its Matroska structure is damaged");
  let length = 1;
  while (!(first & (0x80 >> (length - 1)))) ++length;
  let value = keepMarker ? first : first & (0xff >> length);
  let unknown = value === (0xff >> length);
  for (let i = 1; i < length; ++i) {
    if (at + i >= bytes.length) throw new Unread("the file ends inside its Matroska structure");
    value = value * 256 + bytes[at + i];
    if (bytes[at + i] !== 0xff) unknown = false;
  }
  return { value, length, unknown: !keepMarker && unknown };
}

function readUint(bytes, at, size) {
  let value = 0;
  for (let i = 0; i < size; ++i) value = value * 256 + bytes[at + i];
  return value;
}

function readFloat(bytes, at, size) {
  const view = new DataView(bytes.buffer, bytes.byteOffset + at, size);
  return size === 4 ? view.getFloat32(0) : view.getFloat64(0);
}

// Each element in [from, to): visit(id, start, end) for the leaves and the
// masters, whose children are walked after their visit. A master of
// unknown size (a live recording's) runs to the end of its parent.
function walk(bytes, from, to, visit) {
  let at = from;
  while (at < to) {
    const id = readVint(bytes, at, true);
    const size = readVint(bytes, at + id.length, false);
    const start = at + id.length + size.length;
    const end = size.unknown ? to : Math.min(start + size.value, to);
    if (size.unknown && id.value === EBML.cluster) {
      // A cluster of unknown size ends where the next one starts.
      visit(id.value, start, end);
      at = walkUntilCluster(bytes, start, to, visit);
      continue;
    }
    visit(id.value, start, end);
    if (MASTERS.has(id.value)) walk(bytes, start, end, visit);
    at = end;
  }
}

function walkUntilCluster(bytes, from, to, visit) {
  let at = from;
  while (at < to) {
    const id = readVint(bytes, at, true);
    if (id.value === EBML.cluster) return at;
    const size = readVint(bytes, at + id.length, false);
    const start = at + id.length + size.length;
    const end = Math.min(start + size.value, to);
    visit(id.value, start, end);
    if (MASTERS.has(id.value)) walk(bytes, start, end, visit);
    at = end;
  }
  return to;
}

function demuxMatroska(bytes) {
  let timecodeScale = 1000000, duration = -1, docType = "matroska";
  const tracks = [];
  let track = null, clusterTime = 0, blockDuration = 0, pendingBlock = null;
  const blocks = [];
  const endGroup = () => {
    if (pendingBlock) blocks.push(Object.assign(pendingBlock, { duration: blockDuration }));
    pendingBlock = null;
    blockDuration = 0;
  };
  const header = readVint(bytes, 0, true);
  const headerSize = readVint(bytes, header.length, false);
  const headerEnd = header.length + headerSize.length + headerSize.value;
  walk(bytes, header.length + headerSize.length, headerEnd, (id, start, end) => {
    if (id === EBML.docType) docType = new TextDecoder().decode(bytes.subarray(start, end));
  });
  walk(bytes, headerEnd, bytes.length, (id, start, end) => {
    const size = end - start;
    switch (id) {
      case EBML.timecodeScale: timecodeScale = readUint(bytes, start, size); break;
      case EBML.duration: duration = readFloat(bytes, start, size); break;
      case EBML.trackEntry: track = { number: 0, type: 0, codecId: "", defaultDuration: 0 }; tracks.push(track); break;
      case EBML.trackNumber: track.number = readUint(bytes, start, size); break;
      case EBML.trackType: track.type = readUint(bytes, start, size); break;
      case EBML.codecId: track.codecId = new TextDecoder().decode(bytes.subarray(start, end)).replace(/\0+$/, ""); break;
      case EBML.codecPrivate: track.codecPrivate = bytes.subarray(start, end); break;
      case EBML.defaultDuration: track.defaultDuration = readUint(bytes, start, size); break;
      case EBML.pixelWidth: track.width = readUint(bytes, start, size); break;
      case EBML.pixelHeight: track.height = readUint(bytes, start, size); break;
      case EBML.cluster: endGroup(); clusterTime = 0; break;
      case EBML.timecode: clusterTime = readUint(bytes, start, size); break;
      case EBML.blockGroup: endGroup(); break;
      case EBML.blockDuration: blockDuration = readUint(bytes, start, size); break;
      case EBML.simpleBlock:
      case EBML.block: {
        const number = readVint(bytes, start, false);
        const at = start + number.length;
        const relative = (bytes[at] << 24 >> 16) | bytes[at + 1];
        const flags = bytes[at + 2];
        const block = { track: number.value, time: clusterTime + relative, key: (flags & 0x80) !== 0,
                        laced: (flags & 0x06) !== 0, data: bytes.subarray(at + 3, end) };
        if (id === EBML.simpleBlock) blocks.push(Object.assign(block, { duration: 0 }));
        else pendingBlock = block;
        break;
      }
      default: break;
    }
  });
  endGroup();
  const video = tracks.find((t) => t.type === 1);
  if (!video) throw new Unread("it holds no video stream");
  const codec = { V_VP8: "vp8", V_VP9: "vp9", V_AV1: "av1", "V_MPEG4/ISO/AVC": "h264", "V_MPEGH/ISO/HEVC": "hevc" }[
    video.codecId] || video.codecId.replace(/^V_/, "").toLowerCase();
  // The time base is the timecode scale in nanoseconds, as a fraction of
  // a second in its lowest terms.
  const gcd = (a, b) => (b ? gcd(b, a % b) : a);
  const divisor = gcd(timecodeScale, 1000000000);
  const packets = [];
  for (const block of blocks) {
    if (block.track !== video.number) continue;
    if (block.laced) throw new Unread("its video packets are laced, which the page does not unpack");
    // A packet without a duration of its own lasts the track's default,
    // in whole units of the time base.
    const lasting = block.duration || Math.floor(video.defaultDuration / timecodeScale);
    packets.push({ pts: block.time, duration: lasting, key: block.key, data: block.data, discard: false });
  }
  // The keyframe flag of a Block (not SimpleBlock) is not in its flags.
  if (packets.length) packets[0].key = true;
  return {
    // libavformat's one reader of both, by its first name.
    format: "matroska", codec, webCodec: null,
    description: codec === "h264" || codec === "av1" ? video.codecPrivate : undefined,
    timeNum: timecodeScale / divisor, timeDen: 1000000000 / divisor,
    seconds: duration > 0 ? (duration * timecodeScale) / 1e9 : -1, matrix: null,
    audio: tracks.some((t) => t.type === 2), width: video.width, height: video.height, packets,
  };
}

// ---- what the stream says of its colours -------------------------------------

// H.264's sequence parameter set, to its colour description (matrix and
// range), which Chromium does not pass on for a stream that has none.
function h264Colours(avcC) {
  const unspecified = { colorspace: 2, range: 0 };
  if (!avcC || avcC.length < 8 || (avcC[5] & 0x1f) < 1) return unspecified;
  const length = (avcC[6] << 8) | avcC[7];
  const nal = avcC.subarray(8, 8 + length);
  // The payload without its emulation prevention bytes.
  const rbsp = [];
  for (let i = 1; i < nal.length; ++i) {
    if (i >= 3 && nal[i] === 3 && nal[i - 1] === 0 && nal[i - 2] === 0) continue;
    rbsp.push(nal[i]);
  }
  let bit = 0;
  const u = (n) => { let v = 0; for (let i = 0; i < n; ++i, ++bit) v = v * 2 + ((rbsp[bit >> 3] >> (7 - (bit & 7))) & 1); return v; };
  const ue = () => { let zeros = 0; while (u(1) === 0 && zeros < 32) ++zeros; return (2 ** zeros - 1) + u(zeros); };
  const se = () => { const k = ue(); return k & 1 ? (k + 1) / 2 : -k / 2; };
  try {
    const profile = u(8); u(16); ue();
    if ([100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135].includes(profile)) {
      const chroma = ue();
      if (chroma === 3) u(1);
      ue(); ue(); u(1);
      if (u(1)) {
        for (let i = 0; i < (chroma !== 3 ? 8 : 12); ++i) {
          if (!u(1)) continue;
          let last = 8, next = 8;
          for (let j = 0; j < (i < 6 ? 16 : 64); ++j) {
            if (next !== 0) next = (last + se() + 256) % 256;
            last = next === 0 ? last : next;
          }
        }
      }
    }
    ue();
    const pocType = ue();
    if (pocType === 0) ue();
    else if (pocType === 1) { u(1); se(); se(); const n = ue(); for (let i = 0; i < n; ++i) se(); }
    ue(); u(1); ue(); ue();
    if (!u(1)) u(1);
    u(1);
    if (u(1)) { ue(); ue(); ue(); ue(); }
    if (!u(1)) return unspecified;
    if (u(1)) { if (u(8) === 255) u(32); }
    if (u(1)) u(1);
    if (!u(1)) return unspecified;
    u(3);
    const full = u(1);
    const colours = { colorspace: 2, range: full ? 2 : 1 };
    if (u(1)) { u(8); u(8); colours.colorspace = u(8); }
    return colours;
  } catch (error) {
    return unspecified;
  }
}

// VP9's first key frame header: its colour space and range.
function vp9Colours(data) {
  const unspecified = { colorspace: 2, range: 0 };
  let bit = 0;
  const u = (n) => { let v = 0; for (let i = 0; i < n; ++i, ++bit) v = v * 2 + ((data[bit >> 3] >> (7 - (bit & 7))) & 1); return v; };
  if (u(2) !== 2) return unspecified;
  const profile = u(1) | (u(1) << 1);
  if (profile === 3) u(1);
  if (u(1)) return unspecified;           // show an existing frame
  if (u(1) !== 0) return unspecified;     // not a key frame
  u(2);
  if (u(24) !== 0x498342) return unspecified;
  if (profile >= 2) u(1);
  const space = u(3);
  const spaces = [2, 5, 1, 6, 7, 9, 3, 0];
  if (space === 7) return { colorspace: 0, range: 2 };
  return { colorspace: spaces[space], range: u(1) ? 2 : 1 };
}

// What VideoFrame says, where the stream's own header is not read here.
function frameColours(frame) {
  const space = frame.colorSpace || {};
  const matrices = { rgb: 0, bt709: 1, bt470bg: 5, smpte170m: 6, smpte240m: 7, "bt2020-ncl": 9 };
  return { colorspace: space.matrix in matrices ? matrices[space.matrix] : 2,
           range: space.fullRange === true ? 2 : space.fullRange === false ? 1 : 0 };
}

// ---- decoding ----------------------------------------------------------------

function webCodecName(clip) {
  if (clip.webCodec && clip.codec !== "vp9") return clip.webCodec;
  const hex = (n) => n.toString(16).padStart(2, "0");
  const d = clip.description;
  if (clip.codec === "h264" && d && d.length > 3) return "avc1." + hex(d[1]) + hex(d[2]) + hex(d[3]);
  if (clip.codec === "vp8") return "vp8";
  if (clip.codec === "vp9") {
    const first = clip.packets[0] && clip.packets[0].data;
    const profile = first ? ((first[0] >> 5) & 1) | (((first[0] >> 4) & 1) << 1) : 0;
    return "vp09.0" + profile + ".10.08";
  }
  if (clip.codec === "av1" && d && d.length > 3) {
    const level = d[1] & 0x1f, tier = d[2] >> 7 ? "H" : "M";
    const depth = d[2] & 0x40 ? (d[2] & 0x20 ? 12 : 10) : 8;
    return "av01." + (d[1] >> 5) + "." + String(level).padStart(2, "0") + tier + "." + String(depth).padStart(2, "0");
  }
  if (clip.codec === "av1") return "av01.0.08M.08";
  return clip.codec;
}

// A decoded frame's planes, as the program reads them: Y, U, V (and A),
// each whole, rows without padding.
async function framePlanes(frame) {
  const rect = frame.visibleRect;
  const layouts = { I420: ["i420", 1, 1], I420A: ["i420a", 1, 1], I422: ["i422", 1, 0], I444: ["i444", 0, 0],
                    NV12: ["i420", 1, 1] };
  const form = layouts[frame.format];
  if (!form) throw new Unread("the browser gives its pictures as " + frame.format + ", which the page does not read");
  const [layout, sx, sy] = form;
  const width = rect.width, height = rect.height;
  const cw = (width + (1 << sx) - 1) >> sx, ch = (height + (1 << sy) - 1) >> sy;
  const source = new Uint8Array(frame.allocationSize({ rect }));
  const planes = await frame.copyTo(source, { rect });
  const out = new Uint8Array(width * height * (layout === "i420a" ? 2 : 1) + 2 * cw * ch);
  const copy = (plane, to, w, h) => {
    for (let y = 0; y < h; ++y) out.set(source.subarray(plane.offset + y * plane.stride, plane.offset + y * plane.stride + w), to + y * w);
  };
  copy(planes[0], 0, width, height);
  if (frame.format === "NV12") {
    const uv = planes[1];
    for (let y = 0; y < ch; ++y) {
      for (let x = 0; x < cw; ++x) {
        out[width * height + y * cw + x] = source[uv.offset + y * uv.stride + 2 * x];
        out[width * height + cw * ch + y * cw + x] = source[uv.offset + y * uv.stride + 2 * x + 1];
      }
    }
  } else {
    copy(planes[1], width * height, cw, ch);
    copy(planes[2], width * height + cw * ch, cw, ch);
    if (layout === "i420a") copy(planes[3], width * height + 2 * cw * ch, width, height);
  }
  return { layout, width, height, bytes: out };
}

function timeText(seconds) {
  return seconds.toFixed(6);
}

// The clip `file` read and decoded: resolves to the files the run takes
// ({name, bytes}: the description and one a picture). A clip the page
// cannot read still gives a description, which says why, for the program
// to say. hooks.onProgress(done, total); hooks.stopped() ends the decoding.
export async function decodeClip(file, name, hooks = {}) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const lines = ["zorvex-clip 1", "name " + name];
  const files = [];
  const described = () => {
    files.unshift({ name: DESCRIPTION, bytes: new TextEncoder().encode(lines.join("\n") + "\n") });
    return files;
  };
  let clip;
  try {
    const tag = String.fromCharCode(...bytes.subarray(4, 8));
    if (bytes[0] === 0x1a && bytes[1] === 0x45 && bytes[2] === 0xdf && bytes[3] === 0xa3) clip = demuxMatroska(bytes);
    else if (["ftyp", "moov", "mdat", "free", "wide", "skip"].includes(tag)) clip = demuxMp4(bytes);
    else throw new Unread("the page reads MP4, MOV, WebM and MKV clips, and this is none of them " +
                          "(the command-line program reads it)");
  } catch (error) {
    if (!(error instanceof Unread)) throw error;
    lines.push("refused " + error.message);
    return described();
  }
  lines.push("format " + clip.format, "codec " + clip.codec, "audio " + (clip.audio ? 1 : 0),
             "time " + clip.timeNum + " " + clip.timeDen);
  if (clip.seconds > 0) lines.push("seconds " + timeText(clip.seconds));
  if (clip.matrix && clip.matrix.length === 9) lines.push("matrix " + clip.matrix.join(" "));
  for (const p of clip.packets) lines.push("packet " + p.pts + " " + p.duration + " " + (p.discard ? 1 : 0));

  const config = { codec: webCodecName(clip), hardwareAcceleration: "prefer-software" };
  if (clip.description) config.description = clip.description;
  if (clip.width && clip.height) { config.codedWidth = clip.width; config.codedHeight = clip.height; }
  const support = typeof VideoDecoder === "undefined" ? { supported: false }
    : await VideoDecoder.isConfigSupported(config).catch(() => ({ supported: false }));
  if (!support.supported) {
    lines.push("refused this browser has no decoder for its video (" + clip.codec + ")");
    return described();
  }
  const colours = clip.codec === "h264" ? h264Colours(clip.description)
    : clip.codec === "vp9" && clip.packets.length ? vp9Colours(clip.packets[0].data)
    : clip.codec === "vp8" ? { colorspace: 5, range: 1 } : null;
  const discarded = new Set(clip.packets.filter((p) => p.discard).map((p) => p.pts));
  let first = Infinity;
  for (const p of clip.packets) if (!p.discard && p.pts < first) first = p.pts;
  const seconds = (pts) => (first === Infinity ? 0 : Math.max(0, ((pts - first) * clip.timeNum) / clip.timeDen));
  let failure = null, lastSeconds = 0, held = 0, copying = Promise.resolve();
  const decoded = [];
  // Whoever waits for the decoder to take more wakes at its failure too.
  let wake = () => {};
  const fail = (words) => { if (!failure) failure = words; wake(); };
  const decoder = new VideoDecoder({
    output: (frame) => {
      // Each frame's planes are copied in the order the frames come.
      copying = copying.then(async () => {
        try {
          if (failure || discarded.has(frame.timestamp) || (hooks.stopped && hooks.stopped())) return;
          const planes = await framePlanes(frame);
          held += planes.bytes.length;
          if (held > MAX_PICTURE_BYTES) {
            fail("its pictures, decoded, take more than the page holds (" + (MAX_PICTURE_BYTES >> 20) +
                 " MB); a shorter clip, or the command-line program, reads it");
            return;
          }
          const c = colours || frameColours(frame);
          const file = "/zorvex-clip/p" + String(decoded.length).padStart(5, "0") + ".yuv";
          decoded.push({ name: file, bytes: planes.bytes });
          lines.push(["picture", frame.timestamp, planes.width, planes.height, planes.layout, c.colorspace, c.range,
                      file].join(" "));
          if (hooks.onProgress) hooks.onProgress(decoded.length, clip.packets.length);
        } catch (error) {
          fail(error instanceof Unread ? error.message : "the browser's decoder gave a picture that does not copy (" +
               error.message + ")");
        } finally {
          frame.close();
        }
      });
    },
    error: (error) => fail("the browser's decoder failed (" + error.message + ")"),
  });
  try {
    decoder.configure(config);
    for (const packet of clip.packets) {
      if (failure || (hooks.stopped && hooks.stopped())) break;
      lastSeconds = seconds(packet.pts);
      decoder.decode(new EncodedVideoChunk({ type: packet.key ? "key" : "delta", timestamp: packet.pts,
                                             duration: packet.duration, data: packet.data }));
      while (decoder.decodeQueueSize > DECODE_AHEAD && !failure && decoder.state === "configured") {
        await new Promise((resolve) => {
          wake = resolve;
          decoder.addEventListener("dequeue", resolve, { once: true });
        });
      }
    }
    if (!failure) await decoder.flush();
  } catch (error) {
    fail("the browser's decoder failed (" + (error && error.message) + ")");
  }
  await copying;
  if (decoder.state !== "closed") decoder.close();
  if (failure) lines.push("failed " + timeText(lastSeconds) + " " + failure);
  files.push(...decoded);
  return described();
}
