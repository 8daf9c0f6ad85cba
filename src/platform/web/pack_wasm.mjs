// Packs the WebAssembly inside the page with music: emscripten writes it as
// base64 of the module; this writes base64 of its gzip instead, which
// music.js unpacks with the browser's DecompressionStream. The page of a
// silent intro is small enough as it is and is left alone.
//   node pack_wasm.mjs PAGE-IN PAGE-OUT
import { readFileSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

const [input, output] = process.argv.slice(2);
const page = readFileSync(input, 'latin1');
const prefix = 'wasmBinaryFile="data:application/octet-stream;base64,';
const at = page.indexOf(prefix);
if (at < 0 || page.indexOf(prefix, at + 1) >= 0) {
  console.error(`${input}: not one WebAssembly module in the page`);
  process.exit(1);
}
const from = at + prefix.length;
const to = page.indexOf('"', from);
const wasm = Buffer.from(page.slice(from, to), 'base64');
const packed = gzipSync(wasm, { level: 9 }).toString('base64');
writeFileSync(output, page.slice(0, at) + 'wasmBinaryFile="data:application/gzip;base64,' +
              packed + page.slice(to), 'latin1');
