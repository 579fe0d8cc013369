#!/usr/bin/env bash
# kelvarin-listen's unit under a real systemd: a Debian 12 container booted
# with systemd-nspawn, the package kelvarin installed in it with apt-get, and
# an instance set up as the README's "Running unattended" says, on the demo
# recording played at the real pace. It must start, write its events,
# listing.lst and matched audio into /var/lib/kelvarin-listen/INSTANCE, read
# its patterns again on `systemctl reload` (SIGHUP), and on `systemctl stop`
# say "stopped" and exit 0, restarted never.
#
#   booted_unit_test.sh BUILD_DIR CPACK
#
# The container's root (debootstrap, with systemd) is made once and kept in
# BUILD_DIR/debian-root; each run boots it with a throw-away layer on top
# (--volatile=overlay), so it stays as made. Needs root (or sudo without a
# password), systemd-nspawn (systemd-container), debootstrap, and Debian's
# archive for the root and the package's dependencies.
# Exit status: 0 passed, 1 failed, 77 skipped (the reason is printed).
set -euo pipefail
build=$(cd "$1" && pwd)
cpack=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
instance=demo

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || skip "needs root, or sudo without a password"
  exec sudo -n "$0" "$@"
fi
for tool in systemd-nspawn debootstrap nsenter flock dpkg-deb; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh --tests installs it)"
done
# shellcheck source=../../scripts/debian-root.sh
source "$source_dir/scripts/debian-root.sh"

work=$(mktemp -d /tmp/kelvarin-booted-unit.XXXXXX)
nspawn=""
cleanup() {
  local status=$?
  if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
    # SIGTERM makes systemd-nspawn power the container off.
    kill -TERM "$nspawn" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nspawn" 2>/dev/null || true
    wait "$nspawn" 2>/dev/null || true
  fi
  if [ $status -ne 0 ] && [ $status -ne 77 ] && [ -f "$work/console.log" ]; then
    echo "--- the container's console:" >&2
    tail -n 40 "$work/console.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT  # the container is powered off on these as well

export LC_ALL=C
started_at=$EPOCHREALTIME
step() { echo "== [$(awk "BEGIN { printf \"%.1f s\", $EPOCHREALTIME - $started_at }")] $*"; }

step "The container's root (kept in $build/debian-root)"
root=$(cached_debian_root "$build/debian-root" "$build/debian-root.log" systemd systemd-sysv dbus) ||
  fail "no Debian root"

step "The package kelvarin (cpack -G DEB)"
mkdir -p "$work/share"
(cd "$build" && "$cpack" -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(find "$work/package" -maxdepth 1 -name 'kelvarin_*.deb')
[ -n "$deb" ] || fail "cpack made no kelvarin_*.deb"
cp "$deb" "$work/share/"
cat >"$work/share/$instance.conf" <<'CONF'
INPUT=/usr/share/kelvarin/demo.wav
PATTERNS=/etc/kelvarin/listen/chime.wav
OPTIONS=--realtime --status-every 0
CONF

step "Booting it (systemd-nspawn -b)"
machine="kelvarin-test-$$"
systemd-nspawn --quiet --register=no --keep-unit --volatile=overlay -D "$root" -M "$machine" \
  --bind-ro="$work/share:/mnt/kelvarin" -b </dev/null >"$work/console.log" 2>&1 &
nspawn=$!
# The container's PID 1 is the child of systemd-nspawn that runs systemd (the
# child that sets the namespaces up comes first, and goes).
container=""
for _ in $(seq 300); do
  container=$(ps --ppid "$nspawn" -o pid=,comm= | awk '$2 == "systemd" { print $1; exit }' || true)
  [ -n "$container" ] && break
  kill -0 "$nspawn" 2>/dev/null || fail "systemd-nspawn ended at once"
  sleep 0.1
done
[ -n "$container" ] || fail "the container's systemd never started"
inside() {
  nsenter -t "$container" -m -u -i -n -p -- \
    /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}
state=$(inside timeout 60 systemctl is-system-running --wait || true)
case $state in
  running | degraded) echo "systemd in the container: $state" ;;
  *) fail "the container's systemd is '$state', not running" ;;
