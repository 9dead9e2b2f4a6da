// The page's module: window.zorvex.run(files, args) runs the program on
// the given pictures (or one clip, which the browser decodes first) in a
// worker of its own and resolves to {status, text,
// name, bytes}; window.zorvex.stop() ends a run. Everything it needs is
// fetched once, when the page loads: afterwards nothing goes to the server,
// and nothing of the user's ever leaves the machine.
"use strict";

(function () {
  const PICTURE = /\.(png|tga|targa|icb|vda|vst)$/i;
  const CLIP = /\.(mp4|m4v|mov|webm|mkv|avi|mpg|mpeg|wmv|flv|ogv|3gp|ts|mts|gif)$/i;
  const LIST = "zorvex-pictures.lst";

  // The worker's script and the module's code, fetched once.
  const loaded = (async () => {
    const texts = await Promise.all(
      ["zorvex.js", "zorvex-run.js", "zorvex-worker.js"].map(async (name) => {
        const response = await fetch(name);
        if (!response.ok) throw new Error(name + " did not load (" + response.status + ")");
        return response.text();
      })
    );
    const wasm = await fetch("zorvex.wasm");
    if (!wasm.ok) throw new Error("zorvex.wasm did not load (" + wasm.status + ")");
    return {
      script: URL.createObjectURL(new Blob([texts.join("\n;\n")], { type: "text/javascript" })),
      // Compiled once and given to each run's worker: the code the browser
      // optimises while one run works serves the next ones too.
      wasmModule: await WebAssembly.compile(await wasm.arrayBuffer()),
    };
  })();

  // The reading of clips (and mp4box with it), loaded with the page too, so
  // that a clip needs nothing from the server later. A browser without
  // modules or WebCodecs still makes animations of pictures.
  const clipReader = import("./zorvex-clip.js").catch((error) => ({ failed: error }));

  let current = null;   // the run going on: {worker, finish, text}
  let decoding = null;  // a clip being decoded before its run: {stopped, finish}

  // The palette file /P names: its name with .COL added when it has no
  // extension, as the program reads it.
  function paletteName(args) {
    const option = args.find((a) => /^[/-]p/i.test(a));
    if (!option || option.length < 3) return null;
    const name = option.slice(2);
    return /\.[^./\\]*$/.test(name) ? name : name + ".COL";
  }

  // The animation's name: the first picture's, without its number.
  function outputName(pictures) {
    if (!pictures.length) return "ANIM";
    const stem = pictures[0].name.replace(/\.[^.]*$/, "").replace(/[\s._-]*\d+$/, "").replace(/[^A-Za-z0-9_-]/g, "");
    return stem || "ANIM";
  }

  function uniqueNames(files) {
    const used = new Set();
    return files.map((file, i) => {
      let name = file.name.replace(/[/\\]/g, "_") || "picture";
      while (used.has(name.toLowerCase())) name = i + "-" + name;
      used.add(name.toLowerCase());
      return name;
    });
  }

  function isClip(pictures) {
    return pictures.length === 1 && CLIP.test(pictures[0].name) && !PICTURE.test(pictures[0].name);
  }

  // The operands before the options: the list of pictures and the
  // animation, or the clip and the animation.
  function operands(pictures) {
    if (isClip(pictures)) {
      // Named after the clip, digits and all ("take2.mp4": TAKE2.FLI).
      const stem = pictures[0].name.replace(/\.[^.]*$/, "").replace(/[^A-Za-z0-9_-]/g, "");
      return [uniqueNames(pictures)[0], stem || "ANIM"];
    }
    return ["@" + LIST, outputName(pictures)];
  }

  // The command line that a run of these files and options stands for.
  function commandLine(files, args) {
    const palette = paletteName(args);
    const pictures = files.filter((f) => !palette || f.name.toLowerCase() !== palette.toLowerCase());
    const quote = (s) => (/^[\w@./:+,=-]+$/.test(s) ? s : "'" + s.replace(/'/g, "'\\''") + "'");
    return ["zorvex"].concat(operands(pictures), args).map(quote).join(" ");
  }

  // The clip decoded by the browser into the files its run reads; null
  // when stopped meanwhile.
  async function decodeForRun(clip, name, hooks) {
    const reader = await clipReader;
    if (reader.failed) throw new Error("the page's reader of clips did not load (" + reader.failed.message + ")");
    const state = { stopped: false };
    const stopped = new Promise((resolve) => { state.finish = resolve; });
    decoding = state;
    try {
      const files = await Promise.race([
        reader.decodeClip(clip, name, {
          stopped: () => state.stopped,
          onProgress: (done, total) => {
            if (hooks.onStatus && !state.stopped) hooks.onStatus("Decoding the clip in the browser: picture " + done + " of " + total);
          },
        }),
        stopped.then(() => null),
      ]);
      return state.stopped ? null : files;
    } finally {
      decoding = null;
    }
  }

  function refusal(text) {
    return { status: 1, text, name: "", bytes: new Uint8Array(0) };
  }

  // files: File objects (pictures in their order, a palette file when /P
  // names one); args: the options. hooks.onText(chunk): the program's text
  // as it comes.
  async function run(files, args = [], hooks = {}) {
    if (current) throw new Error("a run is going on: stop it first");
    files = Array.from(files);
    args = Array.from(args, String);
    const palette = paletteName(args);
    const pictures = files.filter((f) => !palette || f.name.toLowerCase() !== palette.toLowerCase());
    if (!pictures.length) return refusal("No pictures: drop or choose PNG or Targa pictures, or one clip, first.\n");
    if (decoding) throw new Error("a run is going on: stop it first");
    const names = uniqueNames(pictures);
    const given = [];
    for (let i = 0; i < pictures.length; ++i)
      given.push({ name: names[i], bytes: new Uint8Array(await pictures[i].arrayBuffer()) });
    for (const f of files)
      if (!pictures.includes(f)) given.push({ name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) });
    if (isClip(pictures)) {
      const decoded = await decodeForRun(pictures[0], names[0], hooks);
      if (!decoded) return { status: -1, text: "Stopped.\n", name: "", bytes: new Uint8Array(0), stopped: true };
      given.push(...decoded);
    } else {
      given.push({ name: LIST, bytes: new TextEncoder().encode(names.join("\n") + "\n") });
    }
    const { script, wasmModule } = await loaded;
    const commandArgs = operands(pictures).concat(args);
    return new Promise((resolve) => {
      const worker = new Worker(script);
      const state = { worker, text: "" };
      const finish = (result) => {
        worker.terminate();
        current = null;
        resolve(result);
      };
      state.finish = finish;
      current = state;
      worker.onmessage = (event) => {
        const m = event.data;
        if (m.type === "text") {
          state.text += m.chunk;
          if (hooks.onText) hooks.onText(m.chunk);
        } else if (m.type === "done") {
          finish({ status: m.status, text: m.text, name: m.name, bytes: m.bytes, memory: m.memory });
        } else if (m.type === "failed") {
          finish(refusal(state.text + "The page could not run the program: " + m.message + "\n"));
        }
      };
      worker.onerror = (event) => {
        event.preventDefault();
        finish(refusal(state.text + "The page could not run the program: " + (event.message || "the worker failed") + "\n"));
      };
      // The files' bytes move to the worker, not copied.
      worker.postMessage({ files: given, args: commandArgs, wasmModule }, given.map((f) => f.bytes.buffer));
    });
  }

  // Ends the run going on: its promise resolves with what it said so far.
  function stop() {
    if (decoding) {
      decoding.stopped = true;
      decoding.finish();
      return true;
    }
    if (!current) return false;
    const state = current;
    state.finish({ status: -1, text: state.text + "Stopped.\n", name: "", bytes: new Uint8Array(0), stopped: true });
    return true;
  }

  window.zorvex = { run, stop, commandLine, ready: loaded.then(() => true), running: () => current !== null || decoding !== null };
})();
