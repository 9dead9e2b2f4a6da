// The page in a real browser: Debian's chromium, driven by puppeteer-core,
// loads dist/zorvex-web from a plain static server on 127.0.0.1 (no special
// headers), takes pictures through its file input and options through its
// form, and makes an FLC and an FLI whose downloaded bytes are the native
// build's; its player shows each frame as ffmpeg decodes it; clips made by
// ffmpeg (H.264 MP4, VP9 WebM), decoded by the browser, make animations
// with the native build's timing and frame count, within half a level of
// its pictures; a long run is stopped; no request leaves 127.0.0.1; a
// screenshot is taken.
//   node tests/web/page_test.js NATIVE_ZORVEX [SCREENSHOT]
// (tests/web/run-page-test installs puppeteer-core and runs this.)
"use strict";
const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const ROOT = path.join(__dirname, "..", "..");
const DIST = path.join(ROOT, "dist", "zorvex-web");
const NATIVE = path.resolve(process.argv[2] || path.join(ROOT, "build", "release", "zorvex"));
const SCREENSHOT = process.argv[3] ? path.resolve(process.argv[3]) : null;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "zorvex-page-test-"));

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };

// A static server as any host would be: files, their types, nothing more.
// Once `offline` is set it answers nothing, as a network gone would.
let offline = false;
function serve() {
  const server = http.createServer((request, response) => {
    if (offline) {
      response.writeHead(503);
      response.end();
      return;
    }
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname).replace(/^\/+/, "") || "index.html";
    const file = path.join(DIST, path.normalize(name));
    if (!file.startsWith(DIST) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function run(command, args, cwd) {
  return childProcess.execFileSync(command, args, { cwd, stdio: ["ignore", "pipe", "pipe"], maxBuffer: 1 << 30 });
}

// Pictures made by ffmpeg, in a folder of their own.
function pictures(folder, count, size, extension) {
  fs.mkdirSync(folder, { recursive: true });
  run("ffmpeg", ["-loglevel", "error", "-f", "lavfi", "-i", `testsrc2=size=${size}:rate=10`, "-frames:v",
                 String(count), path.join(folder, `shot%04d.${extension}`)]);
  return fs.readdirSync(folder).sort().map((name) => path.join(folder, name));
}

// The native program on the same pictures, in the same order, with the
// same options: the animation it makes.
function nativeAnimation(files, args, output) {
  const folder = fs.mkdtempSync(path.join(scratch, "native-"));
  for (const file of files) fs.copyFileSync(file, path.join(folder, path.basename(file)));
  const pictureNames = files.map((f) => path.basename(f)).filter((n) => !/\.col$/i.test(n));
  fs.writeFileSync(path.join(folder, "zorvex-pictures.lst"), pictureNames.join("\n") + "\n");
  run(NATIVE, ["@zorvex-pictures.lst", output].concat(args), folder);
  const made = fs.readdirSync(folder).find((n) => /\.fl[ic]$/i.test(n));
  return { name: made, bytes: fs.readFileSync(path.join(folder, made)) };
}

// ffmpeg's frames of an animation, raw RGB, one buffer each.
function ffmpegFrames(bytes, width, height) {
  const file = path.join(scratch, "decode.flc");
  fs.writeFileSync(file, bytes);
  const raw = run("ffmpeg", ["-loglevel", "error", "-f", "flic", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]);
  const frame = width * height * 3, frames = [];
  for (let at = 0; at + frame <= raw.length; at += frame) frames.push(raw.subarray(at, at + frame));
  return frames;
}

async function downloaded(page, folder) {
  const cdp = await page.createCDPSession();
  fs.mkdirSync(folder, { recursive: true });
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder, eventsEnabled: true });
  const done = new Promise((resolve, reject) => {
    cdp.on("Browser.downloadProgress", (e) => {
      if (e.state === "completed") resolve();
      if (e.state === "canceled") reject(new Error("the download was cancelled"));
    });
  });
  await page.click("#download");
  await done;
  const name = fs.readdirSync(folder)[0];
  return { name, bytes: fs.readFileSync(path.join(folder, name)) };
}

async function waitForResult(page) {
  await page.waitForFunction(() => !document.getElementById("make").disabled, { timeout: 0 });
  const shown = await page.$eval("#result", (r) => !r.hidden);
  const messages = await page.$eval("#messages", (m) => m.textContent);
  assert.ok(shown, "no animation was shown; the messages:\n" + messages);
  return messages;
}

// The canvas, frame by frame from the start, against ffmpeg's frames: the
// file's frames, the ring frame (which shows the first picture again), and
// the loop going on with the second.
async function checkPlayer(page, bytes) {
  const info = await page.evaluate(() => {
    const p = window.zorvexPlayer;
    return { width: p.decoder.width, height: p.decoder.height, frames: p.decoder.offsets.length, delay: p.decoder.delayMs };
  });
  const expected = ffmpegFrames(bytes, info.width, info.height);
  assert.ok(expected.length >= 2, "ffmpeg decoded " + expected.length + " frames");
  const shown = await page.evaluate((count) => {
    const p = window.zorvexPlayer;
    p.stop();
    const fresh = new FlicPlayer(p.canvas, p.decoder.bytes);
    const context = p.canvas.getContext("2d");
    const frames = [];
    for (let n = 0; n < count; ++n) {
      fresh.step();
      const rgba = context.getImageData(0, 0, p.canvas.width, p.canvas.height).data;
      let text = "";
      for (let i = 0; i < rgba.length; i += 4) text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
      frames.push(btoa(text));
    }
    return frames;
  }, info.frames + 1);
  for (let n = 0; n < shown.length; ++n) {
    const want = n < expected.length ? expected[n] : expected[1];
    const got = Buffer.from(shown[n], "base64");
    assert.ok(got.equals(want), `the canvas differs from ffmpeg's frame ${n < expected.length ? n : 1} at step ${n}`);
  }
  return info;
}

// A clip made by ffmpeg: a few seconds of its test picture.
function clip(name, encoding) {
  const file = path.join(scratch, name);
  run("ffmpeg", ["-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "3"]
    .concat(encoding, [file]));
  return file;
}

// The clip with its (first) track turned a quarter clockwise, as a phone
// records one held upright: the display matrix of its MP4 track header.
function turned(file) {
  const bytes = fs.readFileSync(file);
  const at = bytes.indexOf("tkhd");
  assert.ok(at > 0 && bytes[at + 4] === 0, "no version-0 track header in " + file);
  const matrix = [0, 65536, 0, -65536, 0, 0, 0, 0, 1 << 30];
  matrix.forEach((v, i) => bytes.writeInt32BE(v, at + 44 + 4 * i));
  const out = file.replace(/(\.[^.]*)$/, "-turned$1");
  fs.writeFileSync(out, bytes);
  return out;
}

// The native program on a clip: its words and its animation.
function nativeClip(file, args) {
  const folder = fs.mkdtempSync(path.join(scratch, "native-clip-"));
  fs.copyFileSync(file, path.join(folder, path.basename(file)));
  const stem = path.basename(file).replace(/\.[^.]*$/, "");
  const done = childProcess.spawnSync(NATIVE, [path.basename(file), stem].concat(args),
                                      { cwd: folder, stdio: ["ignore", "pipe", "pipe"] });
  const made = fs.readdirSync(folder).find((n) => /\.fl[ic]$/i.test(n));
  return { status: done.status, text: done.stdout.toString() + done.stderr.toString(), name: made,
           bytes: made ? fs.readFileSync(path.join(folder, made)) : Buffer.alloc(0) };
}

// What the program says of a clip and of the animation it makes of it.
function timingLines(text) {
  return text.split("\n").filter((l) => /^(Video |Animation: |Its sound|Its pictures|Note: )/.test(l));
}

// Each channel's mean difference between two animations of the same size
// and length, as ffmpeg decodes them.
function meanDifferences(a, b) {
  const decode = (bytes, n) => {
    const file = path.join(scratch, `compare${n}.flc`);
    fs.writeFileSync(file, bytes);
    return run("ffmpeg", ["-loglevel", "error", "-f", "flic", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]);
  };
  const x = decode(a, 0), y = decode(b, 1);
  assert.strictEqual(x.length, y.length, "the animations decode to different lengths");
  const sums = [0, 0, 0];
  for (let i = 0; i < x.length; ++i) sums[i % 3] += Math.abs(x[i] - y[i]);
  return sums.map((v) => v / (x.length / 3));
}

// The page's animation of a clip against the native build's: the same
// lines about its timing, as many frames, and within half a level (mean,
// each channel) of it.
const CLOSE_LEVELS = 0.5;
function compareClip(label, page, native) {
  assert.strictEqual(page.status, 0, label + ": the page made nothing:\n" + page.text);
  assert.strictEqual(native.status, 0, label + ": the native build made nothing:\n" + native.text);
  assert.deepStrictEqual(timingLines(page.text), timingLines(native.text), label + ": the timing lines differ");
  assert.strictEqual(page.name, native.name);
  const frames = (bytes) => bytes.readUInt16LE(6);
  assert.strictEqual(frames(page.bytes), frames(native.bytes), label + ": the frame counts differ");
  const same = page.bytes.equals(native.bytes);
  const means = same ? [0, 0, 0] : meanDifferences(page.bytes, native.bytes);
  assert.ok(Math.max(...means) <= CLOSE_LEVELS, label + ": mean difference " + means.join("/") + " levels");
  console.log(`${label}: ${timingLines(page.text).join("; ")}; ${frames(page.bytes)} frames, ` +
              (same ? "the native build's bytes" : "mean difference " + means.map((m) => m.toFixed(3)).join("/")));
}

async function main() {
  const server = await serve();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(scratch, "profile-"));
  const args = ["--headless=new", "--disable-gpu", "--no-first-run", "--no-default-browser-check", `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args, userDataDir: profile });
  const requests = [];
  try {
    const page = await browser.newPage();
    page.on("request", (r) => requests.push(r.url()));
    page.on("pageerror", (e) => console.log("page error:", e.message));
    await page.setViewport({ width: 1000, height: 1300 });
    await page.goto(origin + "/index.html", { waitUntil: "load" });
    await page.evaluate(() => window.zorvex.ready);

    // An FLC of PNG pictures given out of order: the page sorts them by name.
    const png = pictures(path.join(scratch, "png"), 6, "400x300", "png");
    const input = await page.$("#pictures");
    await input.uploadFile(...png.slice().reverse());
    const listed = await page.$$eval("#picture-list li span", (s) => s.map((x) => x.textContent.split(" (")[0]));
    assert.deepStrictEqual(listed, png.map((f) => path.basename(f)));
    await page.select("#format", "/F640x480");
    await page.click("#quality");
    const command = await page.$eval("#command", (c) => c.textContent);
    assert.strictEqual(command, "zorvex @zorvex-pictures.lst shot /F640x480 /Q");
    await page.click("#make");
    const flcMessages = await waitForResult(page);
    assert.match(flcMessages, /Processing frame 6 of 6/);
    const flc = await downloaded(page, path.join(scratch, "download-flc"));
    const nativeFlc = nativeAnimation(png, ["/F640x480", "/Q"], "shot");
    assert.strictEqual(flc.name, nativeFlc.name);
    assert.ok(flc.bytes.equals(nativeFlc.bytes), "the page's FLC differs from the native build's");
    const flcPlayed = await checkPlayer(page, flc.bytes);
    assert.strictEqual(flcPlayed.delay, 71);
    if (SCREENSHOT) {
      await page.evaluate(() => { window.zorvexPlayer.play(); });
      await page.screenshot({ path: SCREENSHOT, fullPage: true });
    }
    console.log(`FLC from the form: ${flc.name}, ${flc.bytes.length} bytes, the native build's; ` +
                `${flcPlayed.frames} frames played as ffmpeg decodes them`);

    // An FLI of Targa pictures, with the form driven from the keyboard.
    await page.click("#clear");
    const tga = pictures(path.join(scratch, "tga"), 5, "320x240", "tga");
    await input.uploadFile(...tga);
    await page.select("#format", "");
    await page.click("#quality");   // off again
    await page.click("#dither");
    await page.type("#delay", "100");
    assert.strictEqual(await page.$eval("#command", (c) => c.textContent),
                       "zorvex @zorvex-pictures.lst shot /D /S100");
    await page.focus("#make");
    await page.keyboard.press("Enter");
    await waitForResult(page);
    const fli = await downloaded(page, path.join(scratch, "download-fli"));
    const nativeFli = nativeAnimation(tga, ["/D", "/S100"], "shot");
    assert.strictEqual(fli.name, nativeFli.name);
    assert.ok(fli.bytes.equals(nativeFli.bytes), "the page's FLI differs from the native build's");
    const fliPlayed = await checkPlayer(page, fli.bytes);
    assert.strictEqual(fliPlayed.delay, (7 * 1000) / 70);
    console.log(`FLI from the form, started from the keyboard: ${fli.name}, ${fli.bytes.length} bytes, the native build's`);

    // A clip through the file input: H.264 in MP4, decoded by the browser.
    await page.click("#clear");
    const mp4 = clip("intro.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p"]);
    await input.uploadFile(mp4);
    await page.select("#format", "/F320x240");
    await page.click("#dither");   // off again
    await page.$eval("#delay", (d) => { d.value = ""; });
    await page.evaluate(() => document.getElementById("form").dispatchEvent(new Event("input")));
    assert.strictEqual(await page.$eval("#command", (c) => c.textContent), "zorvex intro.mp4 intro /F320x240");
    await page.click("#make");
    const clipMessages = await waitForResult(page);
    const fromInput = await downloaded(page, path.join(scratch, "download-clip"));
    compareClip("H.264 MP4 from the file input",
                { status: 0, text: clipMessages, name: fromInput.name, bytes: fromInput.bytes },
                nativeClip(mp4, ["/F320x240"]));

    // window.zorvex.run with a palette file, and a clip refused; the server
    // gone: the page has all it needs once loaded.
    offline = true;
    const ramp = Buffer.alloc(768);
    for (let i = 0; i < 256; ++i) ramp.set([i >> 2, (i * 7) % 64, 63 - (i >> 2)], 3 * i);
    fs.writeFileSync(path.join(scratch, "ramp.col"), ramp);
    const viaApi = await page.evaluate(async (pics, col) => {
      const files = [];
      for (const [name, data] of pics) files.push(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
      files.push(new File([Uint8Array.from(atob(col), (c) => c.charCodeAt(0))], "ramp.col"));
      const made = await window.zorvex.run(files, ["/Pramp.col"]);
      const clip = await window.zorvex.run([new File([new Uint8Array(100)], "broken.mp4")], []);
      const broken = await window.zorvex.run([new File([new Uint8Array(40).fill(7)], "broken.tga")], []);
      return { status: made.status, name: made.name, bytes: btoa(String.fromCharCode(...made.bytes)),
               clipStatus: clip.status, clipText: clip.text, brokenStatus: broken.status, brokenText: broken.text,
               brokenMade: broken.bytes.length };
    }, tga.map((f) => [path.basename(f), fs.readFileSync(f).toString("base64")]), ramp.toString("base64"));
    const nativeRamp = nativeAnimation(tga.concat([path.join(scratch, "ramp.col")]), ["/Pramp.col"], "shot");
    assert.strictEqual(viaApi.status, 0);
    assert.strictEqual(viaApi.name, nativeRamp.name);
    assert.ok(Buffer.from(viaApi.bytes, "base64").equals(nativeRamp.bytes), "window.zorvex.run's /P file differs");
    assert.notStrictEqual(viaApi.clipStatus, 0);
    const brokenClipDir = fs.mkdtempSync(path.join(scratch, "broken-clip-"));
    fs.writeFileSync(path.join(brokenClipDir, "broken.mp4"), Buffer.alloc(100));
    const brokenClip = childProcess.spawnSync(NATIVE, ["broken.mp4", "broken"], { cwd: brokenClipDir, stdio: ["ignore", "pipe", "pipe"] });
    assert.strictEqual(viaApi.clipStatus, brokenClip.status);
    assert.match(viaApi.clipText, /^Sorry, ZORVEX can't read the video broken\.mp4: /m);
    // A picture the program refuses: its status and words are the native program's.
    const brokenDir = fs.mkdtempSync(path.join(scratch, "broken-"));
    fs.writeFileSync(path.join(brokenDir, "broken.tga"), Buffer.alloc(40, 7));
    fs.writeFileSync(path.join(brokenDir, "zorvex-pictures.lst"), "broken.tga\n");
    const refused = childProcess.spawnSync(NATIVE, ["@zorvex-pictures.lst", "broken"], { cwd: brokenDir, stdio: ["ignore", "pipe", "pipe"] });
    assert.strictEqual(viaApi.brokenStatus, refused.status);
    assert.strictEqual(viaApi.brokenMade, 0);
    assert.strictEqual(viaApi.brokenText, refused.stdout.toString() + refused.stderr.toString());
    console.log("window.zorvex.run, the server gone: /P as the native build makes it; a clip refused: " +
                viaApi.clipText.trim().split("\n").pop());

    // Clips through window.zorvex.run, the server still gone: VP9 in WebM,
    // an FLI at the clip's own rate and an FLC at /S100; H.264 in MOV and in
    // Matroska; VP8 in WebM.
    const webm = clip("intro.webm", ["-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-b:v", "500k"]);
    const clips = [
      [webm, []],
      [webm, ["/F", "/S100"]],
      [clip("take.mov", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-vf", "fps=14"]), ["/Q"]],
      [clip("take.mkv", ["-c:v", "libx264", "-pix_fmt", "yuv420p"]), ["/F320x200"]],
      [clip("vp8.webm", ["-c:v", "libvpx", "-pix_fmt", "yuv420p", "-b:v", "500k"]), []],
      [turned(clip("phone.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-t", "1"])), ["/F240x320"]],
    ];
    for (const [file, args] of clips) {
      const viaRun = await page.evaluate(async (data, args, name) => {
        const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name);
        const made = await window.zorvex.run([file], args);
        let text = "";
        for (let i = 0; i < made.bytes.length; i += 32768) text += String.fromCharCode(...made.bytes.subarray(i, i + 32768));
        return { status: made.status, text: made.text, name: made.name, bytes: btoa(text) };
      }, fs.readFileSync(file).toString("base64"), args, path.basename(file));
      viaRun.bytes = Buffer.from(viaRun.bytes, "base64");
      compareClip(path.basename(file) + " through window.zorvex.run " + (args.join(" ") || "(no options)"), viaRun,
                  nativeClip(file, args));
    }
    offline = false;

    // A long run, stopped: the page says so, makes nothing, and runs again.
    await page.click("#clear");
    const many = pictures(path.join(scratch, "many"), 100, "640x480", "tga");
    await input.uploadFile(...many);
    await page.select("#format", "/F1024x768");
    await page.click("#quality");
    for (const how of ["the Stop button", "ESC"]) {
      await page.click("#make");
      await page.waitForFunction(() => /frame [2-9]\d* of 100/.test(document.getElementById("messages").textContent),
                                 { timeout: 0 });
      if (how === "ESC") await page.keyboard.press("Escape");   // as the program's banner says
      else await page.click("#stop");
      await page.waitForFunction(() => !document.getElementById("make").disabled, { timeout: 0 });
      const stopped = await page.$eval("#status", (s) => s.textContent);
      assert.match(stopped, /Stopped/, how);
      assert.ok(await page.$eval("#result", (r) => r.hidden), "a stopped run showed an animation");
      const reached = (await page.$eval("#messages", (m) => m.textContent)).match(/frame \d+ of 100/g).pop();
      console.log(`a long run stopped by ${how} at ${reached}`);
    }

    // Clips the page cannot read end with the program's refusal, in words
    // that say why; a clip cut short ends as the native build's does, or with
    // the point it could not be decoded at: never a hang, never a success
    // without an animation.
    const intro = fs.readFileSync(webm);
    fs.writeFileSync(path.join(scratch, "cut.webm"), intro.subarray(0, Math.floor(intro.length * 0.6)));
    const hard = [
      [clip("hevc.mp4", ["-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params", "log-level=none", "-t", "1"]),
       /^Sorry, ZORVEX can't read the video hevc\.mp4: this browser has no decoder for its video \(hevc\)\.$/m],
      [path.join(scratch, "cut.webm"), /^(Video cut\.webm: vp9|Sorry, ZORVEX can't read the video cut\.webm: )/m],
    ];
    for (const [file, words] of hard) {
      const result = await page.evaluate(async (data, name) => {
        const made = await window.zorvex.run([new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name)], []);
        return { status: made.status, text: made.text, made: made.bytes.length };
      }, fs.readFileSync(file).toString("base64"), path.basename(file));
      assert.match(result.text, words, path.basename(file));
      assert.strictEqual(result.status === 0, result.made > 0, path.basename(file) + ": " + result.text);
      const native = nativeClip(file, []);
      console.log(`${path.basename(file)}: status ${result.status} (native ${native.status}): ` +
                  result.text.trim().split("\n").filter((l) => !/^\s*$/.test(l)).pop());
    }

    // A long clip, stopped while the browser decodes it: the run never starts.
    await page.click("#clear");
    await input.uploadFile(clip("long.webm", ["-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-deadline", "realtime",
                                              "-cpu-used", "8", "-vf", "scale=640:480", "-t", "40"]));
    await page.click("#make");
    await page.waitForFunction(() => /Decoding the clip in the browser: picture \d+ of 1000/.test(
      document.getElementById("status").textContent), { timeout: 0 });
    await page.click("#stop");
    await page.waitForFunction(() => !document.getElementById("make").disabled, { timeout: 0 });
    assert.match(await page.$eval("#status", (s) => s.textContent), /Stopped/);
    assert.ok(await page.$eval("#result", (r) => r.hidden), "a clip stopped while decoded showed an animation");
    assert.doesNotMatch(await page.$eval("#messages", (m) => m.textContent), /Video long\.webm/,
                        "the run started although the decoding was stopped");
    console.log("a long clip stopped while the browser decoded it");

    // Readable on a phone's width: nothing wider than the screen.
    await page.setViewport({ width: 360, height: 740 });
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= 360, "the page is " + wide + " pixels wide on a 360-pixel screen");

    const foreign = requests.filter((u) => !u.startsWith(origin + "/") && !u.startsWith("blob:") && !u.startsWith("data:"));
    assert.deepStrictEqual(foreign, [], "requests that left 127.0.0.1");
    const files = new Set(requests.filter((u) => u.startsWith(origin)).map((u) => new URL(u).pathname));
    console.log("requests: " + requests.length + ", all to 127.0.0.1, for " + [...files].sort().join(" "));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().then(
  () => console.log("page test: passed"),
  (error) => {
    console.error(error);
    process.exitCode = 1;
  }
);
