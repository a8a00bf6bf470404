#!/usr/bin/env bash
# corvane run against a provider library that records the host's calls:
# the library found through the service declaration, the outbox submitted
# (taken messages to the sent folder, refused ones kept), delivered mail in
# the inbox as a mail client reads it, --once waiting for the flush, and a
# running service logging off on SIGTERM.
set -u
corvane=${1:?usage: run_command_test.sh CORVANE FAKE-PROVIDER}
provider=$(realpath "${2:?usage: run_command_test.sh CORVANE FAKE-PROVIDER}")
py=/usr/bin/python3
reader="$(dirname "$0")/maildir_reader.py"
source "$(dirname "$(dirname "$0")")/expect.sh"
export XDG_CONFIG_HOME=$work/config
export FAKE_PROVIDER_LOG=$work/calls.log
export XDG_STATE_HOME=$work/state
unset CORVANE_PROFILE MAILDIR
mail=$work/mail

mkdir -p "$XDG_CONFIG_HOME/Tavrik"
cat >"$XDG_CONFIG_HOME/Tavrik/mapisvc.inf" <<INF
[Services]
SMTPSERV=Workgroup Corvane
[SMTPSERV]
PR_DISPLAY_NAME=Workgroup Corvane Service
Providers=SMTP_XP
[SMTP_XP]
PR_PROVIDER_DLL_NAME=$provider
PR_RESOURCE_TYPE=MAPI_TRANSPORT_PROVIDER
INF
"$corvane" profile create office --set MailboxFolder="$mail" >/dev/null

# wait_for PATTERN FILE: until the file holds the pattern, 20 s at most.
wait_for() {
  local deadline=$((SECONDS + 20))
  while ! grep -qE -- "$1" "$2" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# --once: one taken, one refused, two delivered; a refusal fails the run.
head -c 5000 /dev/urandom >"$work/data.bin"
"$corvane" send --profile office --to bob@example.org --cc carl@example.org --subject "report" \
  --attach "$work/data.bin"
printf 'Subject: refuse this\n\nx\n' | "$corvane" sendmail --profile office bob@example.org
FAKE_PROVIDER_INCOMING=2 expect once_refusal_fails 1 "outbox: kept .*the provider answered 0x00000002" -- \
  "$corvane" run --profile office --once
expect_line() {
  if grep -qE -- "$2" "$FAKE_PROVIDER_LOG"; then passed=$((passed + 1)); else fail "$1: $2" "$(cat "$FAKE_PROVIDER_LOG")"; fi
}
expect_line init "^init 65552$"
expect_line logon "^logon office$"
expect_line submit "^submit report recipients=2 attachments=1$"
expect_line flush "^flush 6$"
expect_line delivered "^start incoming 1$"
# Log-off comes last, after the deliveries, then the shutdown.
if [ "$(tail -2 "$FAKE_PROVIDER_LOG" | tr '\n' ' ')" = "logoff shutdown " ]; then passed=$((passed + 1)); else fail "logoff_last" "$(cat "$FAKE_PROVIDER_LOG")"; fi
[ "$(ls "$mail/.Sent/cur" | wc -l)" -eq 1 ] && passed=$((passed + 1)) || fail "taken_to_sent"
[ "$(ls "$mail/.Outbox/new" | wc -l)" -eq 1 ] && grep -q "refuse this" "$mail/.Outbox/new/"* &&
  passed=$((passed + 1)) || fail "refused_kept"
out=$("$py" "$reader" "$mail")
if "$py" -c "
import json, sys, hashlib
ms = [json.loads(l) for l in sys.argv[1].splitlines() if l]
ok = sorted(m['subject'] for m in ms) == ['incoming 1', 'incoming 2'] and all(
    m['attachments'] == [{'name': 'fake.bin', 'size': 7, 'sha256': hashlib.sha256(bytes([0,1,2,255,13,10,46])).hexdigest()}]
    and m['body'].startswith('Hello from the fake.') for m in ms)
sys.exit(0 if ok else 1)" "$out"; then passed=$((passed + 1)); else fail "inbox_read_by_client" "$out"; fi

expect status_never_before 3 "never ran" -- env XDG_STATE_HOME="$work/other" "$corvane" status --profile office
expect status_after_once 3 "not running \(last stopped 2" -- "$corvane" status --profile office
expect status_counts 3 "1 submitted, 2 delivered, 1 failed" -- "$corvane" status --profile office
expect status_exchange 3 "last exchange: +2[-0-9 :]+ \(ok\)" -- "$corvane" status --profile office

# Without refusals --once succeeds.
rm "$mail/.Outbox/new/"* "$FAKE_PROVIDER_LOG"
printf 'Subject: fine\n\nx\n' | "$corvane" sendmail --profile office bob@example.org
expect once_ok 0 "submitted 1, delivered 0" -- "$corvane" run --profile office --once

# The service: a message submitted while it runs goes out at once; SIGTERM
# logs off and ends it with status 0.
rm -f "$FAKE_PROVIDER_LOG"
"$corvane" run --profile office >"$work/service.log" 2>&1 &
service=$!
wait_for "^idle$" "$FAKE_PROVIDER_LOG" && passed=$((passed + 1)) || fail "service_idles" "$(cat "$work/service.log")"
printf 'Subject: while running\n\nx\n' | "$corvane" sendmail --profile office bob@example.org
wait_for "^submit while running" "$FAKE_PROVIDER_LOG" && passed=$((passed + 1)) || fail "service_submits"
expect status_running 0 "running \(pid $service, since" -- "$corvane" status --profile office
kill -TERM "$service"
wait "$service"
rc=$?
[ $rc -eq 0 ] && passed=$((passed + 1)) || fail "service_exit: $rc" "$(cat "$work/service.log")"
if [ "$(tail -2 "$FAKE_PROVIDER_LOG" | tr '\n' ' ')" = "logoff shutdown " ]; then passed=$((passed + 1)); else fail "service_logoff" "$(cat "$FAKE_PROVIDER_LOG")"; fi

# The dial-up state, as the phonebook's check command sees it.
expect status_no_dialup 3 "dial-up: +none \(an always-on link\)" -- "$corvane" status --profile office
"$corvane" profile configure office --set "DialUpName=Office link" >/dev/null
expect status_unknown_entry 3 "dial-up: +entry Office link, not in the phonebook" -- "$corvane" status --profile office
cat >"$XDG_CONFIG_HOME/Tavrik/phonebook.ini" <<INI
[Office link]
up = touch '$work/link-up'
check = test -e '$work/link-up'
INI
expect status_link_down 3 "dial-up: +entry Office link, not connected" -- "$corvane" status --profile office
touch "$work/link-up"
expect status_link_up 3 "dial-up: +entry Office link, connected" -- "$corvane" status --profile office

# What cannot run.
expect no_profile 1 "There is no profile 'home'" -- "$corvane" run --profile home --once
printf '[Services]\nX=Y\n[X]\nProviders=P\n[P]\nPR_PROVIDER_DLL_NAME=/nowhere/crvxport.so\n' >"$XDG_CONFIG_HOME/Tavrik/mapisvc.inf"
expect no_library 1 "library '/nowhere/crvxport.so' cannot be found" -- "$corvane" run --profile office --once

summary
