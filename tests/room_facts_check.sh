#!/bin/sh
# The block room's marker and sizes are stated once, in the C++ headers
# (src/platform/block_room_layout.h, src/core/intro_data.h), and the build
# reads them from there (cmake/block_room.cmake): a second spelling of the
# marker in the sources, or a size written into a build file, would let one
# room drift from the others.
#   room_facts_check.sh SOURCE_DIR
set -eu
cd "$1"
status=0
marker=$(sed -n 's/^inline constexpr char kBlockRoomMarker\[\] = "\(.*\)";$/\1/p' \
  src/platform/block_room_layout.h)
if [ -z "$marker" ]; then
  echo "src/platform/block_room_layout.h: no kBlockRoomMarker line"
  exit 1
fi
for f in $(grep -rlF -- "$marker" src cmake CMakeLists.txt); do
  if [ "$f" != src/platform/block_room_layout.h ]; then
    echo "$f: spells the block room's marker; use kBlockRoomMarker or RETRACE_ROOM_MARKER"
    status=1
  fi
done
block=$(sed -n 's/^inline constexpr size_t kIntroDataSize = \([0-9]*\);$/\1/p' src/core/intro_data.h)
title=$(sed -n 's/^inline constexpr size_t kTitleRoomBytes = \([0-9]*\);$/\1/p' \
  src/platform/block_room_layout.h)
base64=$(((block + title + 2) / 3 * 4))
# (Lines that are not comments; the title's 256 is a common number, so only
# where a title room is written.)
by_hand() { # FILE SIZES
  if grep -nwE -- "$2" "$1" | grep -vE '^[0-9]+: *(#|//)'; then
    echo "$1: writes a size of the block room by hand; use the RETRACE_ROOM_ variables"
    status=1
  fi
}
for f in $(find src cmake -name CMakeLists.txt -o -name '*.cmake' -o -name '*.in') CMakeLists.txt; do
  by_hand "$f" "$block|$base64"
done
by_hand src/platform/block_room.cpp.in "$title"
by_hand src/platform/CMakeLists.txt "$title"
exit $status
