#!/usr/bin/env bash
# corvane profile: settings by name over the registry defaults, refusals that
# leave the profile file alone; and the commands that find their mailbox
# folder and storage file through a profile.
set -u
corvane=${1:?usage: profile_command_test.sh CORVANE}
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
