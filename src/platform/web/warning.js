// The page of an intro that may trigger seizures: its start screen shows
// the warning from the first paint, and the player's code does not run
// until a click, a tap or a key, none of which is a keystroke of the
// intro. Export puts this before the player's code. On the page with
// music, music.js takes the same gesture to start the sound (its own
// listeners come after these), so the one screen serves both.
var Module = {};
(function () {
  'use strict';

  const byId = (id) => document.getElementById(id);
  // As music.js: the browser's keys and lone modifiers start nothing.
  const kNoGesture = /^(Shift|Control|Alt|AltGraph|Meta|OS|Super|Hyper|Fn|FnLock|CapsLock|NumLock|ScrollLock|Symbol|SymbolLock|ContextMenu|Pause|PrintScreen|Escape|F\d+)$/;
  let started = false;
  let held = false;  // the runtime waits for us
  let startKey = null;

  Module['preRun'] = [function () {
    if (started) return;
    held = true;
    addRunDependency('retrace-warning');
  }];

  function begin(event) {
    started = true;
    byId('retrace-start').hidden = true;
    if (!byId('retrace-music')) event.stopImmediatePropagation();
    // After music.js has seen the gesture, so that it opens the sound in it.
    setTimeout(function () { if (held) removeRunDependency('retrace-warning'); }, 0);
  }

  window.addEventListener('keydown', function (event) {
    if (started) {
      if (event.code === startKey && event.repeat) event.stopImmediatePropagation();
      return;
    }
    // Nothing reaches the intro before it starts: a key now would be
    // waiting in its buffer when it does.
    if (event.ctrlKey || event.altKey || event.metaKey || kNoGesture.test(event.key)) {
      event.stopImmediatePropagation();
      return;
    }
    event.preventDefault();
    startKey = event.code;
    begin(event);
  }, true);
  window.addEventListener('keyup', function (event) {
    if (event.code === startKey) startKey = null;
  }, true);
  window.addEventListener('pointerdown', function (event) {
    if (!started) event.stopImmediatePropagation();
  }, true);
  window.addEventListener('click', function (event) {
    if (!started) begin(event);
  }, true);
})();
