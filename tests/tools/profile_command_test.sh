#!/usr/bin/env bash
# corvane profile: settings by name over the registry defaults, refusals that
# leave the profile file alone; and the commands that find their mailbox
# folder and storage file through a profile.
set -u
corvane=${1:?usage: profile_command_test.sh CORVANE FAKE-PROVIDER}
fake_provider=$(realpath "${2:?usage: profile_command_test.sh CORVANE FAKE-PROVIDER}")
py=/usr/bin/python3
source "$(dirname "$0")/expect.sh"
export XDG_CONFIG_HOME=$work/config
unset CORVANE_PROFILE MAILDIR
mkdir -p "$XDG_CONFIG_HOME/Tavrik"
# A registry default, as setup writes it.
printf '[Connection]\nConnectFreq=45\n' >"$XDG_CONFIG_HOME/Tavrik/Corvane.conf"
profile=$XDG_CONFIG_HOME/Tavrik/Profiles/office.profile

expect create 0 "" -- "$corvane" profile create office --set UseModem=0 --set DataSourceName=CorvaneMail \
  --set Filename="$work/queues.dat" --set MailboxFolder="$work/mail"
expect show_set 0 "UseModem +0$" -- "$corvane" profile show office
expect show_default_from_registry 0 "ConnectFreq +45  \(default\)" -- "$corvane" profile show office
expect show_builtin_default 0 "AttachmentOptions +1  \(default\)" -- "$corvane" profile show office
expect show_data_source 0 "DataSourceName +CorvaneMail$" -- "$corvane" profile show office
expect show_mailbox 0 "MailboxFolder +$work/mail$" -- "$corvane" profile show office
expect configure 0 "" -- "$corvane" profile configure office --set ConnectOption=1 --set ConnectFreq=10 \
  --set HostAddress=mail.example.org
expect configured 0 "ConnectFreq +10$" -- "$corvane" profile show office
expect list 0 "^office$" -- "$corvane" profile list
[ "$(stat -c %a "$profile")" = 600 ] && passed=$((passed + 1)) || fail "profile_mode" "$(stat -c %a "$profile")"

# Refusals change nothing.
before=$(sha256sum <"$profile")
expect bad_value 1 "The value in 'ConnectOption=3' is not valid" -- "$corvane" profile configure office --set ConnectOption=3
expect not_a_number 1 "not valid" -- "$corvane" profile configure office --set ConnectFreq=ten
expect unknown_key 1 "There is no setting 'Colour'" -- "$corvane" profile configure office --set Colour=blue
expect half_applied 1 "not valid" -- "$corvane" profile configure office --set HostAddress=x --set UseModem=2
expect exists 1 "The profile 'office' exists already" -- "$corvane" profile create office
expect sheet_without_display 1 "there is no display" -- \
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$corvane" profile configure office --ui
[ "$(sha256sum <"$profile")" = "$before" ] && passed=$((passed + 1)) || fail "refusals_leave_file"
# Create and configure go through the declared provider library's service
# entry: without --ui it is called without the sheet and must accept before
# the settings are written; a refusal, a cancelled sheet or a missing library
# leaves no new profile and the old one as it was.
declaration=$XDG_CONFIG_HOME/Tavrik/mapisvc.inf
declare_library() {
  printf '[Services]\nCorvane=Corvane\n[Corvane]\nProviders=Transport\n[Transport]\nPR_PROVIDER_DLL_NAME=%s\n' \
    "$1" >"$declaration"
}
declare_library "$fake_provider"
entry_log=$work/entry.log
export FAKE_PROVIDER_LOG=$entry_log
new_profile=$XDG_CONFIG_HOME/Tavrik/Profiles/spare.profile
expect entry_refuses 1 "did not accept the profile's settings \(error 0x8004010F\)" -- \
  env FAKE_PROVIDER_ENTRY_RESULT=8004010F "$corvane" profile create spare --set UseModem=0
expect entry_cancels_sheet 1 "" -- \
  env FAKE_PROVIDER_ENTRY_RESULT=80040113 QT_QPA_PLATFORM=offscreen "$corvane" profile create spare --ui
[ ! -e "$new_profile" ] && passed=$((passed + 1)) || fail "no_profile_after_refusal_or_cancel"
expect entry_cancels_configure 1 "" -- \
  env FAKE_PROVIDER_ENTRY_RESULT=80040113 QT_QPA_PLATFORM=offscreen "$corvane" profile configure office --ui \
  --set HostAddress=changed.example.org
expect entry_accepts 0 "" -- "$corvane" profile configure office --set HostAddress=other.example.org
[ "$(cat "$entry_log")" = $'entry 0 2\nentry 2 2\nentry 2 3\nentry 0 3' ] && passed=$((passed + 1)) || fail "entry_calls" "$(cat "$entry_log")"
expect entry_accepted_written 0 "HostAddress +other.example.org$" -- "$corvane" profile show office
before=$(sha256sum <"$profile")
declare_library "$work/absent/crvxport.so"
expect no_library 1 "cannot be found" -- "$corvane" profile configure office --set HostAddress=x.example.org
[ "$(sha256sum <"$profile")" = "$before" ] && passed=$((passed + 1)) || fail "no_library_leaves_file"
rm "$declaration"
unset FAKE_PROVIDER_LOG

expect missing 1 "There is no profile 'home'" -- "$corvane" profile show home
expect bad_name 1 "cannot be the name of a profile" -- "$corvane" profile create ../escape
expect usage 2 "usage: corvane profile" -- "$corvane" profile configure office
printf 'corvane-profile 9\n' >"$XDG_CONFIG_HOME/Tavrik/Profiles/broken.profile"
expect unreadable 1 "Cannot read the profile" -- "$corvane" profile show broken

# sendmail and send find the mailbox through the profile, by option or
# by the environment.
printf 'Subject: via profile\n\nx\n' | "$corvane" sendmail --profile office bob@example.org
ls "$work/mail/.Outbox/new/"* >/dev/null 2>&1 && passed=$((passed + 1)) || fail "sendmail_profile"
CORVANE_PROFILE=office "$corvane" send --to bob@example.org --subject "by env"
[ "$(ls "$work/mail/.Outbox/new" | wc -l)" -eq 2 ] && passed=$((passed + 1)) || fail "send_env_profile"
expect sendmail_no_profile 78 "There is no profile 'home'" -- \
  bash -c "printf 'x\n' | '$corvane' sendmail --profile home bob@example.org"

# The queue of the profile's storage file: none yet, so empty queues.
expect queue_profile_empty 0 "Outgoing: 0" -- "$corvane" queue --profile office
"$corvane" profile create nostore >/dev/null
expect queue_no_storage_name 1 "There is no storage file specified" -- "$corvane" queue --profile nostore

summary
