#!/usr/bin/env node
// Runs the web build of zorvex under node as the native program runs from
// a shell: the regular files of the current folder go in, the options are
// the command line's, the program's text comes out on stdout and stderr as
// it wrote them, the files it made or changed come back into the folder,
// and the exit status is the program's. A folder zorvex-clip holds a clip
// as the page hands it over, decoded.
//   node tests/web/zorvex-node.js DIST [OPTIONS...]    (DIST: dist/zorvex-web)
"use strict";
const fs = require("fs");
const path = require("path");

async function main() {
  const [dist, ...args] = process.argv.slice(2);
  const folder = path.resolve(dist);
  const createZorvex = require(path.join(folder, "zorvex.js"));
  const { runZorvex } = require(path.join(folder, "zorvex-run.js"));
  const files = [];
  for (const name of fs.readdirSync(".")) {
    if (fs.statSync(name).isFile()) files.push({ name, bytes: new Uint8Array(fs.readFileSync(name)) });
  }
  // A clip decoded as the page hands it over: the folder zorvex-clip here
  // is the run's /zorvex-clip.
  if (fs.existsSync("zorvex-clip")) {
    for (const name of fs.readdirSync("zorvex-clip"))
      files.push({ name: "/zorvex-clip/" + name, bytes: new Uint8Array(fs.readFileSync(path.join("zorvex-clip", name))) });
  }
  const wasmBinary = fs.readFileSync(path.join(folder, "zorvex.wasm"));
  const result = await runZorvex(createZorvex, files, args, { wasmBinary });
  for (const file of result.made) fs.writeFileSync(file.name, file.bytes);
  fs.writeSync(1, result.stdout);
  fs.writeSync(2, result.stderr);
  process.exitCode = result.status;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 99;
});
