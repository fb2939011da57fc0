#!/usr/bin/env bash
# mkgroup where no window can be opened: one line on standard error saying why, and exit
# status 1, instead of Qt's abort with a core dump.
#
#   no_display_test.sh <mkgroup>
set -uo pipefail
mkgroup=$1
failures=0
# case: environment given to mkgroup | what the line must name
cases=(
    "DISPLAY=|could not connect to display (DISPLAY is not set)"
    "DISPLAY=:65000|could not connect to display :65000"
)
for case in "${cases[@]}"; do
    settings=${case%%|*}
    expected="mkgroup needs a graphical display: ${case#*|}"
    err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "$settings" "$mkgroup" 2>&1 >/dev/null)
    status=$?
    if [[ $status -eq 1 && $err == "$expected" ]]; then
        echo "ok: $settings"
    else
        echo "FAILED: $settings: exit status $status, standard error:"
        printf '%s\n' "$err" | sed 's/^/    | /'
        echo "    expected exactly: $expected"
        failures=$((failures + 1))
    fi
done
[[ $failures -eq 0 ]]
