// The page's own player of FLI and FLC files: the frames are decoded one by
// one into an index picture, shown on a canvas through the palette, at the
// file's delay, and looped through the ring frame (the last frame, which
// leads from the end back to the first picture).
"use strict";

(function (root) {
  const FRAME = 0xf1fa;

  function u16(b, i) { return b[i] | (b[i + 1] << 8); }
  function u32(b, i) { return (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24)) >>> 0; }
  function s8(v) { return v > 127 ? v - 256 : v; }

  class FlicDecoder {
    constructor(bytes) {
      if (bytes.length < 128) throw new Error("not an FLI or FLC file: shorter than its header");
      const magic = u16(bytes, 4);
      if (magic !== 0xaf11 && magic !== 0xaf12) throw new Error("not an FLI or FLC file");
      this.bytes = bytes;
      this.flc = magic === 0xaf12;
      this.frames = u16(bytes, 6);           // without the ring frame
      this.width = u16(bytes, 8) || 320;
      this.height = u16(bytes, 10) || 200;
      // An FLI's delay is in 1/70 s, an FLC's in milliseconds.
      this.delayMs = this.flc ? u32(bytes, 16) : (u16(bytes, 16) * 1000) / 70;
      this.pixels = new Uint8Array(this.width * this.height);
      this.palette = new Uint8Array(768);
      this.offsets = [];
      let at = this.flc && u32(bytes, 80) ? u32(bytes, 80) : 128;
      while (at + 6 <= bytes.length) {
        const size = u32(bytes, at), type = u16(bytes, at + 4);
        if (size < 6 || at + size > bytes.length) break;
        if (type === FRAME) this.offsets.push(at);
        at += size;
      }
      if (this.offsets.length === 0) throw new Error("the file holds no frame");
    }

    // Applies frame `n` (0-based; n == frames is the ring frame) to the
    // picture and palette as they stand.
    apply(n) {
      const b = this.bytes, at = this.offsets[n];
      const end = at + u32(b, at);
      const chunks = u16(b, at + 6);
      let c = at + 16;
      for (let k = 0; k < chunks && c + 6 <= end; ++k) {
        const size = u32(b, c), type = u16(b, c + 4);
        if (size < 6 || c + size > end) break;
        this.chunk(type, c + 6, c + size);
        c += size;
      }
    }

    chunk(type, i, end) {
      const b = this.bytes, w = this.width, h = this.height, px = this.pixels;
      switch (type) {
        case 4: case 11: {   // COLOR_256, COLOR_64
          // 6-bit entries widened as (v << 2) | (v >> 4), as other players do.
          const six = type === 11;
          let packets = u16(b, i), index = 0;
          i += 2;
          while (packets-- > 0 && i + 2 <= end) {
            index += b[i];
            let count = b[i + 1] || 256;
            i += 2;
            while (count-- > 0 && index < 256 && i + 3 <= end) {
              for (let c = 0; c < 3; ++c) {
                const v = b[i + c];
                this.palette[3 * index + c] = six ? ((v << 2) | (v >> 4)) & 255 : v;
              }
              i += 3;
              ++index;
            }
          }
          break;
        }
        case 13:   // BLACK
          px.fill(0);
          break;
        case 15: {   // BYTE_RUN
          for (let y = 0; y < h && i < end; ++y) {
            let x = 0, o = y * w;
            ++i;   // the packet count, unused: the width decides
            while (x < w && i < end) {
              const count = s8(b[i++]);
              if (count >= 0) {
                const v = b[i++];
                for (let k = 0; k < count && x < w; ++k) px[o + x++] = v;
              } else {
                for (let k = 0; k < -count && x < w; ++k) px[o + x++] = b[i++];
              }
            }
          }
          break;
        }
        case 12: {   // DELTA_FLI
          let y = u16(b, i), lines = u16(b, i + 2);
          i += 4;
          while (lines-- > 0 && y < h && i < end) {
            let packets = b[i++], x = 0;
            const o = y * w;
            while (packets-- > 0 && i < end) {
              x += b[i++];
              const count = s8(b[i++]);
              if (count >= 0) {
                for (let k = 0; k < count; ++k) { if (x < w) px[o + x] = b[i]; ++x; ++i; }
              } else {
                const v = b[i++];
                for (let k = 0; k < -count; ++k) { if (x < w) px[o + x] = v; ++x; }
              }
            }
            ++y;
          }
          break;
        }
        case 7: {   // DELTA_FLC (word runs)
          let lines = u16(b, i), y = 0;
          i += 2;
          while (lines > 0 && i + 2 <= end && y < h) {
            const word = u16(b, i);
            i += 2;
            const top = word & 0xc000;
            if (top === 0xc000) { y += 0x10000 - word; continue; }
            if (top === 0x8000) { px[y * w + w - 1] = word & 255; continue; }
            let packets = word, x = 0;
            const o = y * w;
            while (packets-- > 0 && i + 2 <= end) {
              x += b[i++];
              const count = s8(b[i++]);
              if (count >= 0) {
                for (let k = 0; k < count; ++k) {
                  if (x < w) px[o + x] = b[i];
                  if (x + 1 < w) px[o + x + 1] = b[i + 1];
                  x += 2; i += 2;
                }
              } else {
                const lo = b[i], hi = b[i + 1];
                i += 2;
                for (let k = 0; k < -count; ++k) {
                  if (x < w) px[o + x] = lo;
                  if (x + 1 < w) px[o + x + 1] = hi;
                  x += 2;
                }
              }
            }
            ++y;
            --lines;
          }
          break;
        }
        case 16:   // COPY
          px.set(b.subarray(i, Math.min(end, i + w * h)));
          break;
        default:   // a postage stamp, or a chunk no player needs
          break;
      }
    }

    // The picture as RGBA, for a canvas.
    paint(rgba) {
      const px = this.pixels, pal = this.palette;
      for (let p = 0, q = 0; p < px.length; ++p, q += 4) {
        const e = 3 * px[p];
        rgba[q] = pal[e];
        rgba[q + 1] = pal[e + 1];
        rgba[q + 2] = pal[e + 2];
        rgba[q + 3] = 255;
      }
    }
  }

  // Plays on a canvas: frames 1..n once, then the ring frame and frames
  // 2..n again and again.
  class FlicPlayer {
    constructor(canvas, bytes) {
      this.decoder = new FlicDecoder(bytes);
      this.canvas = canvas;
      canvas.width = this.decoder.width;
      canvas.height = this.decoder.height;
      this.context = canvas.getContext("2d");
      this.image = this.context.createImageData(this.decoder.width, this.decoder.height);
      this.next = 0;
      this.timer = null;
      this.shown = 0;   // frames shown so far, for the tests
    }

    // Shows the next frame: 0..frames-1, then the ring frame, which makes
    // the first picture, then 1.. again.
    step() {
      const d = this.decoder;
      d.apply(this.next);
      d.paint(this.image.data);
      this.context.putImageData(this.image, 0, 0);
      ++this.shown;
      const last = d.offsets.length - 1;
      this.next = this.next >= last ? 1 : this.next + 1;
      if (d.offsets.length === 1) this.next = 0;
    }

    play() {
      this.stop();
      const tick = () => {
        this.step();
        this.timer = setTimeout(tick, Math.max(1, this.decoder.delayMs));
      };
      tick();
    }

    stop() {
      if (this.timer !== null) clearTimeout(this.timer);
      this.timer = null;
    }
  }

  const api = { FlicDecoder, FlicPlayer };
  if (typeof module === "object" && module.exports) module.exports = api;
  else Object.assign(root, api);
})(typeof self !== "undefined" ? self : this);
