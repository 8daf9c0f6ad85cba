// The page side of the web player: the canvas, the animation frames, the
// key presses and the text screen. Emscripten puts this before its own
// code; the player's services in web_platform.cpp call retrace_page.
var retrace_page = (function () {
  'use strict';

  const kColumns = 80, kRows = 25;

  // Keys that put nothing in the BIOS buffer when pressed alone.
  const kNoKeystroke = new Set([
    'Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'Fn', 'FnLock',
    'CapsLock', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock', 'ContextMenu', 'Pause',
    'PrintScreen',
  ]);

  let frameTime = performance.now();  // of the animation frame being drawn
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
    // The room: its label, then base64 of the block and the title after it
    // (UTF-8, ended by a zero byte), which names the page.
    loadBlock: function (at, size, titleSize) {
      const room = document.getElementById('retrace-block').textContent;
      const marker = 16;
      let bytes = null;
      try {
        bytes = Uint8Array.from(atob(room.slice(marker)), function (ch) { return ch.charCodeAt(0); });
      } catch (e) {
        bytes = null;
      }
      if (bytes === null || bytes.length !== size + titleSize) {
        textMode();
        const note = 'This page holds no intro.';
        for (const ch of note) put(ch);
        showText();
        return 0;
      }
      const title = bytes.subarray(size);
      const end = title.indexOf(0);
      if (end > 0) {
        try {
          document.title = new TextDecoder('utf-8', { fatal: true }).decode(title.subarray(0, end));
        } catch (e) { /* not UTF-8: the page keeps its own title */ }
      }
      HEAPU8.set(bytes.subarray(0, size), at);
      return 1;
    },

    graphicsMode: function () {
      const c = canvas();
      c.getContext('2d').fillRect(0, 0, c.width, c.height);
    },

    frameTime: function () { return frameTime; },
    countRetrace: function () { ++retraces; },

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
    // return act; every other character (code page 437, converted by the
    // player) is shown.
    print: function (text, length) {
      for (let i = 0; i < length; ++i) {
        const c = HEAPU16[(text >> 1) + i];
        if (c === 7) continue;
        if (c === 8) { if (column > 0) --column; continue; }
        if (c === 9) { do put(' '); while (column % 8 !== 0); continue; }
        if (c === 10) { newLine(); continue; }
        if (c === 13) { column = 0; continue; }
        put(String.fromCharCode(c));
      }
      showText();
    },

    exit: function () {
      window.removeEventListener('keydown', onKeyDown);
    },
  };
})();
