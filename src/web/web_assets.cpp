// The stylesheet, the script and the medals.

#include "web/web_assets.h"

#include <cstddef>

// From the build (web_medals.cpp, generated from the rank page's medal pictures).
extern const unsigned char webMedal1[];
// These declarations stand outside the unnamed namespace on purpose: inside it they would name
// separate objects private to this file and would not link to the generated arrays.
extern const unsigned char webMedal2[];
extern const unsigned char webMedal3[];
// The arrays are declared without a bound, so sizeof cannot measure them here; each picture's
// length has to come from its own size constant.
extern const size_t webMedal1Size;
extern const size_t webMedal2Size;
extern const size_t webMedal3Size;

namespace {

// The rank page's colours: grey text on black, band colours by place, the battle page's white
// view with red side 1 and blue side 2.
const char* const styleSheet = R"CSS(
:root { color-scheme: dark; --text: #c0c0c0; --side1: #ff0000; --side2: #0000ff; }
* { box-sizing: border-box; }
body { margin: 0; background: #000; color: var(--text); font: 16px/1.4 system-ui, sans-serif; }
header { padding: 12px 16px; border-bottom: 1px solid #333; display: flex; gap: 16px;
  align-items: baseline; flex-wrap: wrap; }
header h1 { margin: 0; font-size: 22px; color: #fff; }
header a, main a { color: #9cf; }
main { padding: 12px 16px; max-width: 1100px; }
table.rank { border-collapse: collapse; width: 100%; }
table.rank td, table.rank th { padding: 4px 8px; text-align: left; vertical-align: middle; }
table.rank tr { border-bottom: 1px solid #222; }
.place { width: 54px; text-align: center; }
.place img { width: 38px; height: 38px; display: block; margin: auto; }
.band { display: inline-block; width: 38px; height: 38px; line-height: 36px; text-align: center;
  border: 1px solid currentColor; }
.band0 { color: #ffff00; } .band1 { color: #00ffff; } .band2 { color: #ff00ff; }
.band3 { color: #c0c0c0; }
img.pic { width: 48px; height: 48px; image-rendering: pixelated; display: block;
  background: #222; }
.num { font-variant-numeric: tabular-nums; }
.win { color: #6f6; } .loss { color: #f66; } .tie { color: #fc6; }
.facts { display: flex; gap: 16px; align-items: center; margin: 8px 0 16px; }
.facts img.pic { width: 96px; height: 96px; }
.viewer { display: grid; gap: 8px; max-width: 768px; }
.sides { display: flex; justify-content: space-between; gap: 8px; }
.sides span { display: flex; align-items: center; gap: 8px; }
.side1 { color: #ff4040; } .side2 { color: #6080ff; }
canvas#view { width: 100%; max-width: 768px; aspect-ratio: 1; background: #fff; display: block; }
canvas#timeline { width: 100%; height: 40px; background: #111; cursor: pointer; display: block; }
.controls { display: flex; gap: 8px; align-items: center; flex-wrap: wrap; }
.controls button, .controls select { font: inherit; background: #222; color: #eee;
  border: 1px solid #555; padding: 4px 12px; }
.controls input[type=range] { flex: 1; min-width: 120px; }
#state { min-width: 12em; }
.note { color: #888; }
)CSS";

// Playback adds real time multiplied by the speed to carry and advances one frame per 50 ms: 20 ms
// at speed 4 adds 80, giving one step with 30 left over. Tiles are stored as changes, so going
// from frame 40 to 43 applies steps 41 to 43, while going back from 100 to 40 restarts from the
// initial tiles and replays 1 to 40. In a step, items 0 to 3 are the two positions, 4 holds flag
// bits, 5 index and value pairs, 6 bullet triples. A 503 answer is retried up to five times. Pages
// without the view element leave at once.
const char* const script = R"JS(
'use strict';
(function () {
  const view = document.getElementById('view');
  if (!view) return;
  const ctx = view.getContext('2d');
  const timeline = document.getElementById('timeline');
  const tctx = timeline.getContext('2d');
  const playButton = document.getElementById('play');
  const seek = document.getElementById('seek');
  const speed = document.getElementById('speed');
  const state = document.getElementById('state');
  const pictures = [document.getElementById('pic1'), document.getElementById('pic2')];
  const names = [view.dataset.name1 || '', view.dataset.name2 || ''];
  const tile = 48, tiles = 16, stepMs = 50;
  const tileColors = ['#ffffff', 'rgba(255,0,0,0.25)', 'rgba(0,0,255,0.25)', '#000000'];
  const sideColors = ['#ff0000', '#0000ff'];
  let trace = null, frame = 0, playing = false, last = 0, carry = 0, map = [], mapFrame = -1;
  const api = { frame: 0, frames: 0, playing: false, ready: false };
  window.ortivexViewer = api;

  function tilesAt(k) {
    if (k < mapFrame) { map = trace.tiles.slice(); mapFrame = 0; applyFrom(1, k); }
    else applyFrom(mapFrame + 1, k);
    mapFrame = k;
  }
  function applyFrom(from, to) {
    for (let f = Math.max(from, 0); f <= to; ++f) {
      const changes = trace.steps[f][5];
      for (let i = 0; i + 1 < changes.length; i += 2) map[changes[i]] = changes[i + 1];
    }
  }
  function deathStep(side) {
    for (const e of trace.events) if ((e[1] === 2 || e[1] === 3) && e[2] === side) return e[0];
    return -1;
  }
  function draw() {
    tilesAt(frame);
    const s = trace.steps[frame];
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, 768, 768);
    for (let i = 0; i < tiles; ++i) for (let j = 0; j < tiles; ++j) {
      const v = map[i * tiles + j];
      if (v > 0 && v < 4) { ctx.fillStyle = tileColors[v]; ctx.fillRect(i * tile, j * tile, tile, tile); }
    }
    ctx.strokeStyle = '#000000'; ctx.lineWidth = 1; ctx.beginPath();
    for (let k = 0; k <= tiles; ++k) {
      ctx.moveTo(k * tile + 0.5, 0); ctx.lineTo(k * tile + 0.5, 768);
      ctx.moveTo(0, k * tile + 0.5); ctx.lineTo(768, k * tile + 0.5);
    }
    ctx.stroke();
    // Bullets with a short fading trail of their last positions.
    for (let back = 6; back >= 0; --back) {
      const f = frame - back;
      if (f < 0) continue;
      const b = trace.steps[f][6];
      ctx.globalAlpha = back === 0 ? 1 : 0.5 * (1 - back / 7);
      for (let i = 0; i + 2 < b.length; i += 3) {
        ctx.fillStyle = sideColors[b[i + 2] - 1];
        ctx.fillRect(b[i] - 4, b[i + 1] - 4, 8, 8);
      }
    }
    ctx.globalAlpha = 1;
    const pulse = Math.abs(1000 - (frame * stepMs) % 2000) / 1000;
    for (let side = 0; side < 2; ++side) {
      const x = s[side * 2], y = s[side * 2 + 1];
      const dead = (s[4] >> side) & 1;
      if (dead) {
        const at = deathStep(side + 1) + 1, age = (frame - at) * stepMs;
        if (age >= 0 && age < 1000) {
          ctx.fillStyle = side === 0 ? 'rgba(255,0,0,0.4)' : 'rgba(0,0,255,0.4)';
          ctx.beginPath(); ctx.arc(x, y, 24 + age / 20, 0, 2 * Math.PI); ctx.fill();
        }
        continue;
      }
      const pic = pictures[side];
      if (pic && pic.complete) ctx.drawImage(pic, x - 24, y - 24, 48, 48);
      ctx.globalAlpha = pulse; ctx.strokeStyle = sideColors[side]; ctx.lineWidth = 2;
      ctx.strokeRect(x - 23, y - 23, 46, 46); ctx.globalAlpha = 1;
      ctx.fillStyle = sideColors[side]; ctx.font = '14px sans-serif'; ctx.textAlign = 'center';
      ctx.fillText(names[side], x, y - 28);
      if ((s[4] >> (side + 2)) & 1) { ctx.fillStyle = 'rgba(255,0,0,0.25)'; ctx.fillRect(0, 0, 48, 48); }
    }
    drawTimeline();
    seek.value = String(frame);
    const seconds = (frame * stepMs / 1000).toFixed(1);
    state.textContent = seconds + ' s of ' + (trace.time / 1000).toFixed(1) + ' s' +
      (frame === trace.steps.length - 1 ? ' \u2014 ' + outcomeText() : '');
    api.frame = frame; api.playing = playing;
  }
  function outcomeText() {
    if (trace.result === 1) return names[0] + ' wins';
    if (trace.result === 2) return names[1] + ' wins';
    return 'a tie';
  }
  // The battle page's markers: each side's shots in its colour, deaths, the end.
  function drawTimeline() {
    const w = timeline.width, h = timeline.height, n = Math.max(trace.steps.length - 1, 1);
    tctx.fillStyle = '#111'; tctx.fillRect(0, 0, w, h);
    const xOf = (step) => Math.round((step + 1) / n * (w - 1));
    for (const e of trace.events) {
      const x = xOf(e[0]);
      if (e[1] === 1) {
        tctx.fillStyle = e[2] === 1 ? '#ff4040' : '#4060ff';
        tctx.fillRect(x, e[2] === 1 ? 4 : h / 2, 1, h / 2 - 4);
      } else if (e[1] === 2 || e[1] === 3) {
        tctx.fillStyle = '#ffffff'; tctx.fillRect(x - 1, 0, 3, h);
      } else if (e[1] === 4) {
        tctx.fillStyle = '#ffcc00'; tctx.fillRect(x, 0, 2, h);
      }
    }
    tctx.fillStyle = '#00ff00';
    tctx.fillRect(Math.round(trace.end.step / n * (w - 1)) - 2, 0, 2, h);
    tctx.fillStyle = 'rgba(255,255,255,0.8)';
    tctx.fillRect(Math.round(frame / n * (w - 1)), 0, 1, h);
  }
  function tick(now) {
    if (!playing) return;
    carry += (now - last) * Number(speed.value);
    last = now;
    while (carry >= stepMs && frame < trace.steps.length - 1) { carry -= stepMs; ++frame; }
    if (frame >= trace.steps.length - 1) { playing = false; playButton.textContent = 'Play'; }
    draw();
    if (playing) requestAnimationFrame(tick);
  }
  function setPlaying(on) {
    playing = on && trace !== null;
    playButton.textContent = playing ? 'Pause' : 'Play';
    if (playing) {
      if (frame >= trace.steps.length - 1) frame = 0;
      last = performance.now(); carry = 0; requestAnimationFrame(tick);
    }
    api.playing = playing;
  }
  function seekTo(k) {
    frame = Math.max(0, Math.min(trace.steps.length - 1, k | 0));
    draw();
  }
  playButton.addEventListener('click', () => setPlaying(!playing));
  seek.addEventListener('input', () => seekTo(Number(seek.value)));
  timeline.addEventListener('click', (ev) => {
    const r = timeline.getBoundingClientRect();
    seekTo(Math.round((ev.clientX - r.left) / r.width * (trace.steps.length - 1)));
  });
  api.seek = seekTo; api.play = () => setPlaying(true); api.pause = () => setPlaying(false);

  function load(attempt) {
    fetch(view.dataset.trace).then((r) => {
      if (r.status === 503 && attempt < 5) {
        const wait = Number(r.headers.get('Retry-After') || '2');
        state.textContent = 'The server is busy; trying again in ' + wait + ' s';
        setTimeout(() => load(attempt + 1), wait * 1000);
        return null;
      }
      if (!r.ok) { state.textContent = 'This battle cannot be shown (' + r.status + ')'; return null; }
      return r.json();
    }).then((t) => {
      if (!t) return;
      trace = t; map = t.tiles.slice(); mapFrame = 0;
      seek.max = String(t.steps.length - 1);
      api.frames = t.steps.length; api.ready = true;
      timeline.width = timeline.clientWidth || 768;
      draw();
      setPlaying(true);
    }).catch(() => { state.textContent = 'This battle cannot be shown'; });
  }
  state.textContent = 'Loading the battle\u2026';
  load(0);
})();
)JS";

// The length is passed explicitly because PNG data contains zero bytes; building the string from
// the pointer alone would stop at the first of them. The cast only changes how the bytes are
// viewed, and the string then holds its own copy.
std::string bytesOf(const unsigned char* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Returns a list of asset pointers that ends with null. The function-local statics are built on
// the first call, which C++ makes safe when several threads arrive together, and are constant
// afterwards, so readers need no lock. The pointers handed out stay valid until the program's
// static objects are destroyed.
const WebAsset* const* assets() {
    // The initialisers follow the field order of WebAsset: path, content type, body. The body is
    // copied from the literal up to its terminating zero, which suits text but not the pictures
    // below.
    static const WebAsset css{"/static/site.css", "text/css; charset=utf-8", styleSheet};
    static const WebAsset js{"/static/site.js", "text/javascript; charset=utf-8", script};
    // For each medal the number in the path, the array and the size constant must agree; pairing
    // an array with another's size would cut the picture short or read past its end.
    static const WebAsset medal1{"/static/rank1.png", "image/png", bytesOf(webMedal1, webMedal1Size)};
    static const WebAsset medal2{"/static/rank2.png", "image/png", bytesOf(webMedal2, webMedal2Size)};
    static const WebAsset medal3{"/static/rank3.png", "image/png", bytesOf(webMedal3, webMedal3Size)};
    // The list holds addresses, so no body is copied a second time. A new asset must be added
    // before the closing null, since the search stops there and takes no count.
    static const WebAsset* const all[] = {&css, &js, &medal1, &medal2, &medal3, nullptr};
    return all;
}

}  // namespace

// A plain walk over the list, which is short enough to need no index. The returned pointer refers
// to a shared static asset, so the caller must not delete it.
const WebAsset* findWebAsset(const std::string& path) {
    for (const WebAsset* const* a = assets(); *a != nullptr; ++a) {
        // The whole path must match, case included: "/static/site.css" is found, while
        // "/static/Site.css" or the same path with a query string attached is not. The request's
        // path is compared and never used to open a file.
        if (path == (*a)->path) return *a;
    }
    // Null is the normal outcome for an unknown path, so callers must test for it before using the
    // asset.
    return nullptr;
}
