// Plays an exported web page in the system's Chromium as a phone would, held
// upright (360 x 640) and turned (640 x 360): taps and a gamepad's buttons as
// keystrokes, against the headless frames and the trace's length with those
// keys; the fullscreen control, the wake lock, the picture's size and the
// text screen's width. A desktop window sees none of it.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

import { check, finish, opt, sleep } from './harness.mjs';


// A block with an opening of about ten seconds, to tap in, and its page.
const block = join(opt.work, 'intro.block');
const page_file = join(opt.work, 'intro.html');
execFileSync(opt.fixture, ['block', block, '150']);
execFileSync(opt.retrace, ['export', '--web', block, '-o', page_file]);
const url = pathToFileURL(page_file).href;

// The retraces the intro plays with keystrokes queued as retraces K return.
function trace_length(keys) {
  const out = execFileSync(opt.retrace, ['trace', block, ...keys.flatMap((k) => ['--key-at', String(k)])],
    { encoding: 'utf8', maxBuffer: 1 << 28 });
  return out.split('\n').filter((line) => line.startsWith('frame ')).length;
}
// The scroller's first frame when a key ends the opening at K: a second key
// there ends the intro at once.
const scroller_start = (k) => trace_length([k, k]);

// Before the page's own script: the retrace count as each pointer goes down,
// a gamepad whose buttons the test sets, a logging wake lock, and a tab the
// test can hide.
function stubs() {
  window.downs = [];
  window.addEventListener('pointerdown', () => window.downs.push(window.retraceCount), true);
  window.pad = { index: 0, id: 'test pad', connected: true, buttons: [0, 1, 2, 3].map(() => ({ pressed: false, value: 0 })) };
  Object.defineProperty(Navigator.prototype, 'getGamepads', { configurable: true, value: () => [window.pad, null] });
  window.wakes = [];
  const lock = { release: () => { window.wakes.push('release'); return Promise.resolve(); } };
  Object.defineProperty(Navigator.prototype, 'wakeLock', {
    configurable: true,
    get: () => ({ request: (type) => { window.wakes.push(type); return Promise.resolve(lock); } }),
  });
  window.setHidden = (hidden) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, value: hidden ? 'hidden' : 'visible' });
    document.dispatchEvent(new Event('visibilitychange'));
  };
}

// Where things are and whether they are seen.
const look = (page) => page.evaluate(() => {
  const box = (e) => { const b = e.getBoundingClientRect(); return [b.x, b.y, b.width, b.height].map(Math.round); };
  const full = document.getElementById('retrace-full');
  const canvas = document.getElementById('retrace-canvas');
  return {
    picture: canvas ? box(canvas) : null,
    control: box(full),
    controlShown: getComputedStyle(full).display !== 'none' && getComputedStyle(full).pointerEvents !== 'none',
    retraces: window.retraceCount,
    fullscreen: document.fullscreenElement !== null,
  };
});
const overlaps = (a, b) => a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];

// The canvas in an animation frame callback, after the player's own: the
// retraces so far and the 320 x 200 pixels as RGB (none once it has ended).
const sample = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
  const canvas = document.getElementById('retrace-canvas');
  if (!canvas) {
    resolve({ retraces: window.retraceCount, rgb: '' });
    return;
  }
  const rgba = canvas.getContext('2d').getImageData(0, 0, 320, 200).data;
  let text = '';
  for (let i = 0; i < rgba.length; i += 4) text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
  resolve({ retraces: window.retraceCount, rgb: btoa(text) });
})));

// Samples a few times over SPAN ms, then compares each with the headless
// frame after it, played with the same keys.
async function frames_match(page, keys, span, what) {
  const samples = [];
  for (let i = 0; i < 5; ++i) {
    samples.push(await sample(page));
    await sleep(span / 5);
  }
  if (samples.some((s) => !s.rgb)) {
    check(false, `${what}: the intro has ended before retrace ${samples[samples.length - 1].retraces}`);
    return -1;
  }
  const file = join(opt.work, 'frames.rgb');
  execFileSync(opt.fixture, ['frames', block, file, ...keys.flatMap((k) => ['--key-at', String(k)]),
    ...samples.map((s) => String(s.retraces + 1))]);
  const frames = readFileSync(file);
  const wrong = samples.filter((s, i) => !Buffer.from(s.rgb, 'base64').equals(frames.subarray(i * 192000, (i + 1) * 192000)));
  check(wrong.length === 0, `${what}: the canvas at retraces ${samples.map((s) => s.retraces)} is the headless frames with keys at ${keys}${wrong.length ? ` (not at ${wrong.map((s) => s.retraces)})` : ''}`);
  return samples[samples.length - 1].retraces;
}

