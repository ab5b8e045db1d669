#!/usr/bin/env bash
# Makes the Debian package of a build, unpacks it into a scratch root and
# runs the installed programs from there, as a technician's machine would:
# orvload --version, a whole load into a simulated unit on the virtual
# clock, and the window offscreen in English and in Swedish, which must find
# its language library and Qt catalogue relative to itself.
#   tools/package-test.sh [BUILD-DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

rm -rf "$build/packages"
(cd "$build" && cpack -G DEB)
debs=("$build"/packages/*.deb)
deb=${debs[0]}
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

root=$(mktemp -d "${TMPDIR:-/tmp}/orv-package-XXXXXX")
window=""
cleanup() {
  if [ -n "$window" ]; then kill "$window" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root/fs"
usr=$root/fs/usr
for file in bin/orvload bin/OrvLoader share/man/man1/orvload.1 share/applications/orvloader.desktop \
  share/icons/hicolor/scalable/apps/orvloader.svg share/doc/orvloader/README.md \
  share/orvloader/samples/delegate-2.10.BIN share/orvloader/translations/orvloader_sv.qm; do
  [ -e "$usr/$file" ] || { echo "package-test: the package lacks /usr/$file" >&2; exit 1; }
done
[ -n "$(find "$usr/lib" -name english.so)" ] && [ -n "$(find "$usr/lib" -name swedish.so)" ] ||
  { echo "package-test: the package lacks the language libraries" >&2; exit 1; }

swedish_done=$(sed -n 's/^341\t//p' lang/swedish.strings)

# Nothing of the build may be reached: settings, runtime folder and working
# folder are the scratch root's own.
export XDG_CONFIG_HOME=$root/config XDG_RUNTIME_DIR=$root/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$root"

version=$("$usr/bin/orvload" --version)
echo "installed: $version"
case "$version" in *[0-9].[0-9]*) ;; *) echo "package-test: no version" >&2; exit 1 ;; esac

# Text 341 of each language library: the load's end.
for done in "english:Loading done!" "swedish:$swedish_done"; do
  lang=${done%%:*}
  out=$("$usr/bin/orvload" --lang "$lang" load --port sim:delegate,clock=virtual --yes \
    "$usr/share/orvloader/samples/delegate-2.10.BIN")
  echo "$out" | tail -n 2
  grep -qF "${done#*:}" <<<"$out" ||
    { echo "package-test: the $lang load did not end with '${done#*:}'" >&2; exit 1; }
done

# The window on Qt's offscreen platform, in the user's language: it runs until
# it is ended, so the test looks at what it has mapped from the package.
window_maps() {
  local locale=$1
  shift
  QT_QPA_PLATFORM=offscreen LC_ALL=$locale LANG=$locale "$usr/bin/OrvLoader" >"$root/window.log" 2>&1 &
  window=$!
  local want found
  for ((tries = 0; tries < 600; tries++)); do
    found=1
    for want in "$@"; do grep -q "$want" "/proc/$window/maps" 2>/dev/null || found=0; done
    if [ "$found" = 1 ]; then break; fi
    kill -0 "$window" 2>/dev/null || break
    sleep 0.1
  done
  kill "$window" 2>/dev/null || true
  wait "$window" 2>/dev/null || true
  window=""
  if [ "$found" != 1 ]; then
    echo "package-test: the window ($locale) did not load $* from the package" >&2
    cat "$root/window.log" >&2
    exit 1
  fi
  echo "window ($locale): loaded $*"
}
window_maps en_GB.UTF-8 "$root/fs/usr/lib/.*english.so"
window_maps sv_SE.UTF-8 "$root/fs/usr/lib/.*swedish.so" \
  "$root/fs/usr/share/orvloader/translations/orvloader_sv.qm"
echo "package-test: passed"
