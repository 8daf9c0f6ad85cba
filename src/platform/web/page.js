// The page side of the web player: the canvas, the retrace schedule, the
// key presses and the text screen. Emscripten puts this before its own
// code; the player's services in web_platform.cpp call retrace_page.
var retrace_page = (function () {
  'use strict';

  const kRetraceMs = 1000 / 70.086;
  const kMaxBehindMs = 250;   // further behind than this (a hidden tab): start afresh
  const kColumns = 80, kRows = 25;

  // Keys that put nothing in the BIOS buffer when pressed alone.
  const kNoKeystroke = new Set([
    'Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'Fn', 'FnLock',
    'CapsLock', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock', 'ContextMenu', 'Pause',
    'PrintScreen',
  ]);

  // Code page 437: what bytes 0..31 and 127..255 show on the text screen, as
  // code points, so that the page stays ASCII whatever charset it is served as.
  const kLow = [
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
  ];
  const kHigh = [
    0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5,
    0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB,
    0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7,
    0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB,
    0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E,
    0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C,
    0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553,
    0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590,
    0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5,
    0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5,
    0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0,
    0x00A0,
  ];

  let frameTime = performance.now();
  let scheduleStart = frameTime;  // retrace n of the schedule is due at start + n * period
  let scheduled = 0;
  let retraces = 0;
  let image = null;

  const canvas = () => document.getElementById('retrace-canvas');
  const console_ = () => document.getElementById('retrace-console');

  // Each keystroke goes to the player's keyboard buffer (web_platform.cpp).
  // Those made before the player's code is ready are handed over then.
  let early = 0;
  let keystroke = function () { ++early; };
  Module['onRuntimeInitialized'] = function () {
    keystroke = function () { _retrace_keystroke(); };
    for (; early > 0; --early) keystroke();
  };

  function onKeyDown(event) {
    if (kNoKeystroke.has(event.key)) return;
    keystroke();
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
        put(String.fromCharCode(b < 32 ? kLow[b] : b < 127 ? b : kHigh[b - 127]));
      }
      showText();
    },

    exit: function () {
      window.removeEventListener('keydown', onKeyDown);
    },
  };
})();
