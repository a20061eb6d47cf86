#!/usr/bin/env bash
# The build's copy of the default templates into a program folder that the
# user has changed: an edit stays, a deleted template or theme folder comes
# back, a file of the user's own stays.
# Usage: templates_kept.sh CMAKE COPY_SCRIPT
set -euo pipefail
cmake_exe=$1 script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/templates dist=$work/dist/templates
mkdir -p "$src/dark"
echo 'default header' >"$src/ie_header.html"
echo 'default popup' >"$src/popup.txt"
echo 'dark notify' >"$src/dark/notify.txt"
echo 'dark popup' >"$src/dark/popup.txt"

build() { "$cmake_exe" -DFROM="$src" -DTO="$dist" -P "$script"; }
failed=0
expect() {  # file text
  local got
  got=$(cat "$dist/$1" 2>/dev/null || echo '(missing)')
  if [ "$got" != "$2" ]; then
    echo "$1: '$got', expected '$2'" >&2
    failed=1
  fi
}

build
expect ie_header.html 'default header'
expect dark/notify.txt 'dark notify'
[ "$failed" = 0 ] || exit 1

echo 'my header' >"$dist/ie_header.html"
echo 'my dark popup' >"$dist/dark/popup.txt"
echo 'mine' >"$dist/mine.txt"
rm "$dist/popup.txt" "$dist/dark/notify.txt"
build
expect ie_header.html 'my header'
expect dark/popup.txt 'my dark popup'
expect mine.txt 'mine'
expect popup.txt 'default popup'
expect dark/notify.txt 'dark notify'

rm -r "$dist/dark"
build
expect dark/notify.txt 'dark notify'
expect dark/popup.txt 'dark popup'
exit "$failed"
