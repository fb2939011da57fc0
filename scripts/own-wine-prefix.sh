# shellcheck shell=bash
# Sourced (bash): a wine prefix and a wineserver of a test's own, made from the build's
# prefix. A wineserver answers for the network namespace and the display it started in,
# so a test that needs its own of either needs its own server, and with it its own prefix.
#
#   link_wine_prefix BASE TARGET  the copy alone, in TARGET (which may exist, empty)
#   own_wine_prefix BASE          the copy in a new temporary folder, exported as WINEPREFIX;
#                                 the shell's EXIT trap (replaced) ends its server and
#                                 removes it
#   start_wine_server [ARGS...]   the wineserver of WINEPREFIX and wine's helper processes,
#                                 which the first program under a fresh server starts: the
#                                 program is `wine ARGS` (by default cmd.exe /c exit)
#   add_taps COUNT                COUNT tap links t0, t1, ... with 10.20.N.1/24, for the
#                                 adapter list a wineserver started afterwards reports

# Hard links for the bulk of the prefix (wine only reads its programs and libraries), so
# the copy is fast and never fails on a temporary file that a test running meanwhile on
# BASE removes: such a file is simply not there. The users' folders are real copies with
# empty temporary folders: tests running meanwhile on BASE keep their files there, and a
# link would give such a file a second name (which the settings files refuse) and let the
# copy's programs write into it. The registry files are real copies too: the wineserver
# replaces them when it saves.
link_wine_prefix() {
  local base=$1 target=$2 entry file
  if [ ! -f "$base/system.reg" ]; then
    echo "${0##*/}: no wine prefix at $base" >&2
    return 1
  fi
  mkdir -p "$target/drive_c"
  for entry in "$base"/* "$base"/.[!.]* "$base"/drive_c/*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    case ${entry#"$base"/} in
      drive_c | drive_c/users) continue ;;
      drive_c/*) cp -al "$entry" "$target/drive_c/" 2>/dev/null || true ;;
      *) cp -al "$entry" "$target/" 2>/dev/null || true ;;
    esac
  done
  if [ -d "$base/drive_c/users" ]; then
    cp -a "$base/drive_c/users" "$target/drive_c/" 2>/dev/null || true
    for entry in "$target"/drive_c/users/*/Temp; do
      [ -d "$entry" ] && find "$entry" -mindepth 1 -delete 2>/dev/null
    done
  fi
  for file in system.reg user.reg userdef.reg .update-timestamp; do
    if [ -e "$base/$file" ]; then
      cp --remove-destination -p "$base/$file" "$target/$file" || return 1
    fi
  done
}

own_wine_prefix() {
  own_wine_prefix_dir=$(mktemp -d "${TMPDIR:-/tmp}/zendra-wine-XXXXXX") || return 1
  trap own_wine_prefix_remove EXIT
  link_wine_prefix "$1" "$own_wine_prefix_dir" || return 1
  export WINEPREFIX=$own_wine_prefix_dir
}

own_wine_prefix_remove() {
  WINEPREFIX=$own_wine_prefix_dir wineserver -k >/dev/null 2>&1 || true
  rm -rf "$own_wine_prefix_dir"
}

# Wine's background processes inherit the standard streams of whoever starts them, and a
# test runner waits for every holder of its pipes: all three go to /dev/null.
start_wine_server() {
  if [ $# -eq 0 ]; then set -- cmd.exe /c exit; fi
  wineserver -p </dev/null >/dev/null 2>&1
  wine "$@" </dev/null >/dev/null 2>&1 || true
}

add_taps() {
  local i
  for ((i = 0; i < $1; i++)); do
    ip tuntap add dev "t$i" mode tap
    ip addr add "10.20.$i.1/24" dev "t$i"
  done
}
