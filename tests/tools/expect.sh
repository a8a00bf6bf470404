# Shared by the command tests: a scratch folder, counters and two checks.
# Source it, run checks, end with `summary`.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

# fail NAME [OUTPUT]: counts a failure and shows what was seen.
fail() {
  echo "FAIL $1"
  [ -n "${2:-}" ] && sed 's/^/    /' <<<"$2"
  failures=$((failures + 1))
}

# expect NAME EXIT_CODE PATTERN -- command...: runs the command, checks its
# exit code and that its output (stdout and stderr) matches PATTERN.
expect() {
  local name=$1 code=$2 pattern=$3
  shift 4
  local out rc
  out=$("$@" 2>&1)
  rc=$?
  if [ "$rc" -ne "$code" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    fail "$name: exit $rc (wanted $code)" "$out"
  else
    passed=$((passed + 1))
  fi
}

# summary: the closing line CTest reads, and the exit status.
summary() {
  echo "$passed passed, $failures failed"
  [ "$failures" -eq 0 ]
}
