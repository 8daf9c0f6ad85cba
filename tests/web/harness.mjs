// What every page test here shares: the arguments run.sh passes, one line
// per check, and the exit status they add up to.
import { execFileSync } from 'node:child_process';
import { appendFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

export const { values: opt } = parseArgs({
  options: {
    retrace: { type: 'string' }, fixture: { type: 'string' },
    work: { type: 'string' }, chromium: { type: 'string' }, template: { type: 'string' },
  },
});

const failures = [];
export function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The fixture's block in `work`, and its sources with the fixture's tune
// (a note every row) from the wipe on: { block, sources, manifest }.
export function music_sources(work) {
  const block = join(work, 'intro.block');
  execFileSync(opt.fixture, ['block', block]);
  const sources = join(work, 'sources');
  execFileSync(opt.retrace, ['unpack', block, '-o', sources], { stdio: 'ignore' });
  execFileSync(opt.fixture, ['module', join(sources, 'tune.mod')]);
  const manifest = join(sources, 'intro.toml');
  appendFileSync(manifest, '\n[music]\nfile = "tune.mod"\nstart = "wipe"\n');
  return { block, sources, manifest };
}

// From here on the page counts the keystrokes its player is given, in
// window.retraceKeystrokes.
export async function count_keystrokes(page) {
  await page.evaluate(() => {
    const give = window._retrace_keystroke;
    window.retraceKeystrokes = 0;
    window._retrace_keystroke = function () { ++window.retraceKeystrokes; return give(); };
  });
}

// Says how the checks went and ends the process with it.
export function finish() {
  if (failures.length > 0) {
    console.log(`${failures.length} check(s) failed`);
    process.exit(1);
  }
  console.log('all checks passed');
}
