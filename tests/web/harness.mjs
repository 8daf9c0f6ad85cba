// What every page test here shares: the arguments run.sh passes, one line
// per check, and the exit status they add up to.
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
