#!/bin/sh
# A web page test: skipped (77) where Chromium or Node.js is missing.
#   run.sh TEST RETRACE FIXTURE WORKDIR [PAGE-AS-BUILT]
# TEST is a script here: web_test.mjs (the desktop) or touch_test.mjs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
chromium=$(command -v chromium || true)
node=$(command -v node || command -v nodejs || true)
if [ -z "$chromium" ] || [ -z "$node" ]; then
  echo "skipped: needs chromium and node on PATH"
  exit 77
fi
if [ ! -d "$here/node_modules/playwright-core" ]; then
  echo "playwright-core is not installed: run scripts/setup (npm ci in tests/web)"
  exit 1
fi
test=$1
shift
rm -rf "$3"
mkdir -p "$3"
if [ $# -ge 4 ]; then
  exec "$node" "$here/$test" --retrace "$1" --fixture "$2" --work "$3" --chromium "$chromium" --template "$4"
fi
exec "$node" "$here/$test" --retrace "$1" --fixture "$2" --work "$3" --chromium "$chromium"
