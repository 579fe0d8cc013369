# A fresh Debian 12 root made with debootstrap, for scripts/check-deb.sh and
# the booted-systemd test (tests/systemd). Sourced, not run:
#
#   source scripts/debian-root.sh
#   debian_mirror                          the mirror to use (see below)
#   make_debian_root ROOT LOG [PACKAGE...]  debootstrap --variant=minbase into
#                                          ROOT, with PACKAGEs besides; the
#                                          log goes to LOG, its end to standard
#                                          error when it fails
#   cached_debian_root CACHE LOG [PACKAGE...]
#                                          the same root kept in CACHE and made
#                                          again only when the packages asked
#                                          for change; prints its path
#
# The mirror is DEBIAN_MIRROR, else the one apt on this machine takes Debian
# 12 from, else http://deb.debian.org/debian.
debian_suite=bookworm

debian_mirror() {
  if [ -n "${DEBIAN_MIRROR:-}" ]; then
    echo "$DEBIAN_MIRROR"
    return
  fi
  local found
  # deb822 sources (URIs: ... then Suites: ...) and one-line sources alike.
  found=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v suite="$debian_suite" '
    /^URIs:/ { uri = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite && uri != "") { print uri; exit } }')
  if [ -z "$found" ]; then
    found=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk -v suite="$debian_suite" '
      $1 == "deb" { for (i = 2; i < NF; i++) if ($(i + 1) == suite && $i ~ /^https?:/) { print $i; exit } }')
  fi
  echo "${found:-http://deb.debian.org/debian}"
}

make_debian_root() {
  local root=$1 log=$2
  shift 2
  local include=()
  if [ $# -gt 0 ]; then
    include=("--include=$(
      IFS=,
      echo "$*"
    )")
  fi
  if ! debootstrap --variant=minbase "${include[@]}" "$debian_suite" "$root" "$(debian_mirror)" \
    >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "debootstrap into $root failed (the whole log: $log)" >&2
    return 1
  fi
}

cached_debian_root() {
  local cache=$1 log=$2
  shift 2
  local wanted="debootstrap --variant=minbase $debian_suite $* from $(debian_mirror)"
  local root="$cache/root"
  mkdir -p "$cache"
  (
    # One maker at a time; the others wait for its root.
    flock 9
    if [ -f "$cache/made-by" ] && [ "$(cat "$cache/made-by")" = "$wanted" ] && [ -d "$root" ]; then
      exit 0
    fi
    rm -rf "$root" "$cache/made-by" "$cache/making"
    make_debian_root "$cache/making" "$log" "$@" || exit 1
    mv "$cache/making" "$root"
    echo "$wanted" >"$cache/made-by"
  ) 9>"$cache/lock" || return 1
  echo "$root"
}
