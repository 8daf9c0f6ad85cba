// Our web page against js-dos playing our DOS export of the same block, in
// the system's Chromium (headless, software compositing), 960 x 720, from a
// static server on 127.0.0.1, in alternating runs with a blank page:
// the browser's CPU over the scroller, its memory over the blank page, the
// first frame after navigation, and the bytes served. With music, both
// wait for a click (a browser lets a page sound only after a gesture): the
// first frame is timed from the click, and what reaches the speakers is
// tapped to show that the music plays.
// Run by bench/browser_figures.sh, which exports the pages and programs.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

const { values: opt } = parseArgs({
  options: {
    work: { type: 'string' }, chromium: { type: 'string' }, jsdos: { type: 'string' },
    runs: { type: 'string', default: '5' }, play: { type: 'string', default: '20' },
    lead: { type: 'string', default: '5' }, gesture: { type: 'string', default: '2' },
    pages: { type: 'string', default: 'ours,jsdos,music,jsdos-music' },
  },
});
const runs = Number(opt.runs), play = Number(opt.play) * 1000, lead = Number(opt.lead) * 1000;
const gestureDelay = Number(opt.gesture) * 1000;
const pageOf = (kind) => ({ ours: '/intro.html', blank: '/blank.html' }[kind] ?? `/${kind}.html`);
const pages = opt.pages.split(',');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The js-dos page: its player with its default settings, given our program
// and a configuration that starts it, everything from this server. The
// silent program starts at once; the one with music gets a Sound Blaster 16
// and BLASTER naming it, and waits for a click on js-dos's play button,
// which also lets its audio start.
const soundBlaster = '[sblaster]\\nsbtype=sb16\\nsbbase=220\\nirq=7\\ndma=1\\nhdma=5\\n';
const jsdosPage = (exe, music) => `<!doctype html>
<html><head><meta charset="utf-8"><title>js-dos</title>
<link rel="stylesheet" href="/js-dos/js-dos.css">
<script src="/js-dos/js-dos.js"></script>
<style>html, body, #dos { margin: 0; width: 100%; height: 100%; background: #000; }</style>
</head><body><div id="dos"></div>
<script>
fetch('/${exe}').then((r) => r.arrayBuffer()).then((exe) => {
  Dos(document.getElementById('dos'), {
    pathPrefix: '/js-dos/emulators/',
    autoStart: ${!music},
    dosboxConf: '${music ? soundBlaster : ''}[autoexec]\\nmount c .\\nc:\\n${music ? 'SET BLASTER=A220 I7 D1 H5 T6\\n' : ''}INTRO.EXE\\n',
    initFs: [{ path: 'INTRO.EXE', contents: new Uint8Array(exe) }],
    onEvent: (event, ci) => {
      if (event !== 'ci-ready') return;
      ci.events().onFrame(() => { if (!window.firstFrame) window.firstFrame = performance.now(); });
      ci.events().onFrameSize((w, h) => {
        if (w === 320 && h === 200 && !window.introStart) window.introStart = performance.now();
      });
    },
  });
});
</script></body></html>`;
const blankPage = '<!doctype html><html><head><meta charset="utf-8"><title>blank</title></head>' +
  '<body style="margin:0;background:#000"></body></html>';

// The static server: files by path, and the bytes each run was sent.
let served = 0;
const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.css': 'text/css', '.wasm': 'application/wasm', '.json': 'application/json' };
const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
  let body = null;
  if (path === '/jsdos.html') body = Buffer.from(jsdosPage('INTRO.EXE', false));
  else if (path === '/jsdos-music.html') body = Buffer.from(jsdosPage('MUSIC.EXE', true));
  else if (path === '/blank.html') body = Buffer.from(blankPage);
  else {
    const file = path.startsWith('/js-dos/') ? join(opt.jsdos, path.slice(8)) : join(opt.work, path);
    try { if (statSync(file).isFile()) body = readFileSync(file); } catch { body = null; }
  }
  if (body === null) {
    response.writeHead(404);
    response.end();
    return;
  }
  served += body.length;
  response.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'application/octet-stream' });
  response.end(body);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// Every process below ours (the browser's), and their CPU time and memory.