esac

step "apt-get install ./$(basename "$deb")"
install_kelvarin() {
  inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "/mnt/kelvarin/$(basename "$deb")" >>"$work/apt.log" 2>&1
}
# A root kept for long may list versions the mirror no longer has.
install_kelvarin || { inside apt-get update -q >>"$work/apt.log" 2>&1 && install_kelvarin; } ||
  { cat "$work/apt.log"; fail "apt-get install failed"; }
echo "$(grep -c '^Setting up' "$work/apt.log") packages set up"
python=$(inside dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' | sed -n 's/^ii *\(python.*\)/\1/p')
[ -z "$python" ] || fail "kelvarin brought Python along: $python"

step "The instance $instance, set up as the README says"
inside mkdir -p /etc/kelvarin/listen
inside cp "/mnt/kelvarin/$instance.conf" "/etc/kelvarin/listen/$instance.conf"
# The demo recording's first chime starts 1.0 s in.
inside kelvarin-pattern /usr/share/kelvarin/demo.wav --at 1.0 -o /etc/kelvarin/listen/chime.wav
state_dir=/var/lib/kelvarin-listen/$instance
events=$state_dir/events.jsonl
unit=kelvarin-listen@$instance

journal() { inside journalctl -u "$unit" --no-pager -o cat | tail -n 30; }
# Waits up to SECONDS for a line of the events file that holds TEXT.
await_event() {
  local text=$1 seconds=$2
  for _ in $(seq $((seconds * 10))); do
    inside grep -q -- "$text" "$events" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "--- $events:" >&2
  inside cat "$events" >&2 2>/dev/null || echo "(none)" >&2
  echo "--- journalctl -u $unit:" >&2
  journal >&2
  fail "no event with $text in $seconds s"
}
property() { inside systemctl show -P "$1" "$unit"; }

step "systemctl start $unit"
inside systemctl start "$unit" || { journal; fail "systemctl start failed"; }
await_event '"event":"started"' 10
[ "$(property ActiveState)" = active ] || { journal; fail "the unit is $(property ActiveState)"; }
echo "$events: $(inside head -c 120 "$events")..."
# The chime is final within two blocks of its end (4.4 s).
await_event '"event":"occurrence"' 20
match=$(inside sed -n 's/.*"match_file":"\([^"]*\)".*/\1/p' "$events" | head -n 1)
case $match in
  "$state_dir"/matches/chime-*.wav) inside test -s "$match" || fail "no $match" ;;
  *) fail "the occurrence names no matched audio in $state_dir/matches: '$match'" ;;
esac
inside test -s "$state_dir/listing.lst" || fail "no $state_dir/listing.lst"
echo "occurrence: $match"

step "systemctl reload $unit"
inside systemctl reload "$unit" || { journal; fail "systemctl reload failed"; }
await_event '"event":"reloaded"' 10

step "systemctl stop $unit"
inside systemctl stop "$unit" || { journal; fail "systemctl stop failed"; }
last=$(inside tail -n 1 "$events")
echo "last event: $last"
case $last in
  '{"event":"stopped",'*'"reason":"signal","signal":"SIGTERM"'*) ;;
  *) fail "the last event is not stopped by SIGTERM" ;;
esac
for expected in Result=success ExecMainStatus=0 NRestarts=0 ActiveState=inactive; do
  got=$(property "${expected%%=*}")
  [ "${expected%%=*}=$got" = "$expected" ] || { journal; fail "${expected%%=*} is $got, not ${expected#*=}"; }
done
echo "Result=success ExecMainStatus=0 NRestarts=0"
step "passed"
