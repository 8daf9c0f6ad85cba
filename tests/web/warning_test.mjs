// Pages exported with --flash-warning, in the system's Chromium, opened
// from a file: the warning on a still start screen, nothing of the intro
// before the gesture, keys that are not a gesture kept from the intro, the
// gesture no keystroke, and then the intro as the page without warning
// plays it (its frames, its keys). The same for a silent intro (a key
// starts it) and one with music (a click starts the intro and its music).
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

import { check, count_keystrokes, finish, music_sources, opt, sleep } from './harness.mjs';

const work = opt.work;
const { block, manifest } = music_sources(work);
const title = 'Strobe <b>&</b> d\u00E9j\u00E0 vu';
const exported = (input, name) => {
  const file = join(work, name);
  execFileSync(opt.retrace, ['export', '--web', input, '--flash-warning', '--title', title, '-o', file],
               { stdio: 'ignore' });
  return file;
};
const pages = [
  { what: 'silent', file: exported(block, 'silent.html'), gesture: 'key' },
  { what: 'with music', file: exported(manifest, 'music.html'), gesture: 'click' },
];

const browser = await chromium.launch({ executablePath: opt.chromium, args: ['--no-sandbox'] });
try {
  for (const p of pages) {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
    await page.goto(pathToFileURL(p.file).href);
    await sleep(500);

    // The warning, the name and what to do; the player's code has not run
    // (it would have named the page).
    const still = await page.evaluate(() => {
      const byId = (id) => document.getElementById(id);
      const screen = byId('retrace-start');
      return {
        shown: screen !== null && !screen.hidden && screen.getBoundingClientRect().width > 0,
        name: byId('retrace-start-name').textContent, warning: byId('retrace-warning').innerText,
        text: screen.innerText, count: window.retraceCount, title: document.title,
      };
    });
    check(still.shown && still.name === title && /^Photosensitivity warning: .*seizures/.test(still.warning) &&
          /click, tap or press a key/.test(still.text),
          `${p.what}: the start screen shows the name and the warning ("${still.warning}")`);
    check(still.count === 0 && still.title === 'Retrace',
          `${p.what}: nothing of the intro runs before the gesture (${still.count} retraces, title "${still.title}")`);

    // Keystrokes the player is given, counted from here (those of keys
    // pressed before it runs are handed over as it starts).
    await count_keystrokes(page);
    // Keys that are no gesture start nothing, and reach nothing.
    await page.keyboard.press('Escape');
    await page.keyboard.press('Shift');
    await sleep(300);
    check(await page.evaluate(() => window.retraceCount === 0 && !document.getElementById('retrace-start').hidden),
          `${p.what}: Escape and Shift leave the start screen`);

    if (p.gesture === 'key') {
      await page.keyboard.down('KeyA');
      await page.keyboard.down('KeyA');  // held long enough to repeat
      await page.keyboard.up('KeyA');
    } else {
      await page.mouse.click(400, 300);
    }
    await page.waitForFunction(() => window.retraceCount > 100, null, { timeout: 20000 });

    // The intro as the page without warning plays it: the canvas is the
    // headless frame after the retraces so far, read in an animation frame.
    const seen = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
      const rgba = document.getElementById('retrace-canvas').getContext('2d').getImageData(0, 0, 320, 200).data;
      let text = '';
      for (let i = 0; i < rgba.length; i += 4) text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
      resolve({ retraces: window.retraceCount, rgb: btoa(text) });
    })));
    const frames_file = join(work, 'frames.rgb');
    execFileSync(opt.fixture, ['frames', block, frames_file, String(seen.retraces + 1)]);
    const want = readFileSync(frames_file), got = Buffer.from(seen.rgb, 'base64');
    let differ = 0;
    for (let i = 0; i < want.length; ++i) if (want[i] !== got[i]) ++differ;
    check(differ === 0, `${p.what}: the canvas at retrace ${seen.retraces} is the headless frame (${differ} bytes differ)`);
    const after = await page.evaluate(() => ({
      keys: window.retraceKeystrokes, hidden: document.getElementById('retrace-start').hidden,
      title: document.title, music: window.retraceMusic,
    }));
    check(after.keys === 0 && after.hidden && after.title === title,
          `${p.what}: the gesture (and the keys before it) are no keystroke (${after.keys}); the screen is gone`);
    if (p.what === 'with music') {
      await page.waitForFunction(() => window.retraceMusic.startedAt !== null, null, { timeout: 10000 });
      check(true, `${p.what}: the one gesture started the music too`);
    }

    // The next key is the intro's: it ends it.
    await page.keyboard.press('KeyB');
    await page.waitForSelector('#retrace-console:not([hidden])', { timeout: 20000 });
    check(await page.evaluate(() => window.retraceKeystrokes) === 1, `${p.what}: the next key ends the intro`);
    check(errors.length === 0, `${p.what}: no page errors (${errors.join('; ')})`);
    await page.close();
  }
} finally {
  await browser.close();
}

finish();
