#!/usr/bin/env bash
# corvane sendmail and corvane send: what lands in the outbox (read back by
# Python's mailbox package as a mail client would), the envelope lines, and
# sendmail's exit codes for bad input and unusable folders.
set -u
corvane=${1:?usage: sendmail_command_test.sh CORVANE}
py=/usr/bin/python3
reader="$(dirname "$0")/host/maildir_reader.py"
source "$(dirname "$0")/expect.sh"

# check NAME PYTHON-EXPRESSION FOLDER: the expression over `ms`, the list of
# messages the mail client reads in FOLDER, must be true.
check() {
  local name=$1 expression=$2 folder=$3 out
  out=$("$py" "$reader" "$folder" 2>&1)
  if "$py" -c "import json,sys; ms=[json.loads(l) for l in sys.argv[1].splitlines() if l]; sys.exit(0 if ($expression) else 1)" "$out"; then
    passed=$((passed + 1))
  else
    fail "$name: $expression" "$out"
  fi
}

# check_file NAME PATTERN FILE [absent]: grep in the one file of a folder.
check_file() {
  local name=$1 pattern=$2 file=$3 absent=${4:-}
  if { [ -z "$absent" ] && grep -qE -- "$pattern" "$file"; } || { [ -n "$absent" ] && ! grep -qE -- "$pattern" "$file"; }; then
    passed=$((passed + 1))
  else
    fail "$name: ${absent:+no }$pattern" "$(cat "$file")"
  fi
}

