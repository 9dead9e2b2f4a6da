// One run of the program: a fresh instance of the WebAssembly module, the
// given files in a folder of its own memory, main called with the options
// as the command line writes them, and what the run left there read back.
// The page's worker and the tests under node share it.
"use strict";

(function (root) {
  const FOLDER = "/run";

  // files: [{name, bytes (Uint8Array)}], copied in by their names alone.
  // hooks.locateFile finds zorvex.wasm, or hooks.wasmBinary holds it, or
  // hooks.wasmModule is it compiled; hooks.onText(chunk) sees the
  // program's text as it comes, stdout and stderr in the order written.
  async function runZorvex(createZorvex, files, args, hooks = {}) {
    const text = [], out = [], err = [];
    let pending = [];
    const flush = () => {
      if (!pending.length) return;
      const chunk = decodeUtf8(Uint8Array.from(pending));
      pending = [];
      if (hooks.onText) hooks.onText(chunk);
    };
    const put = (target) => (byte) => {
      if (byte === null || byte === undefined) return;
      const b = byte & 255;
      target.push(b);
      text.push(b);
      pending.push(b);
      if (b === 10 || b === 13) flush();
    };
    const options = {
      thisProgram: "zorvex",
      noInitialRun: true,
      // No key ever comes: a read of standard input finds its end at once.
      stdin: () => null,
      stdout: put(out),
      stderr: put(err),
      print: () => {},
      printErr: () => {},
      // The run's end (main returning or exit) comes back to callMain.
      quit: (status, toThrow) => { throw toThrow; },
    };
    if (hooks.locateFile) options.locateFile = hooks.locateFile;
    if (hooks.wasmBinary) options.wasmBinary = hooks.wasmBinary;
    // A module compiled once: every run starts from its optimised code.
    if (hooks.wasmModule) {
      options.instantiateWasm = (imports, receive) => {
        WebAssembly.instantiate(hooks.wasmModule, imports).then((instance) => receive(instance));
        return {};
      };
    }
    const module = await createZorvex(options);
    const FS = module.FS;
    FS.mkdir(FOLDER);
    FS.chdir(FOLDER);
    const given = new Map();
    for (const file of files) {
      // A name from the root ("/zorvex-clip/clip.txt": a clip the page
      // decoded) goes there, outside the run's folder; the others into it.
      // The file system keeps the caller's bytes rather than a copy.
      if (file.name.startsWith("/")) {
        makeFolders(FS, file.name.slice(0, file.name.lastIndexOf("/")));
        FS.writeFile(file.name, file.bytes, { canOwn: true });
        continue;
      }
      FS.writeFile(FOLDER + "/" + file.name, file.bytes, { canOwn: true });
      given.set(file.name, file.bytes.length);
    }
    const status = module.callMain(args.map(String));
    flush();
    // Every regular file the run made or changed, by name.
    const made = [];
    for (const name of FS.readdir(FOLDER)) {
      if (name === "." || name === "..") continue;
      const path = FOLDER + "/" + name;
      if (!FS.isFile(FS.stat(path).mode)) continue;
      const bytes = FS.readFile(path);
      if (given.has(name) && given.get(name) === bytes.length && sameBytes(bytes, files, name)) continue;
      made.push({ name, bytes });
    }
    return {
      status,
      // The module's memory at the end, the most it had: it only grows.
      memory: module.HEAPU8 ? module.HEAPU8.length : 0,
      text: decodeUtf8(Uint8Array.from(text)),
      stdout: Uint8Array.from(out),
      stderr: Uint8Array.from(err),
      made,
    };
  }

  function makeFolders(FS, folder) {
    let path = "";
    for (const part of folder.split("/").filter(Boolean)) {
      path += "/" + part;
      try { FS.mkdir(path); } catch (error) { /* there already */ }
    }
  }

  function sameBytes(bytes, files, name) {
    const original = files.find((f) => f.name === name).bytes;
    for (let i = 0; i < bytes.length; ++i) if (bytes[i] !== original[i]) return false;
    return true;
  }

  function decodeUtf8(bytes) {
    return new TextDecoder("utf-8").decode(bytes);
  }

  // The animation of a run: the .FLI or .FLC file it made.
  function animationOf(result) {
    return result.made.find((f) => /\.fl[ic]$/i.test(f.name)) || null;
  }

  const api = { runZorvex, animationOf };
  if (typeof module === "object" && module.exports) module.exports = api;
  else Object.assign(root, api);
})(typeof self !== "undefined" ? self : this);
