# Sourced by the figure scripts: the build they measure and the files they
# need from it.  Sets build (from $1, else ROOT/build), retrace and block;
# need_built FILE... stops with one line naming what is not built.
build=$(cd "${1:-$root/build}" && pwd)
retrace=$build/bin/retrace
block=$build/stored.block
need_built() {
  for f in "$@"; do
    [ -e "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
  done
}
