#!/usr/bin/env node
// The page's player's frames of an FLI or FLC file, as raw RGB, one after
// another in file order (the ring frame last), on stdout: for comparing
// with ffmpeg's decode.
//   node tests/web/player_frames.js FILE
"use strict";
const fs = require("fs");
const path = require("path");
const { FlicDecoder } = require(path.join(__dirname, "..", "..", "web", "flic-player.js"));

const decoder = new FlicDecoder(new Uint8Array(fs.readFileSync(process.argv[2])));
const rgba = new Uint8Array(decoder.width * decoder.height * 4);
const rgb = Buffer.alloc(decoder.width * decoder.height * 3);
for (let n = 0; n < decoder.offsets.length; ++n) {
  decoder.apply(n);
  decoder.paint(rgba);
  for (let p = 0, q = 0; q < rgba.length; p += 3, q += 4) {
    rgb[p] = rgba[q];
    rgb[p + 1] = rgba[q + 1];
    rgb[p + 2] = rgba[q + 2];
  }
  fs.writeSync(1, rgb);
}
