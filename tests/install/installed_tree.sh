#!/bin/sh
# Installs the build into a temporary folder, then runs what was installed
# with the build and source trees out of sight (check_installed.sh).
#   installed_tree.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
# The trees are hidden under empty read-only folders mounted over them, in a
# mount namespace of this test alone; where that is not allowed (no root,
# no unshare), the checks run with the trees in place and say so.
set -eu
cmake=$1 build=$2 source=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR=$work/stage "$cmake" --install "$build" >"$work/install.log"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
echo "installed into $work/stage$prefix:"
(cd "$work/stage" && find . -type f | sort | sed 's/^\./  /')
# No installed text names the trees it came from.
if grep -rIlF -e "$build" -e "$source" "$work/stage"; then
  echo "these installed files name the build or source tree"
  exit 1
fi
mkdir "$work/checks"
# A sanitizer build's leak suppressions live in the tree about to be hidden.
if supp=$(echo "${LSAN_OPTIONS:-}" | sed -n 's/^\(.*:\)\{0,1\}suppressions=\([^:]*\).*/\2/p') &&
  [ -f "$supp" ]; then
  cp "$supp" "$work/checks/lsan.supp"
  LSAN_OPTIONS=$(echo "$LSAN_OPTIONS" | sed "s#\(^\|:\)suppressions=[^:]*#\1suppressions=$work/checks/lsan.supp#")
  export LSAN_OPTIONS
fi
cp "$here"/check_installed.sh "$here"/run_examples.sh "$here"/complete.bash "$here"/complete.zsh \
  "$here"/../support/xvfb.sh "$work/checks/"
status=0
if unshare --mount true 2>/dev/null; then
  unshare --mount sh -c '
    mount -t tmpfs -o ro tmpfs "$1" && mount -t tmpfs -o ro tmpfs "$2" || exit 1
    cd "$3" && exec sh checks/check_installed.sh "$3/stage" "$4" "$5" "with $1 and $2 hidden"' \
    sh "$build" "$source" "$work" "$prefix" "$version" || status=$?
else
  (cd "$work" && sh checks/check_installed.sh "$work/stage" "$prefix" "$version" \
    "with the build and source trees in place (no mount namespace here)") || status=$?
fi
exit $status
