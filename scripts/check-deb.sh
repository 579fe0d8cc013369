#!/usr/bin/env bash
# Checks the Debian packages the way a user meets them: builds them (cpack -G
# DEB: kelvarin, and python3-kelvarin when the build has the Python module),
# makes a fresh Debian 12 root with debootstrap in a temporary folder and
# installs them there with apt-get install ./PACKAGE.deb, which fetches their
# dependencies from Debian. kelvarin comes first and alone: it must bring no
# Python along. Then it runs the installed programs: kelvarin --version,
# kelvarin-scan --help, kelvarin-pattern --version, kelvarin-listen --version
# and its unit's paths, and the README's walkthrough on the installed demo
# recording, headless, which must log coincidences; then, with
# python3-kelvarin, the module's version and kelvarin-archive on the demo
# recording.
#
# Needs root (debootstrap and chroot), the packages debootstrap and dpkg-dev,
# and a Debian mirror (DEBIAN_MIRROR, default: the one apt uses here, see
# scripts/debian-root.sh). KELVARIN_BUILD_DIR names the build folder
# (default: build/). The root is removed at the end; KEEP_ROOT=1 keeps it
# and says where.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARIN_BUILD_DIR:-$root/build}"
# shellcheck source=debian-root.sh
source "$root/scripts/debian-root.sh"

