#!/usr/bin/env bash
# corvane db: creating and showing workgroup databases, and the messages and
# exit codes for bad input.
set -u
corvane=${1:?usage: db_command_test.sh CORVANE}
source "$(dirname "$0")/expect.sh"

db=$work/workgroup.db
expect create 0 "^Created an empty workgroup database in $db\.\$" -- "$corvane" db init --sqlite "$db"
expect create_again_refused 1 "^corvane: The file $db exists already\.\$" -- "$corvane" db init --sqlite "$db"
expect empty_workgroup 1 "Workgroup does not exist! Get the system administrator to make one\." -- \
  "$corvane" db show --sqlite "$db"
expect missing_file 1 "^corvane: The file $work/none.db does not exist\.\$" -- \
  "$corvane" db show --sqlite "$work/none.db"
expect missing_dsn 1 "^corvane: Failed to open data source 'NoSuchDataSource'! IM002" -- \
  "$corvane" db show NoSuchDataSource
printf 'plain text, not a database file at all; long enough to fill a header page\n%.0s' {1..20} >"$work/text.db"
expect not_a_database 1 "Failed to load workgroup from database!" -- "$corvane" db show --sqlite "$work/text.db"
expect init_over_text_refused 1 "exists already" -- "$corvane" db init --sqlite "$work/text.db"
: >"$work/blank.db"
expect no_tables 1 "Failed to load workgroup from database!" -- "$corvane" db show --sqlite "$work/blank.db"
expect upgrade_current 0 "^The workgroup database in $db is up to date\.\$" -- "$corvane" db upgrade --sqlite "$db"
expect upgrade_no_tables 1 "^corvane: Failed to upgrade the workgroup database in $work/blank.db! 42S22" -- \
  "$corvane" db upgrade --sqlite "$work/blank.db"
expect upgrade_missing_file 1 "^corvane: The file $work/none.db does not exist\.\$" -- \
  "$corvane" db upgrade --sqlite "$work/none.db"
# A ";" in the path names no other file and adds no attribute.
odd="$work/a;Database=other.db?mode=ro#x"
expect odd_path 0 "^Created an empty workgroup database" -- "$corvane" db init --sqlite "$odd"
if [ -s "$odd" ] && [ ! -e "$work/a" ] && [ ! -e other.db ]; then passed=$((passed + 1)); else fail odd_path_file "$(ls -A "$work")"; fi
# The tables in a PostgreSQL database named by a connect string.
if [ -n "${CORVANE_TEST_PG:-}" ] && [ -s "$CORVANE_TEST_PG" ]; then
  pg=$(cat "$CORVANE_TEST_PG")
  expect pg_create 0 "^Created an empty workgroup database" -- "$corvane" db init "$pg"
  expect pg_empty_workgroup 1 "Workgroup does not exist!" -- "$corvane" db show "$pg"
  expect pg_upgrade_current 0 "is up to date\.\$" -- "$corvane" db upgrade "$pg"
  expect pg_create_again_fails 1 "Failed to create the workgroup database in .*already exists" -- \
    "$corvane" db init "$pg"
else
  fail "no PostgreSQL test cluster"
fi

expect usage 2 "usage: corvane db init" -- "$corvane" db frobnicate
expect usage_group 2 "usage: corvane <group>" -- "$corvane" nonsense

summary
