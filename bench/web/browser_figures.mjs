// Our web page against js-dos playing our DOS export of the same block, in
// the system's Chromium (headless, software compositing), 960 x 720, from a
// static server on 127.0.0.1, in alternating runs with a blank page:
// the browser's CPU over the scroller, its memory over the blank page, the
// first frame after navigation, and the bytes served.
// Run by bench/browser_figures.sh, which exports the page and the program.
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
    lead: { type: 'string', default: '5' }, pages: { type: 'string', default: 'ours,jsdos' },
  },
});
const runs = Number(opt.runs), play = Number(opt.play) * 1000, lead = Number(opt.lead) * 1000;
const pages = opt.pages.split(',');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The js-dos page: its player with its default settings, given our program
// and a configuration that starts it, everything from this server.
const jsdosPage = `<!doctype html>
<html><head><meta charset="utf-8"><title>js-dos</title>
<link rel="stylesheet" href="/js-dos/js-dos.css">
<script src="/js-dos/js-dos.js"></script>
<style>html, body, #dos { margin: 0; width: 100%; height: 100%; background: #000; }</style>
</head><body><div id="dos"></div>
<script>
fetch('/INTRO.EXE').then((r) => r.arrayBuffer()).then((exe) => {
  Dos(document.getElementById('dos'), {
    pathPrefix: '/js-dos/emulators/',
    autoStart: true,
    dosboxConf: '[autoexec]\\nmount c .\\nc:\\nINTRO.EXE\\n',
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
  if (path === '/jsdos.html') body = Buffer.from(jsdosPage);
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
function memoryKiB(pids) {  // proportional set sizes: shared pages counted once
  let pss = 0, rss = 0;
  for (const pid of pids) {
    try {
      const s = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += Number(/^Pss:\s+(\d+)/m.exec(s)[1]);
      rss += Number(/^Rss:\s+(\d+)/m.exec(s)[1]);
    } catch { /* gone */ }
  }
  return { pss, rss };
}

// One run: a fresh browser, the page, LEAD ms from the intro's start (the
// scroller begins 2.7 s in), then PLAY ms measured.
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
    const url = { ours: '/intro.html', jsdos: '/jsdos.html', blank: '/blank.html' }[kind] ?? `/${kind}.html`;
    await page.goto(origin + url);
    let first = null, start = null;
    if (kind === 'blank') {
      start = 0;
    } else {
      await page.waitForFunction(() => window.firstFrame && window.introStart, null,
                                 { timeout: 60000, polling: 100 });
      ({ first, start } = await page.evaluate(() => ({ first: window.firstFrame, start: window.introStart })));
    }
    const now = await page.evaluate(() => performance.now());
    await sleep(Math.max(0, start + lead - now));
    const pids = descendants();
    const c0 = pids.map(cpuNs), t0 = process.hrtime.bigint();
    const r0 = await page.evaluate(() => window.retraceCount ?? 0);
    await sleep(play);
    const c1 = pids.map(cpuNs), t1 = process.hrtime.bigint();
    const r1 = await page.evaluate(() => window.retraceCount ?? 0);
    const memory = memoryKiB(descendants());
    const seconds = Number(t1 - t0) / 1e9;
    const cpu = c1.reduce((s, c, i) => s + c - c0[i], 0) / 1e9 / seconds * 100;
    const shot = kind === 'blank' ? null : await page.screenshot();
    return { kind, cpu, memory, first, start, bytes: served, refused,
             rate: kind !== 'jsdos' && kind !== 'blank' ? (r1 - r0) / seconds : null, shot };
  } finally {
    await browser.close();
  }
}

const results = Object.fromEntries(['blank', ...pages].map((k) => [k, []]));
const median = (v) => { const s = [...v].sort((a, b) => a - b); const n = s.length; return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2; };
console.log(`Chromium ${execFileSync(opt.chromium, ['--version'], { encoding: 'utf8' }).trim()}, headless, --disable-gpu, 960x720`);
console.log(`${runs} round(s) of ${['blank', ...pages].join(', ')}; ${lead / 1000} s from the intro's start, then ${play / 1000} s measured`);
console.log(`load average before: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
for (let i = 0; i < runs; ++i) {
  for (const kind of ['blank', ...pages]) {
    const r = await run(kind);
    results[kind].push(r);
    console.log(`round ${i + 1} ${kind.padEnd(5)} CPU ${r.cpu.toFixed(1)}% of a core, PSS ${(r.memory.pss / 1024).toFixed(1)} MiB (RSS ${(r.memory.rss / 1024).toFixed(1)}), ` +
                (r.first === null ? '' : `first frame ${r.first.toFixed(0)} ms, intro from ${r.start.toFixed(0)} ms, `) +
                `${r.bytes} bytes served` + (r.refused ? `, ${r.refused} outside requests refused` : '') +
                (r.rate === null ? '' : `, ${r.rate.toFixed(2)} retraces/s`));
    if (r.shot && i === 0) (await import('node:fs')).writeFileSync(join(opt.work, `${kind}.png`), r.shot);
  }
}
console.log(`load average after: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
const blankPss = median(results.blank.map((r) => r.memory.pss));
console.log(`\nmedians over ${runs} runs (memory over the blank page's ${(blankPss / 1024).toFixed(1)} MiB PSS):`);
console.log(`  blank  CPU ${median(results.blank.map((r) => r.cpu)).toFixed(1)}%`);
for (const kind of pages) {
  const rs = results[kind];
  console.log(`  ${kind.padEnd(5)}  CPU ${median(rs.map((r) => r.cpu)).toFixed(1)}%, ` +
              `memory +${((median(rs.map((r) => r.memory.pss)) - blankPss) / 1024).toFixed(1)} MiB, ` +
              `first frame ${median(rs.map((r) => r.first)).toFixed(0)} ms, ` +
              `intro from ${median(rs.map((r) => r.start)).toFixed(0)} ms, ${median(rs.map((r) => r.bytes))} bytes`);
}
server.close();
