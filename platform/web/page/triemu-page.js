// The page: files in, the picture on a canvas at a whole multiple of its size, sound through
// an audio worklet that sets the pace, the keyboard and gamepads, pause, step, rewind, states
// and battery RAM kept in the browser (IndexedDB). Each frame is one call of the module
// (platform/web/web_main.cpp).
//
// Test and benchmark runs: ?rom=URL&frames=N runs N frames at once, with no sound and no
// storage, and puts the picture's and the RAM's hashes, the picture as a PNG data URL and
// the frames a second in #triemu-result; &input=URL plays an input script's pad bits
// ("frame padbits" lines, as --input takes them); &warmup=W runs W frames more before the
// N that are timed.
'use strict';

(async () => {
  const FPS = 44100 / 736;           // as the desktop paces: 736 stereo pairs a frame
  const REWIND_INTERVAL = 4;         // frames between rewind snapshots
  const AUDIO_AHEAD = 3 * 736;       // pairs kept queued in the worklet
  const params = new URLSearchParams(location.search);
  const testFrames = params.has('frames') ? Math.max(0, parseInt(params.get('frames'), 10) || 0) : -1;
  const testing = testFrames >= 0;

  const $ = id => document.getElementById(id);
  const canvas = $('canvas'), ctx2d = canvas.getContext('2d');
  const notice = (text, error) => {
    const n = $('notice');
    n.textContent = text;
    n.className = error ? 'error' : '';
  };

  let M;
  try {
    M = await createTriemu({
      print: t => console.log(t),
      printErr: t => console.warn(t),
    });
  } catch (e) {
    // the module uses WebAssembly's tail calls and 128-bit vectors
    notice('This browser cannot run the emulator: it needs WebAssembly tail calls and SIMD ' +
           '(Chrome 112, Firefox 121, Safari 18.2 or later)', true);
    $('triemu-result').textContent = JSON.stringify({opened: false, error: String(e)});
    return;
  }
  const cstr = s => {
    const n = M.lengthBytesUTF8(s) + 1, p = M._malloc(n);
    M.stringToUTF8(s, p, n);
    return p;
  };
  M.FS.mkdir('/games');

  // ---- storage: battery RAM and states per game -------------------------------------------
  const db = testing ? null : await new Promise(resolve => {
    try {
      const r = indexedDB.open('triemu', 1);
      r.onupgradeneeded = () => r.result.createObjectStore('files');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => resolve(null);
    } catch (e) { resolve(null); }
  });
  const dbOp = (mode, f) => new Promise(resolve => {
    if (!db) return resolve(undefined);
    const t = db.transaction('files', mode), req = f(t.objectStore('files'));
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => resolve(undefined);
  });
  const dbGet = key => dbOp('readonly', s => s.get(key));
  const dbPut = (key, value) => dbOp('readwrite', s => s.put(value, key));

  // ---- the game ---------------------------------------------------------------------------
  let game = null;          // {name, base, key}
  let frame = 0;            // emulated frames since the open
  let shown = -1;           // the module's picture count last drawn
  let batterySaved = null;  // the battery bytes last stored
  let shots = 0;

  function hash32(bytes) {  // a short name for the image's bytes, so games of one name differ
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193);
    return (h >>> 0).toString(16).padStart(8, '0');
  }

  function battery() {
    const n = M._web_battery_size();
    return n ? M.HEAPU8.slice(M._web_battery(), M._web_battery() + n) : null;
  }

  async function keepBattery() {
    if (!game || !db) return;
    const b = battery();
    if (!b || (batterySaved && b.length === batterySaved.length && b.every((v, i) => v === batterySaved[i]))) return;
    batterySaved = b;
    await dbPut(game.key + ':sav', b);
  }

  async function openBytes(name, bytes) {
    await keepBattery();
    name = name.replace(/[\/\\]/g, '_') || 'game';
    const base = name.replace(/\.[^.]*$/, '');
    for (const f of M.FS.readdir('/games')) if (f !== '.' && f !== '..') M.FS.unlink('/games/' + f);
    M.FS.writeFile('/games/' + name, bytes);
    const key = name + '#' + hash32(bytes);
    const sav = await dbGet(key + ':sav');
    if (sav) M.FS.writeFile('/games/' + base + '.sav', sav);
    const p = cstr('/games/' + name);
    const type = M._web_open(p);
    M._free(p);
    if (type < 0) {
      game = null;
      notice(`Cannot open ${name}: not a valid image`, true);
      return false;
    }
    game = {name, base, key};
    frame = 0;
    shown = -1;
    batterySaved = battery();
    paused = false;
    notice(name);
    document.title = name + ' - triemu';
    return true;
  }

  // ---- input ------------------------------------------------------------------------------
  const PAD_KEYS = {
    ArrowUp: 0x10, Numpad8: 0x10, ArrowDown: 0x20, Numpad2: 0x20,
    ArrowLeft: 0x40, Numpad4: 0x40, ArrowRight: 0x80, Numpad6: 0x80,
    KeyV: 0x01, KeyC: 0x02, KeyZ: 0x04, KeyX: 0x08,
  };
  const held = new Set();
  let paused = false, steps = 0;

  function gamepadBits() {
    let bits = 0;
    for (const g of navigator.getGamepads ? navigator.getGamepads() : []) {
      if (!g || g.mapping !== 'standard') continue;
      const b = i => g.buttons[i] && g.buttons[i].pressed;
      if (b(12) || g.axes[1] < -0.5) bits |= 0x10;
      if (b(13) || g.axes[1] > 0.5) bits |= 0x20;
      if (b(14) || g.axes[0] < -0.5) bits |= 0x40;
      if (b(15) || g.axes[0] > 0.5) bits |= 0x80;
      if (b(1)) bits |= 0x01;  // east: I / A
      if (b(0)) bits |= 0x02;  // south: II / B
      if (b(8)) bits |= 0x04;
      if (b(9)) bits |= 0x08;
    }
    return bits;
  }

  function padBits() {
    let bits = 0;
    for (const k of held) bits |= PAD_KEYS[k] || 0;
    return bits | gamepadBits();
  }

  const COMMANDS = {
    KeyS: () => saveState(), KeyL: () => loadState(), KeyR: () => reset(),
    Space: () => { paused = !paused; notice(paused ? 'Paused' : game ? game.name : ''); },
    KeyN: () => { if (paused) steps++; },
    F9: () => screenshot(), Enter: () => fullScreen(),
    F1: () => $('keys').classList.toggle('shown'),
  };
  const TAKEN = new Set([...Object.keys(PAD_KEYS), ...Object.keys(COMMANDS), 'Backspace', 'ShiftLeft', 'ShiftRight']);

  window.addEventListener('keydown', e => {
    startAudio();
    if (!TAKEN.has(e.code) || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    if (!e.repeat && COMMANDS[e.code]) COMMANDS[e.code]();
    held.add(e.code);
  });
  window.addEventListener('keyup', e => held.delete(e.code));
  window.addEventListener('blur', () => held.clear());  // no key sticks when the page loses focus

  // ---- commands ---------------------------------------------------------------------------
  async function saveState() {
    if (!game) return;
    const n = M._web_state_size();
    if (!n) return notice('This file has no state', true);
    const p = M._malloc(n);
    const ok = M._web_state_save(p, n) === 0;
    const bytes = M.HEAPU8.slice(p, p + n);
    M._free(p);
    if (!ok) return notice('State not saved', true);
    await dbPut(game.key + ':sta', bytes);
    notice('State saved');
  }

  async function loadState() {
    if (!game) return;
    const bytes = await dbGet(game.key + ':sta');
    if (!bytes) return notice('No state saved for this game', true);
    const p = M._malloc(bytes.length);
    M.HEAPU8.set(bytes, p);
    const ok = M._web_state_load(p, bytes.length) === 0;
    M._free(p);
    notice(ok ? 'State loaded' : 'State not loaded: not a state of this game', !ok);
    if (ok && paused) steps++;  // its picture shows
  }

  function reset() {
    if (!game) return;
    M._web_reset();
    notice('Reset');
    if (paused) steps++;
  }

  function pictureCanvas() {
    const w = M._web_width(), h = M._web_height();
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    if (w && h) {
      const img = new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, M._web_picture_rgba(), w * h * 4).slice(), w, h);
      c.getContext('2d').putImageData(img, 0, 0);
    }
    return c;
  }

  function screenshot() {
    if (!game || !M._web_width()) return;
    pictureCanvas().toBlob(blob => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = `${game.base}-${++shots}.png`;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
      notice('Screenshot ' + a.download);
    }, 'image/png');
  }

  function fullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else $('screen').requestFullscreen().catch(() => {});
  }

  // ---- picture ----------------------------------------------------------------------------
  function draw() {
    const w = M._web_width(), h = M._web_height();
    if (!w || !h || M._web_presented() === shown) return;
    shown = M._web_presented();
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      fit();
    }
    ctx2d.putImageData(new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, M._web_picture_rgba(), w * h * 4), w, h), 0, 0);
  }

  // The largest whole multiple of the picture that fits; no smoothing.
  function fit() {
    const box = $('screen').getBoundingClientRect();
    const s = Math.max(1, Math.floor(Math.min(box.width / canvas.width, box.height / canvas.height)));
    canvas.style.width = canvas.width * s + 'px';
    canvas.style.height = canvas.height * s + 'px';
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);

  // ---- sound ------------------------------------------------------------------------------
  let audio = null;  // {ctx, node, sent, played}
  async function startAudio() {
    if (audio || testing || !window.AudioContext) return;
    audio = {ctx: null, node: null, sent: 0, played: 0};
    try {
      const ctx = new AudioContext({sampleRate: 44100});
      await ctx.audioWorklet.addModule('triemu-audio.js');
      const node = new AudioWorkletNode(ctx, 'triemu-sink', {outputChannelCount: [2]});
      node.port.onmessage = e => { audio.played = e.data; };
      node.connect(ctx.destination);
      await ctx.resume();
      Object.assign(audio, {ctx, node});
    } catch (e) {
      console.warn('no sound:', e);
    }
  }
  function queued() { return audio && audio.node ? audio.sent - audio.played : 0; }
  function sendSound() {
    const n = M._web_sample_pairs();
    if (!audio || !audio.node || !n) return;
    const s = new Int16Array(M.HEAPU8.buffer, M._web_samples(), n * 2).slice();
    audio.node.port.postMessage(s, [s.buffer]);
    audio.sent += n;
  }

  // ---- frames -----------------------------------------------------------------------------
  function runFrame(sound) {
    M._web_frame(padBits(), 1);
    frame++;
    if (frame % REWIND_INTERVAL === 0) M._web_rewind_push();
    if (sound) sendSound();
    if (frame % 60 === 0) keepBattery();
  }

  let rewindTicks = 0;
  function rewindFrame() {
    // a snapshot every four frames: one step back each four frame times, as fast as forwards
    if (rewindTicks++ % REWIND_INTERVAL) return;
    if (M._web_rewind_step() === 0) M._web_frame(padBits(), 1);
  }

  let last = performance.now(), debt = 0;
  function tick(now) {
    requestAnimationFrame(tick);
    if (!game) return;
    const rewinding = held.has('Backspace');
    const fast = held.has('ShiftLeft') || held.has('ShiftRight');
    if (paused) {
      while (steps > 0) { steps--; runFrame(false); }
    } else if (rewinding) {
      debt += (now - last) * FPS / 1000;
      for (let i = 0; i < 4 && debt >= 1; i++, debt--) rewindFrame();
    } else if (audio && audio.node) {
      // the sound sets the pace: frames are run while the worklet holds too little
      for (let i = 0; i < 8 && queued() < AUDIO_AHEAD; i++) {
        runFrame(true);
        if (fast) runFrame(false);
      }
      debt = 0;
    } else {
      debt += (now - last) * FPS / 1000;
      if (debt > 8) debt = 1;  // the tab was hidden: no race to catch up
      for (; debt >= 1; debt--) {
        runFrame(false);
        if (fast) runFrame(false);
      }
    }
    if (!rewinding) rewindTicks = 0;
    last = now;
    draw();
  }

  // ---- the page's controls ----------------------------------------------------------------
  $('file').addEventListener('change', async e => {
    const f = e.target.files[0];
    if (f) await openBytes(f.name, new Uint8Array(await f.arrayBuffer()));
    e.target.value = '';
  });
  const screen = $('screen');
  screen.addEventListener('dragover', e => { e.preventDefault(); screen.classList.add('drop'); });
  screen.addEventListener('dragleave', () => screen.classList.remove('drop'));
  screen.addEventListener('drop', async e => {
    e.preventDefault();
    screen.classList.remove('drop');
    const f = e.dataTransfer.files[0];
    startAudio();
    if (f) await openBytes(f.name, new Uint8Array(await f.arrayBuffer()));
  });
  document.addEventListener('click', startAudio);
  $('pause').onclick = COMMANDS.Space;
  $('step').onclick = COMMANDS.KeyN;
  $('save').onclick = COMMANDS.KeyS;
  $('load').onclick = COMMANDS.KeyL;
  $('reset').onclick = COMMANDS.KeyR;
  $('shot').onclick = COMMANDS.F9;
  $('full').onclick = COMMANDS.Enter;
  $('help').onclick = COMMANDS.F1;
  for (const b of document.querySelectorAll('#bar button')) b.addEventListener('mouseup', () => b.blur());
  window.addEventListener('pagehide', keepBattery);
  document.addEventListener('visibilitychange', () => { if (document.hidden) keepBattery(); });

  // ---- a game given by the page's address --------------------------------------------------
  async function fetchBytes(url) {
    const r = await fetch(url);
    if (!r.ok) throw new Error(`${url}: ${r.status} ${r.statusText}`);
    return new Uint8Array(await r.arrayBuffer());
  }

  const rom = params.get('rom');
  if (rom) {
    let opened = false;
    try {
      opened = await openBytes(decodeURIComponent(rom.split('/').pop()), await fetchBytes(rom));
    } catch (e) {
      notice(String(e), true);
    }
    if (testing) {
      const result = {opened};
      if (opened) {
        // pad bits from an input script: the bits of the last line at or before each frame
        const lines = [];
        if (params.get('input')) {
          const text = new TextDecoder().decode(await fetchBytes(params.get('input')));
          for (const l of text.split('\n')) {
            const t = l.replace(/#.*/, '').trim().split(/\s+/);
            if (t.length >= 2 && /^\d+$/.test(t[0])) lines.push([parseInt(t[0], 10), parseInt(t[1])]);
          }
        }
        // warm-up frames first (not timed; the hashes are those after all frames), so that
        // the timed ones run the module as the browser's optimising compiler leaves it
        const warmup = Math.max(0, parseInt(params.get('warmup'), 10) || 0);
        let pad = 0, next = 0, t0 = performance.now();
        for (let f = 1; f <= warmup + testFrames; f++) {
          if (f === warmup + 1) t0 = performance.now();
          while (next < lines.length && lines[next][0] <= f) pad = lines[next++][1];
          M._web_frame(pad, 1);
        }
        const seconds = (performance.now() - t0) / 1000;
        Object.assign(result, {
          frames: warmup + testFrames,
          fps: seconds > 0 ? Math.round(testFrames / seconds) : 0,
          width: M._web_width(), height: M._web_height(),
          frame_hash: M.UTF8ToString(M._web_frame_hash()),
          ram_hash: M.UTF8ToString(M._web_ram_hash()),
          png: params.has('png') ? pictureCanvas().toDataURL('image/png') : undefined,
        });
        draw();
      }
      $('triemu-result').textContent = JSON.stringify(result);
      return;
    }
  }
  // for tests that drive the page: the frames run and the work RAM
  window.triemuPage = {
    frame: () => frame,
    ram: () => Array.from(M.HEAPU8.subarray(M._web_ram(), M._web_ram() + M._web_ram_size())),
  };
  requestAnimationFrame(tick);
})();
