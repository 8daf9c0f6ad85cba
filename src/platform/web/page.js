// The page side of the web player: the canvas, the retrace schedule, the
// keyboard queue and the text screen. Emscripten puts this before its own
// code; the player's services in web_platform.cpp call retrace_page.
var retrace_page = (function () {
  'use strict';

  const kRetraceMs = 1000 / 70.086;
  const kMaxBehindMs = 250;   // further behind than this (a hidden tab): start afresh
  const kKeyQueue = 15;       // as the PC BIOS buffer
  const kColumns = 80, kRows = 25;

  // Keys that put nothing in the BIOS buffer when pressed alone.
  const kNoKeystroke = new Set([
    'Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'Fn', 'FnLock',
    'CapsLock', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock', 'ContextMenu', 'Pause',
    'PrintScreen',
  ]);

  // Code page 437: what bytes 0..31 and 127..255 show on the text screen.
  const kLow = ' \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C' +
      '\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC';
  const kHigh = '\u2302' +
      '\u00C7\u00FC\u00E9\u00E2\u00E4\u00E0\u00E5\u00E7\u00EA\u00EB\u00E8\u00EF\u00EE\u00EC\u00C4\u00C5' +
      '\u00C9\u00E6\u00C6\u00F4\u00F6\u00F2\u00FB\u00F9\u00FF\u00D6\u00DC\u00A2\u00A3\u00A5\u20A7\u0192' +
      '\u00E1\u00ED\u00F3\u00FA\u00F1\u00D1\u00AA\u00BA\u00BF\u2310\u00AC\u00BD\u00BC\u00A1\u00AB\u00BB' +
      '\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255D\u255C\u255B\u2510' +
      '\u2514\u2534\u252C\u251C\u2500\u253C\u255E\u255F\u255A\u2554\u2569\u2566\u2560\u2550\u256C\u2567' +
      '\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256B\u256A\u2518\u250C\u2588\u2584\u258C\u2590\u2580' +
      '\u03B1\u00DF\u0393\u03C0\u03A3\u03C3\u00B5\u03C4\u03A6\u0398\u03A9\u03B4\u221E\u03C6\u03B5\u2229' +
      '\u2261\u00B1\u2265\u2264\u2320\u2321\u00F7\u2248\u00B0\u2219\u00B7\u221A\u207F\u00B2\u25A0\u00A0';

  let frameTime = performance.now();
  let scheduleStart = frameTime;  // retrace n of the schedule is due at start + n * period
  let scheduled = 0;
  let retraces = 0;
  let keys = 0;
  let image = null;

  const canvas = () => document.getElementById('retrace-canvas');
  const console_ = () => document.getElementById('retrace-console');

  function onKeyDown(event) {
    if (kNoKeystroke.has(event.key)) return;
    if (keys < kKeyQueue) ++keys;
    // Keep the intro's keys from scrolling the page or finding text, but
    // leave the browser its shortcuts and function keys.
    if (!event.ctrlKey && !event.altKey && !event.metaKey && !/^F\d+$/.test(event.key)) {
      event.preventDefault();
    }
  }
  window.addEventListener('keydown', onKeyDown);

  // Fullscreen by double click: every keystroke belongs to the intro.
  window.addEventListener('dblclick', function () {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(function () {});
    }
  });

  // For tests and the curious: retraces so far, read-only.
  Object.defineProperty(window, 'retraceCount', { get: function () { return retraces; } });

  let cells = [], row = 0, column = 0;

  function showText() {
    console_().textContent = cells.map(function (line) { return line.join(''); }).join('\n');
  }

  function newLine() {
    if (++row === kRows) {
      cells.shift();
      cells.push(new Array(kColumns).fill(' '));
      row = kRows - 1;
    }
  }

  function put(character) {
    cells[row][column] = character;
    if (++column === kColumns) {
      column = 0;
      newLine();
    }
  }

  function textMode() {
    const c = canvas();
    if (c) c.remove();
    cells = [];
    for (let r = 0; r < kRows; ++r) cells.push(new Array(kColumns).fill(' '));
    row = 0;
    column = 0;
    const screen = console_();
    screen.hidden = false;
    showText();
  }

  return {
    loadBlock: function (at, size) {
      const room = document.getElementById('retrace-block').textContent;
      const marker = 16;  // the room's label, then the block as base64
      let bytes = null;
      try {
        bytes = Uint8Array.from(atob(room.slice(marker)), function (ch) { return ch.charCodeAt(0); });
      } catch (e) {
        bytes = null;
      }
      if (bytes === null || bytes.length !== size) {
        textMode();
        const note = 'This page holds no intro.';
        for (const ch of note) put(ch);
        showText();
        return 0;
      }
      HEAPU8.set(bytes, at);
      return 1;
    },

    graphicsMode: function () {
      const c = canvas();
      c.getContext('2d').fillRect(0, 0, c.width, c.height);
    },

    // Takes the next retrace of the schedule if it is due by this frame.
    retraceDue: function () {
      let due = scheduleStart + scheduled * kRetraceMs;
      if (frameTime - due > kMaxBehindMs) {
        scheduleStart = frameTime;
        scheduled = 0;
        due = frameTime;
      }
      if (due > frameTime) return 0;
      ++scheduled;
      ++retraces;
      return 1;
    },

    nextFrame: function () {
      return new Promise(function (resolve) {
        requestAnimationFrame(function (time) {
          frameTime = time;
          resolve();
        });
      });
    },

    draw: function (rgba, firstRow, rows) {
      const c = canvas();
      if (!c) return;
      if (image === null || image.data.buffer !== HEAPU8.buffer || image.data.byteOffset !== rgba) {
        image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, c.width * c.height * 4),
                              c.width, c.height);
      }
      c.getContext('2d').putImageData(image, 0, 0, 0, firstRow, c.width, rows);
    },

    keyWaiting: function () { return keys > 0 ? 1 : 0; },
    readKey: function () { if (keys > 0) --keys; },

    textMode: textMode,

    // As DOS writes a string: bell, backspace, tab, line feed and carriage
    // return act; every other byte shows as its code page 437 character.
    print: function (text, length) {
      for (let i = 0; i < length; ++i) {
        const b = HEAPU8[text + i];
        if (b === 7) continue;
        if (b === 8) { if (column > 0) --column; continue; }
        if (b === 9) { do put(' '); while (column % 8 !== 0); continue; }
        if (b === 10) { newLine(); continue; }
        if (b === 13) { column = 0; continue; }
        put(b < 32 ? kLow[b] : b < 127 ? String.fromCharCode(b) : kHigh[b - 127]);
      }
      showText();
    },

    exit: function () {
      window.removeEventListener('keydown', onKeyDown);
    },
  };
})();
