// The page of an intro with music in the system's Chromium, opened from a
// file: its start screen, the gesture that is no keystroke, and what it
// plays, recorded by wrapping the node connected to the speakers, against
// the module rendered offline by src/music and the trace's timeline. The
// page of a silent intro has none of it.
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

import { check, count_keystrokes, finish, music_sources, opt, sleep } from './harness.mjs';

const kRate = 48000;
const kRetraceMs = 800 * 449 / 25175;  // 14.27 ms

// Sources with music (a note every row, from the wipe on), and the same
// intro without.
const work = opt.work;
const { block, sources, manifest } = music_sources(work);
const music_page = join(work, 'music.html');
execFileSync(opt.retrace, ['export', '--web', manifest, '-o', music_page], { stdio: 'ignore' });
const silent_page = join(work, 'silent.html');
execFileSync(opt.retrace, ['export', '--web', block, '-o', silent_page]);
const info = JSON.parse(execFileSync(opt.retrace, ['info', '--json', manifest],
                                     { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
const start = info.music.start.retrace;
console.log(`pages: ${statSync(silent_page).size} bytes silent, ${statSync(music_page).size} with music; music from retrace ${start}`);

// The page of a silent intro: the page as built with the block in its room.
const silent = readFileSync(silent_page, 'latin1');
check(silent.length === statSync(opt.template).size && !silent.includes('retrace-music') &&
      !silent.includes('retrace-start'),
      'the page of a silent intro is the page as built, with no music code or start screen');

// Ten seconds of the module as src/music renders it, S16 stereo.
const offline_file = join(work, 'offline.raw');
execFileSync(opt.fixture, ['render', join(sources, 'tune.mod'), offline_file, String(10 * kRate)]);
const offline_bytes = readFileSync(offline_file);
const offline = new Int16Array(offline_bytes.buffer, offline_bytes.byteOffset, offline_bytes.length / 2);

const browser = await chromium.launch({ executablePath: opt.chromium, args: ['--no-sandbox'] });
try {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  // Whatever is connected to the speakers goes through a recorder first,
  // a worklet that hands over its input in batches with the context's
  // frame of their first sample; the output's clock against the page's is
  // read as each arrives.
  await page.addInitScript(() => {
    const record = window.retraceRecord = { blocks: [] };
    const source = `registerProcessor('retrace-record', class extends AudioWorkletProcessor {
      constructor() { super(); this.left = []; this.right = []; this.at = null; }
      process(inputs, outputs) {
        const input = inputs[0], output = outputs[0];
        if (this.at === null) this.at = currentFrame;
        for (let c = 0; c < output.length; ++c) output[c].set(input[c] || input[0] || output[c]);
        const left = input[0] || new Float32Array(128), right = input[1] || left;
        this.left.push(...left);
        this.right.push(...right);
        if (this.left.length >= 4096) {
          this.port.postMessage({ at: this.at, left: this.left, right: this.right });
          this.left = [];
          this.right = [];
          this.at = null;
        }
        return true;
      }
    });`;
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (target, ...rest) {
      if (!(target instanceof AudioDestinationNode)) return connect.call(this, target, ...rest);
      const context = target.context, node = this;
      record.context = context;
      context.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(source)).then(() => {
        const tap = new AudioWorkletNode(context, 'retrace-record', { outputChannelCount: [2] });
        tap.port.onmessage = (e) => {
          const stamp = context.getOutputTimestamp();
          record.blocks.push({ ...e.data, offset: stamp.contextTime * 1000 - stamp.performanceTime });
        };
        connect.call(node, tap);
        connect.call(tap, target, ...rest);
      });
      return target;
    };
  });
  await page.goto(pathToFileURL(music_page).href);

  // A still start screen with the intro's name; nothing runs until the gesture.
  await page.waitForSelector('#retrace-start:not([hidden])');
  await sleep(300);
  const still = await page.evaluate(() => ({
    count: window.retraceCount, name: document.getElementById('retrace-start-name').textContent,
    title: document.title, text: document.getElementById('retrace-start').textContent,
  }));
  check(still.count === 0 && still.name === still.title && /click, tap or press a key/.test(still.text),
        `a start screen with the intro's name ("${still.name}") and no retrace before the gesture (${still.count})`);
  // Keystrokes the player is given, counted from here.
  await count_keystrokes(page);
  // Keys that start nothing reach nothing either; then the gesture, a key
  // held long enough to repeat: none of it is a keystroke.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Shift');
  await sleep(100);
  check(await page.evaluate(() => !document.getElementById('retrace-start').hidden),
        'Escape and Shift leave the start screen');
  await page.keyboard.down('KeyA');
  await page.keyboard.down('KeyA');
  await page.keyboard.up('KeyA');
  await page.waitForFunction(() => window.retraceMusic.startedAt !== null, null, { timeout: 10000 });
  // Five seconds of music, then a key ends the intro.
  await page.waitForFunction((k) => window.retraceCount > k, start + 360, { timeout: 20000 });
  const keys_before = await page.evaluate(() => window.retraceKeystrokes);
  check(keys_before === 0, `the keys before the gesture, the gesture and its repeat are no keystroke (${keys_before})`);
  await page.keyboard.press('KeyB');
  await page.waitForSelector('#retrace-console:not([hidden])');
  await sleep(600);
  const state = await page.evaluate(() => ({
    music: window.retraceMusic, keys: window.retraceKeystrokes,
    hidden: document.getElementById('retrace-start').hidden,
    latency: ((window.retraceRecord.context.baseLatency || 0) + (window.retraceRecord.context.outputLatency || 0)) * 1000,
  }));
  check(state.keys === 1 && state.hidden, `the next key is a keystroke and ends the intro (${state.keys})`);
  check(state.music.start === start, `the page starts the music at the trace's retrace ${start} (${state.music.start})`);

  // The recording as one stream, block after block.
  const blocks = await page.evaluate(() => window.retraceRecord.blocks);
  let gaps = 0;
  for (let i = 1; i < blocks.length; ++i) {
    if (blocks[i].at - blocks[i - 1].at !== blocks[i - 1].left.length) ++gaps;
  }
  check(blocks.length > 0 && gaps === 0, `the recording is one stream (${blocks.length} blocks, ${gaps} gaps)`);
  const left = blocks.flatMap((b) => b.left), right = blocks.flatMap((b) => b.right);
  const perf_of = (frame) => {  // the page's time at which recorded frame `frame` is heard
    const b = blocks[Math.min(blocks.length - 1, Math.floor(frame / blocks[0].left.length))];
    return (blocks[0].at + frame) / kRate * 1000 - b.offset;
  };
  const first = left.findIndex((v, i) => v !== 0 || right[i] !== 0);
  const first_offline = offline.findIndex((v) => v !== 0);
  const onset = first - Math.floor(first_offline / 2);  // where the music's sample 0 is heard
  check(first >= 0, `the page plays music (first sound at recorded frame ${first})`);

  // When: sample 0 at the retrace the music starts at, as the page's
  // schedule has it, within one retrace.
  const late = perf_of(onset) - state.music.startedAt;
  check(Math.abs(late) < kRetraceMs, `the music starts with retrace ${start}: ${late.toFixed(2)} ms after it`);

  // Tempo: each second of the recording is the offline render's, at the
  // same distance from the start within one retrace; the lag that matches
  // best is the drift. On an idle machine it stays 0 (the samples exactly
  // the render's); on a loaded one the page's reading of the sound clock
  // wanders a little and a sample is dropped or doubled now and then.
  const kRetraceSamples = Math.floor(kRate * kRetraceMs / 1000);
  const lags = [];
  for (let second = 0; second < 5; ++second) {
    let best = null;
    // Nearest first: a held note repeats every period.
    for (let d = 0; d <= 2 * kRetraceSamples && !(best && best.wrong === 0); ++d) {
      const lag = d % 2 === 0 ? d / 2 : -(d + 1) / 2;
      let wrong = 0;
      for (let j = second * kRate; j < second * kRate + 960 && (best === null || wrong < best.wrong); ++j) {
        const at = onset + j + lag;
        if (left[at] !== offline[2 * j] / 32768 || right[at] !== offline[2 * j + 1] / 32768) ++wrong;
      }
      if (best === null || wrong < best.wrong) best = { lag, wrong };
    }
    lags.push(best);
  }
  console.log(`lag against the offline render, second by second: ${lags.map((l) => `${l.lag} (${l.wrong} of 960 off)`).join(', ')}`);
  check(lags.every((l) => l.wrong < 480),
        'five seconds of the music as src/music renders them, within one retrace of their moment');
  // The end: silence from the retrace after the last, after a short fade,
  // or as soon after as the output's latency lets a key that came then
  // reach the speakers.
  let last = left.length - 1;
  while (last > 0 && left[last] === 0 && right[last] === 0) --last;
  const end_ms = perf_of(last + 1) - (state.music.lastAt + kRetraceMs);
  check(end_ms > -kRetraceMs && end_ms < kRetraceMs + state.latency,
        `the music ends with the intro: ${end_ms.toFixed(2)} ms after its last retrace (output latency ${state.latency.toFixed(1)} ms)`);
  const peak = (from, to) => Math.max(...left.slice(from, to).map(Math.abs));
  check(peak(last - 60, last + 1) < peak(last - 2400, last - 240),
        'it fades out over its last samples');
  check(errors.length === 0, `no page errors (${errors.join('; ')})`);
} finally {
  await browser.close();
}

finish();
