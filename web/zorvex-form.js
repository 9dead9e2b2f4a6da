// The page's form: the pictures (dropped or chosen, sorted by name, the
// order changeable), a field for every option with the command line it
// stands for, and the run through window.zorvex.run, its progress from the
// program's own status lines, its result played in the page.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const PICTURE = /\.(png|tga|targa|icb|vda|vst)$/i;
  const PALETTE = /\.(col|pal|act|gpl|txt)$/i;
  const CLIP = /\.(mp4|m4v|mov|webm|mkv|avi|mpg|mpeg|wmv|flv|ogv|3gp|ts|mts|gif)$/i;
  const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

  let pictures = [];
  let palette = null;
  let player = null;
  let download = null;

  // ---- the pictures ----------------------------------------------------

  function addFiles(list) {
    const notes = [];
    let added = [];
    for (const file of list) {
      if (PICTURE.test(file.name)) added.push(file);
      else if (PALETTE.test(file.name)) { palette = file; notes.push("Palette file: " + file.name); }
      else if (CLIP.test(file.name)) added.push(file);
      else notes.push(file.name + " is neither a PNG nor a Targa picture: left out.");
    }
    added = added.filter((f) => !pictures.some((p) => p.name === f.name && p.size === f.size));
    // A clip is the animation's one source: it replaces what was there, and
    // pictures replace a clip.
    const clip = added.filter((f) => CLIP.test(f.name)).pop();
    if (clip) {
      if (added.length > 1 || pictures.length) notes.push("A clip is read alone: " + clip.name + " replaces the others.");
      pictures = [clip];
    } else {
      if (pictures.some((p) => CLIP.test(p.name))) pictures = [];
      pictures = pictures.concat(added).sort((a, b) => byName.compare(a.name, b.name));
    }
    $("status").textContent = notes.join(" ");
    showPictures();
  }

  function move(index, by) {
    const to = index + by;
    if (to < 0 || to >= pictures.length) return;
    [pictures[index], pictures[to]] = [pictures[to], pictures[index]];
    showPictures();
    const buttons = $("picture-list").children[to].querySelectorAll("button");
    (by < 0 ? buttons[0] : buttons[1]).focus();
  }

  function showPictures() {
    const list = $("picture-list");
    list.textContent = "";
    pictures.forEach((file, i) => {
      const item = document.createElement("li");
      const name = document.createElement("span");
      name.textContent = file.name + " (" + size(file.size) + ")";
      item.append(name);
      for (const [label, action, disabled] of [
        ["Up", () => move(i, -1), i === 0],
        ["Down", () => move(i, 1), i === pictures.length - 1],
        ["Remove", () => { pictures.splice(i, 1); showPictures(); }, false],
      ]) {
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = label;
        button.disabled = disabled;
        button.setAttribute("aria-label", label + " " + file.name);
        button.addEventListener("click", action);
        item.append(" ", button);
      }
      list.append(item);
    });
    showCommand();
  }

  function size(bytes) {
    if (bytes < 10240) return bytes + " bytes";
    if (bytes < 10 * 1048576) return (bytes / 1024).toFixed(1) + " KB";
    return (bytes / 1048576).toFixed(1) + " MB";
  }

  // ---- the options -----------------------------------------------------

  // Each field's option as the command line writes it; "" for none.
  const OPTIONS = {
    format: () => {
      const v = $("format").value;
      $("custom-size").hidden = v !== "custom";
      return v === "custom" ? "/F" + $("width").value + "x" + $("height").value : v;
    },
    quality: () => ($("quality").checked ? "/Q" : ""),
    dither: () => ($("dither").checked ? "/D" : ""),
    global: () => ($("global").checked ? "/G" : ""),
    delay: () => ($("delay").value.trim() ? "/S" + $("delay").value.trim() : ""),
    palette: () => (palette ? "/P" + palette.name : ""),
    reserved: () => ($("reserved").value.trim() ? "/X" + $("reserved").value.replace(/\s+/g, "") : ""),
    transparent: () => ($("transparent").value.trim() ? "/T" + $("transparent").value.trim() : ""),
    threads: () => ($("threads").value.trim() ? "/J" + $("threads").value.trim() : ""),
    show: () => ($("show").checked ? "/V" : ""),
  };

  function options() {
    const args = [];
    for (const [id, option] of Object.entries(OPTIONS)) {
      const text = option();
      const shown = document.querySelector('.cli[data-for="' + id + '"]');
      if (shown) {
        shown.textContent = text || shown.dataset.off || "";
        shown.classList.toggle("off", !text);
      }
      if (text) args.push(text);
    }
    const extra = $("extra").value.trim();
    if (extra) args.push(...extra.split(/\s+/));
    return args;
  }

  function files() {
    return palette ? pictures.concat([palette]) : pictures.slice();
  }

  function showCommand() {
    $("command").textContent = window.zorvex.commandLine(files(), options());
  }

  // ---- the run ---------------------------------------------------------

  function setRunning(running) {
    $("make").disabled = running;
    $("stop").disabled = !running;
  }

  function progressFrom(text) {
    const lines = text.split(/\r?\n|\r/).filter((l) => l.trim());
    const last = lines[lines.length - 1];
    if (last) $("status").textContent = last.replace(/^\*+/, "");
    const found = [...text.matchAll(/frame (\d+) of (\d+)/g)].pop();
    if (found) {
      $("progress").max = Number(found[2]);
      $("progress").value = Number(found[1]);
    }
  }

  async function make(event) {
    event.preventDefault();
    if (window.zorvex.running()) return;
    stopPlaying();
    $("result").hidden = true;
    $("messages").textContent = "";
    $("progress").value = 0;
    $("status").textContent = "Starting ...";
    setRunning(true);
    let text = "";
    try {
      const result = await window.zorvex.run(files(), options(), {
        onStatus: (line) => { $("status").textContent = line; },
        onText: (chunk) => {
          text += chunk;
          $("messages").textContent = text;
          progressFrom(text);
        },
      });
      $("messages").textContent = result.text;
      if (result.stopped) $("status").textContent = "Stopped: no animation was made.";
      else if (result.bytes.length) showResult(result);
      else $("status").textContent = "No animation was made (exit status " + result.status + "): see the messages.";
    } catch (error) {
      $("status").textContent = String(error.message || error);
    }
    setRunning(false);
  }

  function stopPlaying() {
    if (player) player.stop();
    player = null;
    if (download) URL.revokeObjectURL(download);
    download = null;
  }

  function showResult(result) {
    $("progress").value = $("progress").max;
    $("status").textContent = result.name + " is made: " + size(result.bytes.length) + ".";
    download = URL.createObjectURL(new Blob([result.bytes], { type: "application/octet-stream" }));
    const link = $("download");
    link.href = download;
    link.download = result.name;
    link.textContent = "Download " + result.name;
    $("size").textContent = result.bytes.length + " bytes";
    $("result").hidden = false;
    try {
      player = new FlicPlayer($("player"), result.bytes);
      player.play();
      $("pause").textContent = "Pause";
    } catch (error) {
      $("status").textContent += " It cannot be played here: " + error.message;
    }
    window.zorvexPlayer = player;   // for scripts and tests
  }

  // ---- wiring ----------------------------------------------------------

  function init() {
    const drop = $("drop");
    drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
    drop.addEventListener("dragleave", () => drop.classList.remove("over"));
    drop.addEventListener("drop", (e) => {
      e.preventDefault();
      drop.classList.remove("over");
      addFiles(e.dataTransfer.files);
    });
    $("pictures").addEventListener("change", (e) => { addFiles(e.target.files); e.target.value = ""; });
    $("palette").addEventListener("change", (e) => { palette = e.target.files[0] || null; showCommand(); });
    $("palette-clear").addEventListener("click", () => { palette = null; $("palette").value = ""; showCommand(); });
    $("clear").addEventListener("click", () => { pictures = []; showPictures(); });
    $("form").addEventListener("input", showCommand);
    $("form").addEventListener("change", showCommand);
    $("form").addEventListener("submit", make);
    $("stop").addEventListener("click", () => window.zorvex.stop());
    // The program says ESC stops a run: in the page too.
    document.addEventListener("keydown", (e) => {
      if (e.key === "Escape" && window.zorvex.running()) {
        e.preventDefault();
        window.zorvex.stop();
      }
    });
    $("pause").addEventListener("click", () => {
      if (!player) return;
      if (player.timer === null) { player.play(); $("pause").textContent = "Pause"; }
      else { player.stop(); $("pause").textContent = "Play"; }
    });
    document.querySelectorAll(".cli").forEach((c) => { c.dataset.off = c.textContent; });
    window.zorvex.ready.catch((error) => { $("status").textContent = "The page did not load: " + error.message; });
    showPictures();
  }

  init();
})();