const ended = (page) => page.waitForFunction(() => !document.getElementById('retrace-console').hidden, null, { timeout: 8000 })
  .then(() => page.evaluate(() => window.retraceCount), () => -1);
const downs = (page) => page.evaluate(() => window.downs);

const browser = await chromium.launch({ executablePath: opt.chromium, args: ['--no-sandbox'] });
try {
  const errors = [];
  async function open(viewport, { touch = true, more = null } = {}) {
    const context = await browser.newContext({ viewport, hasTouch: touch, isMobile: touch });
    await context.addInitScript(stubs);
    if (more) await context.addInitScript(more);
    const page = await context.newPage();
    page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(`console: ${m.text()}`); });
    await page.goto(url);
    await page.waitForFunction(() => window.retraceCount > 10);
    return page;
  }

  // Upright: the picture across the width, the control in the black above it.
  const phone = await open({ width: 360, height: 640 });
  let seen = await look(phone);
  check(JSON.stringify(seen.picture) === '[0,185,360,270]', `upright, the picture fills the width at 4:3 (${seen.picture})`);
  check(seen.controlShown && !overlaps(seen.control, seen.picture), `the fullscreen control is shown beside the picture (${seen.control})`);

  // One tap in the opening ends it, and only it.
  await phone.touchscreen.tap(180, 320);
  const [opening_tap] = await downs(phone);
  const last = await frames_match(phone, [opening_tap + 1], 3000, 'a tap in the opening');
  check(last > scroller_start(opening_tap + 1) && (await look(phone)).picture !== null, `one tap ends the opening only: the scroller plays on (retrace ${last})`);

  // The control fades, a tap beside the picture brings it back and is no
  // keystroke; the control is none either, and goes fullscreen.
  const faded = await phone.waitForFunction(() => getComputedStyle(document.getElementById('retrace-full')).pointerEvents === 'none', null, { timeout: 5000 })
    .then(() => true, () => false);
  check(faded, 'the control fades after a few seconds');
  await phone.touchscreen.tap(180, 600);
  await sleep(300);
  seen = await look(phone);
  check(seen.controlShown, 'a tap beside the picture brings the control back');
  await phone.touchscreen.tap(seen.control[0] + seen.control[2] / 2, seen.control[1] + seen.control[3] / 2);
  const full = await phone.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 2000 }).then(() => true, () => false);
  check(full, 'a tap on the control goes fullscreen');
  const before = seen.retraces;
  await sleep(500);
  seen = await look(phone);
  check(seen.picture !== null && seen.retraces > before + 20, 'neither tap beside the picture was a keystroke');
  check(JSON.stringify(seen.picture) === '[0,185,360,270]', `fullscreen, the picture still fills the width (${seen.picture})`);

  // The wake lock: asked for while playing, let go in a hidden tab and asked
  // for again when it is back.
  await phone.evaluate(() => window.setHidden(true));
  await phone.evaluate(() => window.setHidden(false));
  const wakes_playing = await phone.evaluate(() => window.wakes.join(' '));
  check(wakes_playing === 'screen release screen', `the screen wake lock while playing, hidden and back (${wakes_playing})`);

  // A tap in the scroller ends the intro where the trace with both keys does.
  await phone.touchscreen.tap(100, 250);
  const taps = await downs(phone);
  const scroller_tap = taps[taps.length - 1];
  const end = await ended(phone);
  const want = trace_length([opening_tap + 1, scroller_tap + 1]);
  check(end === want, `a tap in the scroller at retrace ${scroller_tap} ends the intro after retrace ${want} (${end})`);
  const wakes_ended = await phone.evaluate(() => window.wakes.join(' '));
  check(wakes_ended === 'screen release screen release', `and the wake lock is let go (${wakes_ended})`);

  // The text screen: 80 x 25, its 80 columns across the width; upright, a
  // line below it says to turn the phone.
  const text = () => phone.evaluate(() => {
    const box = (e) => { const b = e.getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; };
    const screen = document.getElementById('retrace-console');
    const range = document.createRange();
    range.selectNodeContents(screen);
    const hint = document.getElementById('retrace-turn');
    return {
      lines: screen.textContent.split('\n'), box: box(screen), text: box(range),
      hint: hint.checkVisibility() ? box(hint) : null, font: parseFloat(getComputedStyle(screen).fontSize),
    };
  });
  let ending = await text();
  const fills = (e, width) => Math.abs(e.box[2] - width) < 0.5 && e.text[2] <= e.box[2] + 0.5 && e.text[2] >= e.box[2] - 1 &&
    e.text[3] <= e.box[3] + 0.5;
  check(ending.lines.length === 25 && ending.lines.every((l) => l.length === 80) && ending.lines[0].startsWith('Bye <b>now</b>'),
    'the text screen is 80 x 25 with the message at the top left');
  check(fills(ending, 360), `upright, 80 columns fill the 360 pixels (${ending.text.map(Math.round)}, ${ending.font.toFixed(2)} px)`);
  check(ending.hint !== null && ending.hint[1] >= ending.box[1] + ending.box[3], `below it, the hint to turn the phone (${ending.hint && ending.hint.map(Math.round)})`);
  await phone.setViewportSize({ width: 640, height: 360 });
  await sleep(200);
  ending = await text();
  check(fills(ending, 480) && ending.hint === null, `turned, 80 columns fill the 4:3 screen's 480 pixels and no hint (${ending.text.map(Math.round)}, ${ending.font.toFixed(2)} px)`);

  // Two taps, both in the opening (two fingers at once) or the second in the
  // wipe: the second waits, and ends the scroller at its first frame. Two
  // taps are no double click.
  const two_taps = [
    ['two fingers at once', async (page) => {
      const points = [{ x: 120, y: 320, id: 1 }, { x: 240, y: 320, id: 2 }];
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    }],
    ['two taps 0.1 s apart', async (page) => {
      await page.touchscreen.tap(180, 320);
      await sleep(100);
      await page.touchscreen.tap(180, 320);
    }],
  ];
  for (const [what, tap] of two_taps) {
    const twice = await open({ width: 360, height: 640 });
    await tap(twice);
    const [first, second] = await downs(twice);
    const twice_end = await ended(twice);
    const twice_want = trace_length([first + 1, second + 1]);
    check(twice_end === twice_want && twice_want === scroller_start(first + 1),
      `${what} (at retraces ${first}, ${second}) end the intro as the scroller starts, after retrace ${twice_want} (${twice_end})`);
    check(!(await look(twice)).fullscreen, `${what} do not go fullscreen`);
  }

  // Turned: the picture fills the height at 4:3. A gamepad's button held is
  // one keystroke: it ends the opening, and a second press the scroller.
  const turned = await open({ width: 640, height: 360 });
  seen = await look(turned);
  check(JSON.stringify(seen.picture) === '[80,0,480,360]', `turned, the picture fills the height at 4:3 (${seen.picture})`);
  check(seen.controlShown && !overlaps(seen.control, seen.picture), `the control is beside the picture (${seen.control})`);
  const pressed = await turned.evaluate(() => { window.pad.buttons[0].pressed = true; return window.retraceCount; });
  const held = await frames_match(turned, [pressed + 1], 3000, 'a gamepad button held from the opening');
  await turned.evaluate(() => { window.pad.buttons[0].pressed = false; });
  await sleep(300);
  seen = await look(turned);
  check(held > scroller_start(pressed + 1) && seen.picture !== null && seen.retraces > held, 'holding it was one keystroke: the scroller plays on');
  const again = await turned.evaluate(() => { window.pad.buttons[3].pressed = true; return window.retraceCount; });
  const pad_end = await ended(turned);
  const pad_want = trace_length([pressed + 1, again + 1]);
  check(pad_end === pad_want, `another press at retrace ${again} ends the intro after retrace ${pad_want} (${pad_end})`);

  // Without the Fullscreen API (an iPhone) the page fills the viewport and
  // no control is offered.
  const iphone = await open({ width: 360, height: 640 }, {
    more: () => { delete Element.prototype.requestFullscreen; delete Element.prototype.webkitRequestFullscreen; },
  });
  seen = await look(iphone);
  check(!seen.controlShown && JSON.stringify(seen.picture) === '[0,185,360,270]', `without the Fullscreen API, no control and the picture fills the width (${seen.picture})`);

  // A desktop window: no control, and a mouse click is no keystroke: the
  // opening plays on as with no key.
  const desktop = await open({ width: 800, height: 600 }, { touch: false });
  check(!(await look(desktop)).controlShown, 'on the desktop no control shows');
  await desktop.mouse.click(400, 300);
  await frames_match(desktop, [], 1000, 'a mouse click');

  check(errors.length === 0, `no page errors${errors.length ? ': ' + errors.join('; ') : ''}`);
} finally {
  await browser.close();
}

finish();
