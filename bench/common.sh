# Sourced by the figure scripts: the build they measure and the files they
# need from it, and the few helpers they share.  Sets build (from $1, else
# ROOT/build), retrace and block; need_built FILE... stops with one line
# naming what is not built; now prints the time in seconds; median reads
# numbers, one a line, and prints their median; machine_line prints the
# line every figure is stated with: the cores this process may use, the CPU
# model (two machines /proc/cpuinfo names alike differ in family and
# model), the kernel and the load.
build=$(cd "${1:-$root/build}" && pwd)
retrace=$build/bin/retrace
block=$build/stored.block
need_built() {
  for f in "$@"; do
    [ -e "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
  done
}
now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%g\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
machine_line() {
  model=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
  family=$(sed -n 's/^cpu family[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
  number=$(sed -n 's/^model[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
  echo "machine: $(nproc) cores, \"${model:-unknown CPU}\" (family ${family:-?}, model ${number:-?}), Linux $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)"
}
