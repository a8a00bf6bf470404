#!/usr/bin/python3
"""Setup on two machines of one workgroup, unattended, from the staged tree
the build installs, each machine with its own home, configuration, menu and
ODBC folders in a temporary folder; then each machine's installed corvane
runs once against smtp-sink and Dovecot on loopback with no file edited by
hand (only the test mail host's ports and plain text are given beforehand).

SQLite: the first machine makes the workgroup database (a new data source
and file), the second gives the same file under its own new data source.
PostgreSQL: the administrator made the database and a data source on each
machine beforehand; both machines join it.

Usage: setup_machines.py BUILD_DIR
With $CORVANE_TEST_PG naming the PostgreSQL test cluster's connect file, the
PostgreSQL run follows the SQLite one."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from workgroup_mail import (DOMAIN, LOGIN, PASSWORD, STEP_LIMIT, Failure, PostgreSQLWorkgroup, Run,
                            backends, incoming, read_inbox, same_text)


class Machine:
    def __init__(self, run, name):
        self.run = run
        self.name = name
        self.home = run.work / name
        self.prefix = self.home / ".local"
        self.config = self.home / ".config" / "Tavrik"
        self.applications = self.home / ".local" / "share" / "applications"
        self.odbc_ini = self.home / ".odbc.ini"
        # The SQLite driver, reading a data source by name, leaks in code
        # built without frame pointers: only the slow unwinder traces it to
        # the driver, whose leaks the suppressions leave out.
        leaks = run.env["LSAN_OPTIONS"] + ":fast_unwind_on_malloc=0"
        self.env = dict(run.env, LSAN_OPTIONS=leaks, HOME=str(self.home),
                        XDG_CONFIG_HOME=str(self.home / ".config"),
                        XDG_DATA_HOME=str(self.home / ".local" / "share"),
                        XDG_STATE_HOME=str(self.home / ".local" / "state"),
                        ODBCINI=str(self.odbc_ini), ODBCSYSINI=str(run.work / "odbcsys"))
        # The mail host of this test listens in plain text on ports of its own.
        self.config.mkdir(parents=True)
        (self.config / "Corvane.conf").write_text(
            f"[Host]\nSecurity=0\nSMTPPort={run.smtp_port}\nPOP3Port={run.pop3_port}\n")

    def setup(self, answers, expect=0):
        answers_file = self.home / "answers.ini"
        answers_file.write_text("[Answers]\n" + "".join(f"{k}={v}\n" for k, v in answers.items()))
        answers_file.chmod(0o600)
        done = subprocess.run([str(self.run.work / "stage" / "bin" / "crvsetup"), "--unattended",
                               "--answers", str(answers_file), "--prefix", str(self.prefix)],
                              env=self.env, capture_output=True, timeout=STEP_LIMIT)
        out = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
        if done.returncode != expect:
            raise Failure(f"{self.name}: crvsetup ended with {done.returncode}:\n{out}")
        if expect == 0 and "The Corvane has been successfully installed." not in out:
            raise Failure(f"{self.name}: crvsetup did not say it installed:\n{out}")
        if PASSWORD in out:
            raise Failure(f"{self.name}: crvsetup showed the workgroup password:\n{out}")
        return out

    def corvane(self, *args):
        done = subprocess.run([str(self.prefix / "bin" / "corvane"), *args], env=self.env,
                              capture_output=True, timeout=STEP_LIMIT)
        out = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
        if done.returncode != 0:
            raise Failure(f"{self.name}: corvane {' '.join(args)} ended with {done.returncode}:\n{out}")
        return out

    def has_administrator(self):
        return (self.prefix / "bin" / "crvadmin").exists()

    def has_menu_entry(self):
        return (self.applications / "CRVAdmin.desktop").exists()


def expect(condition, text):
    if not condition:
        raise Failure(text)


def answers_for(member, name, modem, database):
    answers = {"data-source": "Harbour", "message-file": database, "user-name": name,
               "mailbox": member, "modem": modem, "connect-option": 1, "connect-at-startup": 0}
    if modem == 0:
        answers.update({"login-name": LOGIN, "login-password": PASSWORD, "address": DOMAIN,
                        "server-address": "127.0.0.1", "attachments": 0})
    return answers


def users_of(machine):
    # Rows of "%4s  %-24s  %-24s  %s" between the heading and the total.
    out = machine.corvane("users", "list", "--dsn", "Harbour")
    return sorted(line[32:56].strip() for line in out.splitlines()[1:-1])


def check(run, build, postgresql):
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(run.work / "stage")],
                   check=True, capture_output=True, timeout=STEP_LIMIT)
    (run.work / "odbcsys").mkdir()
    for_ada = (b"tide tables", "Tide tables for Ada", "Ada,\nthe tables.\n")
    for_brian = (b"berth plan", "Berth plan for Brian", "Brian,\nyour berth.\n")
    run.start_smtp_sink()
    run.start_dovecot([incoming(member, subject, text, data)
                       for member, (data, subject, text) in (("ada", for_ada), ("brian", for_brian))])
    first, second = Machine(run, "first"), Machine(run, "second")
    database = str(run.work / "shared" / "workgroup.db")
    (run.work / "shared").mkdir()

    if postgresql:
        # The administrator's database and data sources, made beforehand.
        subprocess.run([str(run.work / "stage" / "bin" / "corvane"), "db", "init", postgresql.source],
                       check=True, capture_output=True, env=run.env, timeout=STEP_LIMIT)
        fields = dict(f.split("=", 1) for f in postgresql.source.split(";") if "=" in f)
        driver = glob.glob("/usr/lib/*/odbc/psqlodbcw.so")[0]
        for machine in (first, second):
            machine.odbc_ini.write_text(
                f"[Harbour]\nDriver={driver}\nServername={fields['Server']}\nPort={fields['Port']}\n"
                f"Database={fields['Database']}\nUsername={fields['UID']}\n"
                "ByteaAsLongVarBinary=1\nBoolsAsChar=0\n")

    # A refused answer installs nothing.
    refused = first.setup(dict(answers_for("ada", "Ada Byron", 0, database), mailbox=""), expect=1)
    expect("You must supply a mailbox name!" in refused and not first.prefix.exists(),
           f"first machine: a missing mailbox was not refused alone:\n{refused}")

    first.setup(answers_for("ada", "Ada Byron", 0, database))
    declaration = (first.config / "mapisvc.inf").read_bytes()
    expect(first.has_administrator() != bool(postgresql) and first.has_menu_entry() != bool(postgresql),
           "first machine: administrator and menu entry only with a new database")
    expect(postgresql or Path(database).exists(), "first machine: no workgroup database")
    if not postgresql:
        # Again with the same answers: the data source now exists and holds
        # the database, so nothing but the files, registration and
        # declaration is done again.
        (first.applications / "CRVAdmin.desktop").unlink()
        first.setup(answers_for("ada", "Ada Byron", 0, database))
        expect((first.config / "mapisvc.inf").read_bytes() == declaration,
               "first machine: the declaration differs after the second setup")
        expect(not first.has_menu_entry(), "first machine: the menu entry came back")
    expect(users_of(first) == ["ada"], f"users after the first machine: {users_of(first)}")

    # A listed data source is found whatever the letter case it is given in.
    second.setup(dict(answers_for("brian", "Brian Kernel", 1, database), **{"data-source": "HARBOUR"}))
    expect(not second.has_administrator() and not second.has_menu_entry(),
           "second machine: administrator or menu entry installed")
    expect((second.config / "mapisvc.inf").read_bytes() == declaration,
           "second machine: another declaration")
    expect(users_of(second) == ["ada", "brian"], f"users after the second machine: {users_of(second)}")

    # What the mail client does when the service is added to a profile,
    # then one run each: the modem machine fetches both members' mail.
    for machine in (first, second):
        machine.corvane("profile", "create", "default")
    first.corvane("run", "--once")
    second.corvane("run", "--once")
    for machine, member, (data, subject, text) in ((first, "ada", for_ada), (second, "brian", for_brian)):
        inbox = read_inbox(machine.home / "Maildir")
        expect([m[0] for m in inbox] == [subject], f"{member}'s inbox holds {[m[0] for m in inbox]}")
        expect(same_text(inbox[0][1], text), f"{member}'s message arrived changed")


def run_on(build, postgresql_cluster):
    kind = "PostgreSQL" if postgresql_cluster else "SQLite"
    work = Path(tempfile.mkdtemp(prefix="corvane-setup-"))
    work.chmod(0o755)
    run = Run(None, work, False)
    workgroup = None
    try:
        if postgresql_cluster:
            workgroup = PostgreSQLWorkgroup(postgresql_cluster, f"crvsetup_{os.getpid()}")
        check(run, build, workgroup)
    except (Failure, subprocess.TimeoutExpired, subprocess.CalledProcessError) as failure:
        print(f"FAIL {kind}: {failure}")
        return False
    finally:
        run.stop_peers()
        if workgroup:
            workgroup.drop()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{kind}: both machines installed; each one's corvane logged on and delivered its member's mail")
    return True


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    clusters = backends()
    if not clusters:
        return 1
    return 0 if all([run_on(build, cluster) for cluster in clusters]) else 1


if __name__ == "__main__":
    sys.exit(main())