step() { printf '\n== %s\n' "$*"; }
fail() {
  echo "check-deb: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "run as root (debootstrap and chroot need it)"
command -v debootstrap >/dev/null || fail "debootstrap is missing (apt-get install debootstrap)"

work=$(mktemp -d /tmp/kelvarin-check-deb.XXXXXX)
target="$work/root"
cleanup() {
  if mountpoint -q "$target/proc" 2>/dev/null; then umount "$target/proc"; fi
  if [ "${KEEP_ROOT:-0}" = 1 ]; then
    echo "check-deb: the Debian root stays in $target"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

step "Building the packages"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "configuring failed"; }
fi
cmake --build "$build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the build failed"; }
(cd "$build" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(find "$work/package" -maxdepth 1 -name 'kelvarin_*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no kelvarin_*.deb"
python_deb=$(find "$work/package" -maxdepth 1 -name 'python3-kelvarin_*.deb' | head -n 1)
for package in "$deb" $python_deb; do
  echo "$(basename "$package")"
  dpkg-deb --field "$package" Package Version Architecture Depends Recommends | sed 's/^/  /'
done

step "A fresh Debian 12 root (debootstrap --variant=minbase $debian_suite, $(debian_mirror))"
make_debian_root "$target" "$work/debootstrap.log" || fail "debootstrap failed"
cp /etc/resolv.conf "$target/etc/resolv.conf"
mount -t proc proc "$target/proc" 2>/dev/null || echo "(no /proc in the root: mounting is not allowed here)"
cp "$deb" $python_deb "$target/tmp/"
in_root() { chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root dpkg-query -W -f='${Package} ${Version}\n' base-files
installed_python() {
  in_root dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' | sed -n 's/^ii *\(python.*\)/\1/p'
}

# Installs a package file with apt-get, and says what came along.
apt_install() {
  local file
  file=$(basename "$1")
  step "apt-get install ./$file"
  in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$file" \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install failed"; }
  echo "$(grep -c '^Setting up' "$work/apt.log") packages set up, among them:"
  grep -E '^Setting up (kelvarin|python3-kelvarin|libsdl2|libsndfile1|libsoxr0|libncursesw6|libpng16|libcairo2|libfftw3-single3|libmosquitto1|libcpp-httplib0.11|libjs-chart.js|console-setup-linux|python3-numpy|python3-dask|python3-distributed|python3:)' \
    "$work/apt.log" || true
}

status=0
run() {
  echo "\$ $*"
  local rc=0
  in_root "$@" || rc=$?
  echo "(exit status $rc)"
  return $rc
}

apt_install "$deb"
python=$(installed_python)
if [ -n "$python" ]; then
  echo "kelvarin brought Python along:" $python
  status=1
else
  echo "no Python installed: kelvarin needs none"
fi

step "The installed programs"
run kelvarin --version || status=1
run kelvarin-scan --help >"$work/scan-help.txt" || status=1
head -n 12 "$work/scan-help.txt"
echo "..."
grep -q '^Usage: kelvarin-scan' "$work/scan-help.txt" || { echo "no usage line"; status=1; }
run kelvarin-pattern --version || status=1
run kelvarin-listen --version || status=1
unit=/usr/lib/systemd/system/kelvarin-listen@.service
echo "\$ grep -E '^(ExecStart|EnvironmentFile)=' $unit"
grep -E '^(ExecStart|EnvironmentFile)=' "$target$unit" || { echo "no unit"; status=1; }
grep -q '^ExecStart=/usr/bin/kelvarin-listen ' "$target$unit" || { echo "the unit names another executable"; status=1; }

step "The walkthrough on the installed demo recording, headless"
in_root mkdir -p /tmp/walk
run sh -c 'cd /tmp/walk && kelvarin --frontend headless --clock virtual --cd demo \
  --start-time "2001-03-07 09:05:00" --keys /usr/share/kelvarin/walkthrough.keys' || [ $? -eq 1 ] || status=1
log="$target/tmp/walk/listing.lst"
if [ -f "$log" ]; then
  # Every line but the Start and Finish entries (and the blank lines before
  # each Start) is a coincidence.
  coincidences=$(tr -d '\r' <"$log" | grep -cvE '^(Start:|Finish:|[[:space:]]*$)' || true)
  echo "listing.lst: $coincidences coincidences"
  tr -d '\r' <"$log" | sed -n '1,6p'
  [ "$coincidences" -gt 0 ] || status=1
else
  echo "no listing.lst"
  status=1
fi

step "kelvarin-listen --http: the live page with Debian's Chart.js"
# The walkthrough's chime on the demo at the real pace, so that the page stays up
# while this machine's curl asks for it (the root shares its network).
port=$((20000 + RANDOM % 20000))
in_root sh -c "cd /tmp/walk && exec kelvarin-listen -q --realtime --http 127.0.0.1:$port \
  -p pattern1.wav /usr/share/kelvarin/demo.wav" >"$work/listen.log" 2>&1 &
listener=$!
page_ok=0
for _ in $(seq 50); do
  if curl -sf "http://127.0.0.1:$port/healthz" >/dev/null 2>&1; then
    page_ok=1
    break
  fi
  kill -0 $listener 2>/dev/null || break
  sleep 0.2
done
if [ $page_ok = 1 ] && curl -sf "http://127.0.0.1:$port/chart.js" >"$work/chart.js" &&
  grep -q 'Chart' "$work/chart.js"; then
  echo "the page serves Chart.js from $(in_root dpkg-query -W -f='libjs-chart.js ${Version}' libjs-chart.js)"
else
  echo "no page with Chart.js:"
  cat "$work/listen.log"
  status=1
fi
kill -TERM $listener 2>/dev/null || true
wait $listener 2>/dev/null || true

if [ -n "$python_deb" ]; then
  apt_install "$python_deb"
  step "The Python module and kelvarin-archive"
  run python3 -c 'import kelvarin; print("kelvarin.__version__ =", kelvarin.__version__)' || status=1
  run kelvarin-archive --version || status=1
  # The walkthrough's pattern 1, the chime, found in the demo recording.
  run sh -c 'cd /tmp/walk && kelvarin-archive -q --workers 1 -p pattern1.wav -o found.csv \
    /usr/share/kelvarin/demo.wav && cat found.csv' || status=1
fi

if [ $status -eq 0 ]; then
  step "check-deb: the packages install on Debian 12 and their programs run"
else
  step "check-deb: FAILED (see above)"
fi
exit $status
