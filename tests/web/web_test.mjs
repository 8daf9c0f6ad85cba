// Exports a block as a web page, serves it on localhost and plays it in the
// system's Chromium: the canvas against the headless frames, the retrace
// rate, the keys, and the ending screen.
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

import { check, finish, opt, sleep } from './harness.mjs';


// The block, its page, and the message it ends with.
const block = join(opt.work, 'intro.block');
const page_file = join(opt.work, 'intro.html');
const revealed = Number(execFileSync(opt.fixture, ['block', block], { encoding: 'utf8' }));
execFileSync(opt.retrace, ['export', '--web', block, '-o', page_file]);
console.log(`page: ${statSync(page_file).size} bytes`);
// The tab at column 34 runs to column 40; bytes 82h, B0h, E1h in code page 437.
const message = 'Bye <b>now</b><script>x()</script>' + ' '.repeat(6) + '\u00E9\u2591\u00DF!';

// The same block with its message written in UTF-8 in its manifest, built
// and exported with a title of its own.
const cafe = 'Caf\u00E9 d\u00E9j\u00E0 vu';
const cafe_title = 'D\u00E9j\u00E0 vu \u2014 a page';
const sources = join(opt.work, 'cafe');
execFileSync(opt.retrace, ['unpack', block, '-o', sources], { stdio: 'ignore' });
const manifest = join(sources, 'intro.toml');
writeFileSync(manifest, readFileSync(manifest, 'utf8').replace(/^message = .*$/m, `message = "${cafe}"`));
execFileSync(opt.retrace, ['build', manifest, '-o', join(opt.work, 'cafe.block')], { stdio: 'ignore' });
const cafe_page = join(opt.work, 'cafe.html');
execFileSync(opt.retrace, ['export', '--web', join(opt.work, 'cafe.block'), '--title', cafe_title, '-o', cafe_page]);