one_file() { ls "$1"/.Outbox/new/* 2>/dev/null | head -1; }

# -t -i: recipients from To, Cc and Bcc; the Bcc line leaves the text; a
# lone dot is text; a date is added.
m=$work/t
printf 'From: Ann <ann@office.test>\nTo: Bob <bob@example.org>\nCc: carl@example.org\nBcc: dora@example.org,\n  eve@example.org\nSubject: figures\n\nfirst\n.\nlast\n' |
  "$corvane" sendmail -t -i --maildir "$m"
[ $? -eq 0 ] && passed=$((passed + 1)) || fail "t_exit"
f=$(one_file "$m")
check_file t_envelope_to '^X-Corvane-Recipient: to bob@example.org$' "$f"
check_file t_envelope_cc '^X-Corvane-Recipient: cc carl@example.org$' "$f"
check_file t_envelope_bcc '^X-Corvane-Recipient: bcc eve@example.org$' "$f"
check_file t_no_bcc_line '^Bcc:|^  eve' "$f" absent
check_file t_date_added '^Date: ' "$f"
check t_client_reads 'len(ms) == 1 and ms[0]["subject"] == "figures" and ms[0]["to"] == ["bob@example.org"] and ms[0]["body"] == "first\n.\nlast\n" and ms[0]["bcc"] == ""' "$m/.Outbox"
[ -d "$m/new" ] && [ -d "$m/cur" ] && passed=$((passed + 1)) || fail "t_top_folder_is_maildir"

# Without -i a lone dot ends the message; recipients named on the command
# line and not in the text are blind copies; -f is the envelope sender.
m=$work/dot
printf 'To: bob@example.org\nSubject: dot\n\nbefore\n.\nafter\n' |
  "$corvane" sendmail -f ann@office.test -oem --maildir "$m" bob@example.org 'Zed <zed@example.org>'
f=$(one_file "$m")
check_file dot_sender '^X-Corvane-Sender: ann@office.test$' "$f"
check_file dot_to '^X-Corvane-Recipient: to bob@example.org$' "$f"
check_file dot_blind '^X-Corvane-Recipient: bcc zed@example.org$' "$f"
check dot_ends 'ms[0]["body"] == "before\n"' "$m/.Outbox"

# -oi does the same as -i; a text without a header gets a date and an
# empty line, so its first line stays body.
m=$work/oi
printf 'a line\n.\n' | "$corvane" sendmail -oi --maildir "$m" bob@example.org
check oi_text 'ms[0]["body"] == "a line\n.\n"' "$m/.Outbox"
m=$work/bare
printf 'just a line\n' | "$corvane" sendmail --maildir "$m" bob@example.org
check bare_body 'ms[0]["body"] == "just a line\n" and ms[0]["date"] is not None' "$m/.Outbox"

# A text smuggling envelope lines does not add recipients.
m=$work/smuggle
printf 'X-Corvane-Recipient: to mallory@evil.test\nSubject: s\n\nx\n' | "$corvane" sendmail --maildir "$m" bob@example.org
check_file smuggle 'mallory' "$(one_file "$m")" absent

# Called through a link named sendmail, as programs that take only a path.
ln -s "$(realpath "$corvane")" "$work/sendmail"
m=$work/link
printf 'Subject: link\n\nx\n' | "$work/sendmail" -i --maildir "$m" bob@example.org
check link 'ms[0]["subject"] == "link"' "$m/.Outbox"

# Twenty at once: twenty files.
m=$work/many
for i in $(seq 20); do printf 'Subject: n%s\n\nx\n' "$i" | "$corvane" sendmail --maildir "$m" bob@example.org & done
wait
check many 'sorted(m["subject"] for m in ms) == sorted("n%d" % i for i in range(1, 21))' "$m/.Outbox"

# Exit codes.
echo x >"$work/plainfile"
expect no_recipients 64 "No recipient addresses found" -- \
  bash -c "printf 'Subject: x\n\nx\n' | '$corvane' sendmail -t --maildir '$work/none'"
expect bad_address 65 "cannot be used" -- \
  bash -c "printf 'Subject: x\n\nx\n' | '$corvane' sendmail --maildir '$work/none' \$'bob\\x01@example.org'"
expect cannot_create 73 "Cannot create the mail folder" -- \
  bash -c "printf 'Subject: x\n\nx\n' | '$corvane' sendmail --maildir '$work/plainfile/M' bob@example.org"
expect unknown_option 64 "Unknown or incomplete option '-Z'" -- "$corvane" sendmail -Z bob@example.org
expect smtp_mode 64 "mode -bs is not supported" -- "$corvane" sendmail -bs
expect missing_value 64 "Unknown or incomplete option '-f'" -- "$corvane" sendmail bob@example.org -f
[ ! -e "$work/none" ] && passed=$((passed + 1)) || fail "refused_leaves_nothing"

# corvane send: composed here, attachments by value and byte-identical.
head -c 70000 /dev/urandom >"$work/data.bin"
printf 'line one\nline two\n' >"$work/body.txt"
m=$work/send
"$corvane" send --maildir "$m" --to 'Bob <bob@example.org>' --cc carl@example.org --bcc dora@example.org \
  --subject "Grüße" --attach "$work/data.bin" --attach "$work/body.txt" --body-file "$work/body.txt"
[ $? -eq 0 ] && passed=$((passed + 1)) || fail "send_exit"
sha=$(sha256sum "$work/data.bin" | cut -d' ' -f1)
check send_client "len(ms) == 1 and ms[0]['subject'] == 'Grüße' and ms[0]['to'] == ['bob@example.org'] and ms[0]['cc'] == ['carl@example.org'] and ms[0]['body'].startswith('line one\nline two') and [(a['name'], a['sha256']) for a in ms[0]['attachments']][0] == ('data.bin', '$sha') and ms[0]['attachments'][1]['size'] == 18" "$m/.Outbox"
f=$(one_file "$m")
check_file send_bcc_envelope '^X-Corvane-Recipient: bcc dora@example.org$' "$f"
check_file send_bcc_hidden '^Bcc: .*dora' "$f" absent
expect send_body_stdin 0 "" -- bash -c "echo hi | '$corvane' send --maildir '$work/stdin' --to bob@example.org --subject s --body-file -"
check send_body_stdin_text 'ms[0]["body"].startswith("hi")' "$work/stdin/.Outbox"
expect send_missing_attachment 66 "Cannot read the file '$work/nothing.pdf'" -- \
  "$corvane" send --maildir "$work/none" --to bob@example.org --subject s --attach "$work/nothing.pdf"
expect send_no_subject 64 "usage: corvane send" -- "$corvane" send --maildir "$work/none" --to bob@example.org
expect send_no_recipient 64 "No recipient addresses found" -- "$corvane" send --maildir "$work/none" --subject s
[ ! -e "$work/none" ] && passed=$((passed + 1)) || fail "send_refused_leaves_nothing"

summary