function descendants() {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const found = [];
  const walk = (p) => { for (const [c, pp] of parent) if (pp === p) { found.push(c); walk(c); } };
  walk(process.pid);
  return found;
}
function cpuNs(pid) {  // every thread's time on a CPU so far
  let ns = 0;
  try {
    for (const t of readdirSync(`/proc/${pid}/task`)) {
      ns += Number(readFileSync(`/proc/${pid}/task/${t}/schedstat`, 'utf8').split(' ')[0]);
    }
  } catch { /* gone */ }
  return ns;
}
// Proportional set sizes: shared pages counted once. A file's pages are
// shared with every process that maps it, another browser's too, which
// then takes its share: so the anonymous and shared memory alone as well,
// which only the browser's own processes share, and how many processes of
// other browsers were running.
function memoryKiB(pids) {
  let pss = 0, rss = 0, own = 0;
  for (const pid of pids) {
    try {
      const s = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(s)[1]);
      pss += field('Pss');
      rss += field('Rss');
      own += field('Pss_Anon') + field('Pss_Shmem');
    } catch { /* gone */ }
  }
  const ours = new Set(pids);
  let others = 0;
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || ours.has(Number(name))) continue;
    try { if (readFileSync(`/proc/${name}/comm`, 'utf8').trim() === 'chromium') ++others; } catch { /* gone */ }
  }
  return { pss, rss, own, others };
}

// With music: an analyser beside whatever feeds the speakers (the page's
// own graph untouched), the context's clock, and the moment of the click.
function tapAudio() {
  const connect = AudioNode.prototype.connect;
  const taps = window.retraceBenchTaps = [];
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      const analyser = target.context.createAnalyser();
      analyser.fftSize = 4096;
      connect.call(this, analyser);
      taps.push(analyser);
    }
    return connect.call(this, target, ...rest);
  };
  window.retraceBenchClock = () => {
    const live = taps.filter((a) => a.context.state === 'running');
    return live.length ? live[live.length - 1].context.currentTime : null;
  };
  // The loudest of the taps now: peak and RMS over the last 4096 frames.
  window.retraceBenchLevel = () => {
    let best = { peak: 0, rms: 0, rate: null, state: taps.length ? taps[0].context.state : 'none' };
    for (const a of taps) {
      const d = new Float32Array(a.fftSize);
      a.getFloatTimeDomainData(d);
      let peak = 0, sum = 0;
      for (const v of d) { peak = Math.max(peak, Math.abs(v)); sum += v * v; }
      const rms = Math.sqrt(sum / d.length);
      if (rms >= best.rms) best = { peak, rms, rate: a.context.sampleRate, state: a.context.state };
    }
    return best;
  };
  window.addEventListener('pointerdown', (e) => { window.gestureAt ??= e.timeStamp; }, true);
}
const dB = (v) => (v > 0 ? `${(20 * Math.log10(v)).toFixed(1)} dBFS` : 'silence');

