// The page's time for the 100-frame 640 x 480 job against the native
// program's at /J1, and the page's peak memory (bench/web-bench runs it).
//   node bench/web_bench.js NATIVE_ZORVEX PICTURES_DIR [RUNS]
"use strict";
const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const DIST = path.join(__dirname, "..", "dist", "zorvex-web");
const [native, pictures, runsText] = process.argv.slice(2);
const RUNS = Number(runsText || 5);
const names = fs.readdirSync(pictures).filter((n) => /\.tga$/i.test(n)).sort();

function median(values) {
  const s = values.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function nativeSeconds() {
  const times = [];
  for (let i = 0; i < RUNS; ++i) {
    const start = process.hrtime.bigint();
    childProcess.execFileSync(native, [String(names.length), "shot", "out", "/J1"], { cwd: pictures, stdio: "ignore" });
    times.push(Number(process.hrtime.bigint() - start) / 1e9);
    fs.rmSync(path.join(pictures, "OUT.FLI"), { force: true });
  }
  return median(times);
}

// The resident memory of the browser's processes together, in bytes.
function browserResident(pid) {
  const table = childProcess.execFileSync("ps", ["-e", "-o", "pid=,ppid=,rss="]).toString().trim().split("\n")
    .map((l) => l.trim().split(/\s+/).map(Number));
  const family = new Set([pid]);
  for (let grown = true; grown;) {
    grown = false;
    for (const [p, parent] of table) if (family.has(parent) && !family.has(p)) { family.add(p); grown = true; }
  }
  return table.filter(([p]) => family.has(p)).reduce((sum, [, , rss]) => sum + rss * 1024, 0);
}

async function main() {
  const server = http.createServer((request, response) => {
    const file = path.join(DIST, new URL(request.url, "http://x").pathname.replace(/^\/+/, "") || "index.html");
    if (!file.startsWith(DIST) || !fs.existsSync(file)) { response.writeHead(404); response.end(); return; }
    response.writeHead(200, { "Content-Type": file.endsWith(".wasm") ? "application/wasm" :
      file.endsWith(".js") ? "text/javascript" : file.endsWith(".css") ? "text/css" : "text/html" });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "zorvex-web-bench-"));
  const args = ["--headless=new", "--disable-gpu", "--no-first-run"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args, userDataDir: profile });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.evaluate(() => window.zorvex.ready);
    // The pictures as File objects, as the form's input gives them.
    await page.evaluate(() => {
      const input = Object.assign(document.createElement("input"), { type: "file", multiple: true, id: "bench-files" });
      document.body.append(input);
    });
    await (await page.$("#bench-files")).uploadFile(...names.map((n) => path.join(pictures, n)));
    const idle = browserResident(browser.process().pid);
    let peak = idle;
    const sampler = setInterval(() => { peak = Math.max(peak, browserResident(browser.process().pid)); }, 50);
    const runs = [];
    for (let i = 0; i < RUNS; ++i) {
      runs.push(await page.evaluate(async (n) => {
        const input = Array.from(document.getElementById("bench-files").files);
        const start = performance.now();
        const result = await window.zorvex.run(input, ["/J1"]);
        return { seconds: (performance.now() - start) / 1000, status: result.status, size: result.bytes.length,
                 memory: result.memory, frames: n };
      }, names.length));
    }
    clearInterval(sampler);
    const web = median(runs.map((r) => r.seconds));
    const here = nativeSeconds();
    const mb = (b) => (b / 1048576).toFixed(0) + " MB";
    console.log(`100 frames 640 x 480 -> FLI (median of ${RUNS}):`);
    console.log(`  native /J1:        ${here.toFixed(3)} s`);
    console.log(`  page (one thread): ${web.toFixed(3)} s  = ${(web / here).toFixed(2)} x native /J1 (aim: at most 2.5 x)`);
    console.log(`  page's memory: the module's ${mb(runs[0].memory)} (its largest); the browser's processes ` +
                `${mb(peak)} at the peak, ${mb(idle)} idle with the pictures chosen`);
    if (runs.some((r) => r.status !== 0)) console.log("  (a run of the page failed: status " + runs.map((r) => r.status) + ")");
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => { console.error(error); process.exitCode = 1; });
