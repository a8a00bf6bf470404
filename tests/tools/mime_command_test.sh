#!/usr/bin/env bash
# corvane mime: composing from JSON, reading files back (POP3 and SMTP
# readings), and the messages and exit codes for bad input.
set -u
corvane=${1:?usage: mime_command_test.sh CORVANE}
py=/usr/bin/python3
source "$(dirname "$0")/expect.sh"

# check NAME PYTHON-EXPRESSION FILE: the expression, over the JSON object `m`
# read from the first line of FILE, must be true.
check() {
  local name=$1 expression=$2 file=$3
  if "$py" -c "import json,sys; m=json.loads(open(sys.argv[1]).readline()); sys.exit(0 if ($expression) else 1)" "$file"; then
    passed=$((passed + 1))
  else
    fail "$name: $expression" "$(head -c 2000 "$file")"
  fi
}

printf 'line one\nline two\n' >"$work/notes.txt"
cat >"$work/message.json" <<JSON
{"subject": "Quarterly figures",
 "body": "Dear all,\r\n.see the files.\r\n",
 "sender": {"name": "Ann", "address": "ann@corvane.test"},
 "recipients": [{"address": "bob@example.org", "type": 1},
                {"name": "Carl", "address": "carl@example.org", "type": 2},
                {"address": "dora@example.org", "type": 3}],
 "attachments": [{"path": "$work/notes.txt"},
                 {"fileName": "bytes.bin", "data": "AAEC/w=="}]}
JSON

# The exact text for a fixed date, without attachments.
printf '{"subject":"S","body":"B","sender":{"address":"a@x"},"recipients":[{"address":"b@y","type":1}]}' >"$work/small.json"
"$corvane" mime compose --date "Tue, 07 Jan 97 10:20:30 +0100" <"$work/small.json" >"$work/small.txt"
printf 'Date: Tue, 07 Jan 97 10:20:30 +0100\r\nFrom: a@x\r\nSubject: S\r\nSender: a@x\r\nTo: b@y\r\ncc: \r\nBcc: \r\nMIME-Version: 1.0\r\nContent-type: text/plain; charset=US-ASCII\r\nContent-Transfer-Encoding: 7bit\r\n\r\nB' >"$work/small.expected"
if cmp -s "$work/small.txt" "$work/small.expected"; then passed=$((passed + 1)); else fail "compose_exact" "$(cat -A "$work/small.txt")"; fi
"$corvane" mime compose --uuencode --date "Tue, 07 Jan 97 10:20:30 +0100" <"$work/small.json" >"$work/small-uu.txt"
printf 'Date: Tue, 07 Jan 97 10:20:30 +0100\r\nFrom: a@x\r\nSubject: S\r\nSender: a@x\r\nTo: b@y\r\ncc: \r\nBcc: \r\n\r\nB\r\n' >"$work/small-uu.expected"
if cmp -s "$work/small-uu.txt" "$work/small-uu.expected"; then passed=$((passed + 1)); else fail "compose_uu_exact" "$(cat -A "$work/small-uu.txt")"; fi

# Both modes read back to the same message.
for mode in mime uuencode; do
  flag=""
  [ $mode = uuencode ] && flag=--uuencode
  if "$corvane" mime compose $flag --date "Tue, 07 Jan 97 10:20:30 +0100" <"$work/message.json" >"$work/$mode.txt"; then
    passed=$((passed + 1))
  else
    fail "compose_$mode exit code"
  fi
  TZ=UTC "$corvane" mime parse "$work/$mode.txt" >"$work/$mode.json" || fail "parse_$mode exit code"
  check "${mode}_body" 'm["body"].rstrip("\r\n") == "Dear all,\r\n.see the files."' "$work/$mode.json"
  check "${mode}_subject" 'm["subject"] == "Quarterly figures"' "$work/$mode.json"
  check "${mode}_date" 'm["date"] == "1997-01-07T09:20:30+00:00"' "$work/$mode.json"
  check "${mode}_recipients" '[(r["address"], r["type"]) for r in m["recipients"]] == [("bob@example.org", 1), ("carl@example.org", 2)]' "$work/$mode.json"
  # The blind copy is named in the envelope only, never in the text.
  if grep -q 'dora@example.org' "$work/$mode.txt"; then fail "${mode}_blind_copy_hidden" "$(head -c 600 "$work/$mode.txt")"; else passed=$((passed + 1)); fi
  check "${mode}_sender" 'm["sender"]["address"] == "ann@corvane.test"' "$work/$mode.json"
  check "${mode}_attachments" '[(a["fileName"], a["size"], a["sha256"][:16]) for a in m["attachments"]] == [("notes.txt", 18, "e9024f1a07d29d52"), ("bytes.bin", 4, "3d1f57c984978ef9")]' "$work/$mode.json"
done

# An unreadable attachment is left out, said so, and the exit code says so.
printf '{"subject":"x","attachments":[{"path":"%s/missing.doc"}]}' "$work" >"$work/missing.json"
expect left_out 1 "corvane: The attachment '.*/missing.doc' could not be read and was left out\." -- \
  "$corvane" mime compose <"$work/missing.json"

# As the SMTP server role reads it: envelope sender and recipients only.
"$corvane" mime parse --smtp --from env@x.test --rcpt to:one@x.test --rcpt CC:two@x.test "$work/mime.txt" >"$work/smtp.json"
check smtp_envelope '(m["sender"]["address"], [(r["address"], r["type"]) for r in m["recipients"]]) == ("env@x.test", [("one@x.test", 1), ("two@x.test", 2)])' "$work/smtp.json"
check smtp_content 'm["subject"] == "Quarterly figures" and len(m["attachments"]) == 2' "$work/smtp.json"

# Several files give one line each; a file that cannot be read fails alone.
out=$("$corvane" mime parse "$work/mime.txt" "$work/nothing.eml" "$work/uuencode.txt" 2>"$work/err.txt")
rc=$?
if [ "$rc" -eq 1 ] && [ "$(wc -l <<<"$out")" -eq 2 ] && grep -q "Cannot read the file '$work/nothing.eml'!" "$work/err.txt"; then
  passed=$((passed + 1))
else
  fail "parse_several: exit $rc" "$out$(cat "$work/err.txt")"
fi

expect bad_rcpt 2 "is not of the form TYPE:ADDRESS" -- "$corvane" mime parse --rcpt nobody "$work/mime.txt"
expect bad_json 1 "not valid JSON" -- bash -c "echo '{oops' | '$corvane' mime compose"
expect bad_attachment 1 "needs either a path or base64 data" -- bash -c "echo '{\"attachments\":[{\"fileName\":\"a\"}]}' | '$corvane' mime compose"
expect bad_option 2 "usage: corvane mime parse" -- "$corvane" mime compose --frobnicate
expect usage 2 "usage: corvane mime parse" -- "$corvane" mime parse

summary