// One run: a fresh browser, the page, LEAD ms from the intro's start (the
// scroller begins 2.7 s in), then PLAY ms measured. A page with a start
// screen (ours with music or a flash warning, js-dos with music) is clicked
// GESTURE ms after navigation began (or once it can be, if later).
async function run(kind) {
  served = 0;
  const browser = await chromium.launch({
    executablePath: opt.chromium,
    // No GPU: compositing, and anything the page draws, in software.
    args: ['--no-sandbox', '--disable-gpu'],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 960, height: 720 } });
    const page = await context.newPage();
    // Nothing from anywhere else: what js-dos would fetch from outside is
    // counted and refused.
    let refused = 0;
    await page.route((url) => !url.href.startsWith(origin), (route) => { ++refused; route.abort(); });
    // Our page counts retraces; the frame of the first one is its first picture.
    await page.addInitScript(() => {
      const tick = (at) => {
        if (window.retraceCount > 0 && !window.firstFrame) window.firstFrame = window.introStart = at;
        if (!window.firstFrame || !window.introStart) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const jsdos = kind.startsWith('jsdos');
    const gated = kind === 'jsdos-music' || (!jsdos && kind !== 'blank' &&
      readFileSync(join(opt.work, `${pageOf(kind).slice(1)}`), 'latin1').includes('id="retrace-start"'));
    if (gated) await page.addInitScript(tapAudio);
    await page.goto(origin + pageOf(kind));
    // Only our pages with music carry the music code.
    const music = kind === 'jsdos-music' || (gated && await page.evaluate(() => 'retraceMusic' in window));
    let first = null, start = null, ready = null, gesture = null;
    if (gated) {
      // Our start screen, or js-dos's play button.
      const target = jsdos ? '.pre-run-window div.cursor-pointer' : '#retrace-start:not([hidden])';
      await page.waitForSelector(target, { timeout: 60000 });
      ready = await page.evaluate(() => performance.now());
      await sleep(Math.max(0, gestureDelay - ready));
      const box = await page.locator(target).first().boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await page.waitForFunction(() => window.gestureAt !== undefined, null, { timeout: 10000 });
    }
    if (kind === 'blank') {
      start = 0;
    } else {
      await page.waitForFunction(() => window.firstFrame && window.introStart, null,
                                 { timeout: 60000, polling: 100 });
      ({ first, start, gesture } = await page.evaluate(() => (
        { first: window.firstFrame, start: window.introStart, gesture: window.gestureAt ?? null })));
    }
    const now = await page.evaluate(() => performance.now());
    await sleep(Math.max(0, start + lead - now));
    const pids = descendants();
    const c0 = pids.map(cpuNs), t0 = process.hrtime.bigint();
    const { r: r0, a: a0 } = await page.evaluate(() => ({ r: window.retraceCount ?? 0, a: window.retraceBenchClock?.() ?? null }));
    await sleep(play);
    const c1 = pids.map(cpuNs), t1 = process.hrtime.bigint();
    const { r: r1, a: a1 } = await page.evaluate(() => ({ r: window.retraceCount ?? 0, a: window.retraceBenchClock?.() ?? null }));
    const memory = memoryKiB(descendants());
    const seconds = Number(t1 - t0) / 1e9;
    const cpu = c1.reduce((s, c, i) => s + c - c0[i], 0) / 1e9 / seconds * 100;
    // What reaches the speakers, after the measured span: the loudest of
    // ten looks 100 ms apart.
    let audio = null;
    if (music) {
      for (let i = 0; i < 10; ++i) {
        const level = await page.evaluate(() => window.retraceBenchLevel());
        if (!audio || level.rms > audio.rms) audio = level;
        await sleep(100);
      }
      audio.clock = a0 === null || a1 === null ? null : a1 - a0;
    }
    const shot = kind === 'blank' ? null : await page.screenshot();
    return { kind, cpu, memory, first, start, ready, gesture, audio, seconds, bytes: served, refused,
             rate: !jsdos && kind !== 'blank' ? (r1 - r0) / seconds : null, shot };
  } finally {
    await browser.close();
  }
}

const results = Object.fromEntries(['blank', ...pages].map((k) => [k, []]));
const median = (v) => { const s = [...v].sort((a, b) => a - b); const n = s.length; return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2; };
console.log(`Chromium ${execFileSync(opt.chromium, ['--version'], { encoding: 'utf8' }).trim()}, headless, --disable-gpu, 960x720`);
console.log(`${runs} round(s) of ${['blank', ...pages].join(', ')}; ${lead / 1000} s from the intro's start, then ${play / 1000} s measured`);
console.log(`load average before: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
// A page with music times its frames from the click, and says what it plays.
const firstOf = (r) => (r.gesture === null ? r.first : r.first - r.gesture);
const startOf = (r) => (r.gesture === null ? r.start : r.start - r.gesture);
const frames = (r) => (r.first === null ? '' : r.gesture === null
  ? `first frame ${r.first.toFixed(0)} ms, intro from ${r.start.toFixed(0)} ms, `
  : `start screen by ${r.ready.toFixed(0)} ms, clicked at ${r.gesture.toFixed(0)} ms, first frame ` +
    `${firstOf(r).toFixed(0)} ms after the click, intro ${startOf(r).toFixed(0)} ms after it, `);
const sound = (a) => (a === null ? '' : a.rms > 0 && a.state === 'running'
  ? `; audio ${a.state} at ${a.rate} Hz, its clock ${a.clock === null ? '?' : a.clock.toFixed(2)} s, ` +
    `level ${dB(a.rms)} RMS, peak ${dB(a.peak)}`
  : `; NO SOUND (audio ${a.state})`);
let mute = 0;
for (let i = 0; i < runs; ++i) {
  for (const kind of ['blank', ...pages]) {
    const r = await run(kind);
    results[kind].push(r);
    if (r.audio && !(r.audio.rms > 0 && r.audio.state === 'running')) ++mute;
    console.log(`round ${i + 1} ${kind.padEnd(11)} CPU ${r.cpu.toFixed(1)}% of a core, PSS ${(r.memory.pss / 1024).toFixed(1)} MiB (RSS ${(r.memory.rss / 1024).toFixed(1)}, ` +
                `anonymous and shared ${(r.memory.own / 1024).toFixed(1)}` +
                (r.memory.others ? `, ${r.memory.others} other browser processes running` : '') + '), ' +
                frames(r) + `${r.bytes} bytes served` + (r.refused ? `, ${r.refused} outside requests refused` : '') +
                (r.rate === null ? '' : `, ${r.rate.toFixed(2)} retraces/s`) +
                (r.audio ? `${sound(r.audio)} (over ${r.seconds.toFixed(2)} s)` : ''));
    if (r.shot && i === 0) (await import('node:fs')).writeFileSync(join(opt.work, `${kind}.png`), r.shot);
  }
}
console.log(`load average after: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
const crowded = Object.values(results).flat().filter((r) => r.memory.others).length;
if (crowded) console.log(`${crowded} run(s) shared the machine with another browser: their PSS is too low by its share of the files both map, so the medians of PSS leave them out where others ran alone`);
// PSS from the runs that had the machine's files to themselves, where any did.
const alone = (rs) => (rs.some((r) => !r.memory.others) ? rs.filter((r) => !r.memory.others) : rs);
const blankPss = median(alone(results.blank).map((r) => r.memory.pss));
const blankOwn = median(results.blank.map((r) => r.memory.own));
const over = (rs, key, blank) => `+${((median((key === 'pss' ? alone(rs) : rs).map((r) => r.memory[key])) - blank) / 1024).toFixed(1)} MiB`;
console.log(`\nmedians over ${runs} runs (memory over the blank page's ${(blankPss / 1024).toFixed(1)} MiB PSS, ` +
            `${(blankOwn / 1024).toFixed(1)} MiB anonymous and shared):`);
console.log(`  blank        CPU ${median(results.blank.map((r) => r.cpu)).toFixed(1)}%`);
for (const kind of pages) {
  const rs = results[kind];
  const clicked = rs[0].gesture !== null;
  console.log(`  ${kind.padEnd(11)}  CPU ${median(rs.map((r) => r.cpu)).toFixed(1)}%, ` +
              `memory ${over(rs, 'pss', blankPss)} (anonymous and shared ${over(rs, 'own', blankOwn)}), ` +
              (clicked ? `start screen by ${median(rs.map((r) => r.ready)).toFixed(0)} ms, ` : '') +
              `first frame ${median(rs.map(firstOf)).toFixed(0)} ms${clicked ? ' after the click' : ''}, ` +
              `intro ${clicked ? '' : 'from '}${median(rs.map(startOf)).toFixed(0)} ms${clicked ? ' after it' : ''}, ${median(rs.map((r) => r.bytes))} bytes` +
              (rs[0].audio ? `, level ${dB(median(rs.map((r) => r.audio.rms)))} RMS` : ''));
}
server.close();
if (mute) {
  console.error(`${mute} run(s) with music played no sound: their figures are not those of an intro with music`);
  process.exitCode = 1;
}
