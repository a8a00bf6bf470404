#!/usr/bin/env bash
# cmake --install: the command and the user service that runs it, the
# service naming the command where the prefix put it.
set -u
build=${1:?usage: install_test.sh BUILD-DIR}
source "$(dirname "$0")/expect.sh"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || fail "install" "$(cat "$work/install.log")"
unit=$work/prefix/lib/systemd/user/corvane@.service
exec_line=$(grep '^ExecStart=' "$unit" 2>/dev/null)
if [ "$exec_line" = "ExecStart=$work/prefix/bin/corvane run --profile %i" ]; then
  passed=$((passed + 1))
else
  fail "unit_exec_start" "$exec_line"
fi
grep -q '^WantedBy=default.target$' "$unit" && passed=$((passed + 1)) || fail "unit_wanted_by" "$(cat "$unit")"
XDG_CONFIG_HOME=$work/config expect installed_runs 0 "" -- "$work/prefix/bin/corvane" profile list
summary