// One page, served as any static server might, even naming a charset other
// than the page's own.
const server = createServer((request, response) => {
  if (request.url !== '/intro.html') {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'Content-Type': 'text/html; charset=windows-1252' });
  response.end(readFileSync(page_file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/intro.html`;

const browser = await chromium.launch({ executablePath: opt.chromium, args: ['--no-sandbox'] });
try {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(`console: ${m.text()}`); });
  await page.goto(url);
  await page.waitForFunction(() => window.retraceCount > 0);
  check(await page.title() === 'Retrace', `a page exported without a title is "Retrace" (${await page.title()})`);

  // The screen at moments spread over the opening, the wipe, the reveal and
  // the scroller: retraces so far, and the canvas's 320 x 200 pixels as RGB.
  // Read in an animation frame callback, which runs after the player's own
  // for that frame: the count and the canvas agree, and the frame's
  // timestamp is the time the player's schedule ran against.
  const sample = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame((at) => {
    const canvas = document.getElementById('retrace-canvas');
    const rgba = canvas.getContext('2d').getImageData(0, 0, 320, 200).data;
    let text = '';
    for (let i = 0; i < rgba.length; i += 4) {
      text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    }
    resolve({ retraces: window.retraceCount, at, rgb: btoa(text) });
  })));
  const samples = [];
  await page.waitForFunction(() => window.retraceCount > 0);
  for (let i = 0; i < 10; ++i) {
    samples.push(await sample());
    await sleep(330);
  }

  // The canvas shows what the player wrote after the last retrace: the
  // headless screen as the next wait returns.
  const frames_file = join(opt.work, 'frames.rgb');
  execFileSync(opt.fixture, ['frames', block, frames_file, ...samples.map((s) => String(s.retraces + 1))]);
  const frames = readFileSync(frames_file);
  const scroll_row = readFileSync(block)[0x2F83];  // the block's scroll_row
  samples.forEach((s, i) => {
    const seen = Buffer.from(s.rgb, 'base64');
    const want = frames.subarray(i * 192000, (i + 1) * 192000);
    let outside = 0, inside = 0, first = '';
    for (let p = 0; p < 64000; ++p) {
      if (seen[3 * p] === want[3 * p] && seen[3 * p + 1] === want[3 * p + 1] && seen[3 * p + 2] === want[3 * p + 2]) continue;
      const y = Math.floor(p / 320);
      if (y >= scroll_row && y < scroll_row + 8) ++inside; else ++outside;
      if (!first) first = ` first at (${p % 320}, ${y})`;
    }
    check(outside === 0, `canvas at retrace ${s.retraces} is headless frame ${s.retraces + 1} outside the text band (${outside} pixels differ${first})`);
    check(inside === 0, `... and inside it (${inside} pixels differ)`);
  });
  const span = samples[samples.length - 1];
  check(span.retraces > revealed + 20, `the samples reach past the reveal (retrace ${revealed})`);

  // 70.086 retraces a second, measured over three seconds of the scroller
  // between two animation frames.
  const rate = await page.evaluate(() => new Promise((resolve) => {
    requestAnimationFrame((t0) => {
      const r0 = window.retraceCount;
      const next = (t) => {
        if (t - t0 < 3000) requestAnimationFrame(next);
        else resolve((window.retraceCount - r0) * 1000 / (t - t0));
      };
      requestAnimationFrame(next);
    });
  }));
  console.log(`retraces per second: ${rate.toFixed(2)}`);
  check(Math.abs(rate - 70.086) <= 1, `the retrace rate is 70 +- 1 per second (${rate.toFixed(2)})`);
  const whole = (span.retraces - samples[0].retraces) * 1000 / (span.at - samples[0].at);
  check(Math.abs(whole - 70.086) <= 1, `the rate over the sampled span is 70 +- 1 per second (${whole.toFixed(2)})`);

  // A long stall (as in a hidden tab) restarts the schedule: no burst of
  // retraces to catch up, and 70 a second again after it.
  const stall = await page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    await frame();
    const r0 = window.retraceCount;
    const end = performance.now() + 1000;
    while (performance.now() < end) { /* the page stands still */ }
    await frame();
    const t1 = await frame();
    const r1 = window.retraceCount;
    let t2 = t1;
    while (t2 - t1 < 1000) t2 = await frame();
    return { burst: r1 - r0, rate: (window.retraceCount - r1) * 1000 / (t2 - t1) };
  });
  check(stall.burst <= 6, `after a 1 s stall the player does not catch up (${stall.burst} retraces over it)`);
  check(Math.abs(stall.rate - 70.086) <= 3, `and goes on at 70 a second (${stall.rate.toFixed(2)})`);

  // Modifier and lock keys alone put nothing in the keyboard buffer.
  for (const key of ['Shift', 'Control', 'Alt', 'CapsLock', 'Meta']) await page.keyboard.press(key);
  const before = await page.evaluate(() => window.retraceCount);
  await sleep(500);
  const still = await page.evaluate(() => ({
    retraces: window.retraceCount,
    canvas: document.getElementById('retrace-canvas') !== null,
  }));
  check(still.canvas && still.retraces > before + 20, 'Shift, Control, Alt, Caps Lock and Meta alone do not end the intro');

  // A letter does, and the page keeps it from the browser; the text screen
  // shows the message as text, once.
  await page.evaluate(() => {
    window.keptFromBrowser = [];
    window.addEventListener('keydown', (e) => window.keptFromBrowser.push(e.defaultPrevented));
  });
  await page.keyboard.press('a');
  await page.waitForFunction(() => !document.getElementById('retrace-console').hidden, null, { timeout: 5000 });
  const ending = await page.evaluate(() => {
    const screen = document.getElementById('retrace-console');
    const style = getComputedStyle(screen);
    return {
      canvas: document.getElementById('retrace-canvas') !== null,
      lines: screen.textContent.split('\n'),
      body: document.body.innerText,
      elements: screen.children.length,
      bold: document.querySelectorAll('b').length,
      colour: style.color, background: style.backgroundColor,
      retraces: window.retraceCount,
      kept: window.keptFromBrowser,
    };
  });
  check(ending.kept.length === 1 && ending.kept[0], 'the letter was kept from the browser');
  check(!ending.canvas, 'the canvas has given way to the text screen');
  check(ending.lines.length === 25 && ending.lines.every((l) => l.length === 80), 'the text screen is 80 x 25');
  check(ending.lines[0].startsWith(message), `the message stands at the top left as text: ${JSON.stringify(ending.lines[0].trimEnd())}`);
  check(ending.body.split(message).length === 2, 'the message appears once on the page');
  check(ending.elements === 0 && ending.bold === 0, 'nothing in the message was taken as markup');
  check(ending.colour === 'rgb(170, 170, 170)' && ending.background === 'rgb(0, 0, 0)', `light grey on black (${ending.colour} on ${ending.background})`);
  await sleep(300);
  check(await page.evaluate(() => window.retraceCount) === ending.retraces, 'no retrace after the end');
  check(errors.length === 0, `no page errors${errors.length ? ': ' + errors.join('; ') : ''}`);

  // Opened straight from disk, too.
  const local = await context.newPage();
  const local_errors = [];
  local.on('pageerror', (e) => local_errors.push(e.message));
  await local.goto(pathToFileURL(page_file).href);
  const plays = await local.waitForFunction(() => window.retraceCount > 30, null, { timeout: 5000 }).then(() => true, () => false);
  check(plays && local_errors.length === 0, 'the page plays from a file:// address');

  // 4:3 and crisp, as large as the window allows, black around it; a double
  // click (not a key) asks for fullscreen.
  await local.setViewportSize({ width: 1000, height: 500 });
  const look = await local.evaluate(() => {
    const canvas = document.getElementById('retrace-canvas');
    const box = canvas.getBoundingClientRect();
    return {
      box: [box.x, box.y, box.width, box.height].map((v) => Math.round(v)),
      rendering: getComputedStyle(canvas).imageRendering,
      around: getComputedStyle(document.body).backgroundColor,
    };
  });
  check(JSON.stringify(look.box) === '[167,0,667,500]', `4:3 in the middle of a 1000 x 500 window (${look.box})`);
  check(look.rendering === 'pixelated' && look.around === 'rgb(0, 0, 0)', `crisp, black around (${look.rendering}, ${look.around})`);
  await local.mouse.dblclick(500, 250);
  const full = await local.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 2000 })
    .then(() => true, () => false);
  check(full, 'a double click goes fullscreen');
  check(local_errors.length === 0, `no page errors from disk${local_errors.length ? ': ' + local_errors.join('; ') : ''}`);

  // A held key repeats, and each repeat is a keystroke: one ends the opening,
  // the next the scroller's first frame, so the intro ends with no other key.
  // This page holds the message built from UTF-8, and a title.
  const held = await context.newPage();
  await held.goto(pathToFileURL(cafe_page).href);
  await held.waitForFunction(() => window.retraceCount > 5);
  await held.evaluate(() => {
    window.repeats = 0;
    window.addEventListener('keydown', (e) => { if (e.repeat) ++window.repeats; });
  });
  await held.keyboard.down('x');
  await held.keyboard.down('x');
  await held.keyboard.up('x');
  const ended = await held.waitForFunction(() => !document.getElementById('retrace-console').hidden, null, { timeout: 8000 })
    .then(() => true, () => false);
  check(ended && await held.evaluate(() => window.repeats) === 1, 'a key press and its repeat are two keystrokes');
  const cafe_seen = await held.evaluate(() => document.getElementById('retrace-console').textContent.split('\n')[0].trimEnd());
  check(cafe_seen === cafe, `a message written in UTF-8 shows as written (${JSON.stringify(cafe_seen)})`);
  check(await held.title() === cafe_title, `--title names the page (${await held.title()})`);

  // The page as the build leaves it, with an empty room, says so.
  if (opt.template) {
    const empty = await context.newPage();
    const empty_errors = [];
    empty.on('pageerror', (e) => empty_errors.push(e.message));
    await empty.goto(pathToFileURL(opt.template).href);
    await empty.waitForFunction(() => !document.getElementById('retrace-console').hidden, null, { timeout: 5000 })
      .catch(() => {});
    const says = await empty.evaluate(() => document.getElementById('retrace-console').textContent.trim());
    check(says === 'This page holds no intro.' && empty_errors.length === 0, `the unfilled page says it holds no intro (${JSON.stringify(says)})`);
  }
} finally {
  await browser.close();
  server.close();
}

finish();
