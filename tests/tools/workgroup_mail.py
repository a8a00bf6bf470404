#!/usr/bin/python3
"""The workgroup's mail end to end, with real peers on loopback: an SQLite
workgroup database with two users, smtp-sink as the Internet's mail host and
Dovecot holding the workgroup's POP3 mailbox, a modem workstation and a
second workstation on the same database, each with its own profile and
Maildir, all driven through the corvane command.

The second workstation writes a message with an attachment to an Internet
address and to the first member (corvane sendmail, then corvane run --once);
the modem workstation's corvane run --once sends it to smtp-sink and fetches
one message for each member from Dovecot; the second member's arrives at the
second workstation's next run. Each Maildir is then read as a mail client
reads it.

Usage: workgroup_mail.py CORVANE [--demo]
With $CORVANE_TEST_PG naming the PostgreSQL test cluster's connect file, the
same runs again on a PostgreSQL workgroup database of its own.
With --demo it tells what it does, prints the trail lines of each run
(where each message went) and keeps its folder; the checks run either way,
and the exit status is 0 only when every one held."""

import email
import email.policy
import glob
import grp
import hashlib
import mailbox
import os
import pwd
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from email.message import EmailMessage
from pathlib import Path

DOMAIN = "harbour.example"
LOGIN, PASSWORD = "harbour", "secret"
STEP_LIMIT = 60  # seconds any one command may take


class Failure(Exception):
    pass


def free_loopback_port(taken):
    # Below the range outgoing connections take their local ports from, so
    # no client of this run can hold a peer's port.
    for _ in range(200):
        port = random.randint(20000, 32000)
        if port in taken:
            continue
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
        taken.add(port)
        return port
    raise Failure("no free loopback port")


def wait_for_listener(port, process, limit=20):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise Failure(f"the peer on port {port} ended with {process.returncode}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise Failure(f"nothing listens on port {port}")


def give_to_nobody(*paths):
    # As root both peers run as nobody, and Dovecot serves no mail of root's.
    if os.geteuid() != 0:
        return
    nobody = pwd.getpwnam("nobody")
    for path in paths:
        os.chown(path, nobody.pw_uid, nobody.pw_gid)


class Run:
    def __init__(self, corvane, work, demo):
        self.corvane = corvane
        self.work = work
        self.demo = demo
        self.peers = []
        self.ports = set()
        # The commands may be built with the leak checker; the ODBC drivers'
        # own leaks are left out of it, as in the test binaries.
        suppressions = work / "lsan.supp"
        suppressions.write_text("leak:psqlodbcw.so\nleak:psqlodbca.so\nleak:libsqlite3odbc\n")
        self.env = dict(os.environ, XDG_CONFIG_HOME=str(work / "config"),
                        XDG_STATE_HOME=str(work / "state"),
                        LSAN_OPTIONS="print_suppressions=0:suppressions=" + str(suppressions))
        for name in ("CORVANE_PROFILE", "MAILDIR"):
            self.env.pop(name, None)

    def say(self, text):
        if self.demo:
            print(text, flush=True)

    def corvane_cmd(self, *args, stdin=None, trail=False):
        done = subprocess.run([self.corvane, *args], input=stdin, env=self.env,
                              capture_output=True, timeout=STEP_LIMIT)
        out = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
        if trail:
            for line in out.splitlines():
                if " trail " in line or ": submitted " in line or "exchange: sent " in line:
                    self.say("   " + line)
        if done.returncode != 0:
            raise Failure(f"corvane {' '.join(args)} ended with {done.returncode}:\n{out}")
        return done.stdout.decode()

    def start_peer(self, args, port):
        process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.peers.append(process)
        wait_for_listener(port, process)

    def stop_peers(self):
        for process in self.peers:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in self.peers:
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    # The Internet's mail host: one file per message in sink/.
    def start_smtp_sink(self):
        self.sink = self.work / "sink"
        self.sink.mkdir()
        give_to_nobody(self.sink)
        self.smtp_port = free_loopback_port(self.ports)
        user = ["-u", "nobody"] if os.geteuid() == 0 else []
        self.start_peer(["/usr/sbin/smtp-sink", *user, "-c", "-d", f"{self.sink}/%Y%m%d%H%M%S.",
                         f"127.0.0.1:{self.smtp_port}", "256"], self.smtp_port)

    # The workgroup's mailbox at its provider, filled with `messages`.
    def start_dovecot(self, messages):
        root = self.work / "dovecot"
        maildir = root / "home" / LOGIN / "Maildir"
        for sub in ("tmp", "new", "cur"):
            (maildir / sub).mkdir(parents=True)
        for i, message in enumerate(messages):
            # The part that differs last, the sizes after it, as the test
            # support's Dovecot mailbox names them (its name table collides
            # on a long common tail).
            crlf_size = len(message) + message.count(b"\n") - message.count(b"\r\n")
            name = f"{1000000000 + i}.P1.corvane{i},S={len(message)},W={crlf_size}"
            (maildir / "tmp" / name).write_bytes(message)
            give_to_nobody(maildir / "tmp" / name)
            (maildir / "tmp" / name).rename(maildir / "new" / name)
        give_to_nobody(root / "home" / LOGIN, maildir, *(maildir / s for s in ("tmp", "new", "cur")))
        root.chmod(0o755)
        (root / "home").chmod(0o755)
        (root / "passwd").write_text(f"{LOGIN}:{{PLAIN}}{PASSWORD}\n")
        self.pop3_port = free_loopback_port(self.ports)
        if os.geteuid() == 0:
            users = "uid=nobody gid=nogroup"
            unprivileged = ""
        else:
            me = pwd.getpwuid(os.geteuid()).pw_name
            users = f"uid={os.geteuid()} gid={os.getegid()}"
            group = grp.getgrgid(os.getegid()).gr_name
            unprivileged = (f"default_login_user = {me}\ndefault_internal_user = {me}\n"
                            f"default_internal_group = {group}\n"
                            "service anvil {\n  chroot =\n}\n")
        chroot = "" if os.geteuid() == 0 else "  chroot =\n"
        (root / "dovecot.conf").write_text(f"""instance_name = corvane-e2e-{self.pop3_port}
base_dir = {root}/run
state_dir = {root}/state
log_path = {root}/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
{unprivileged}passdb {{
  driver = passwd-file
  args = {root}/passwd
}}
userdb {{
  driver = static
  args = {users} home={root}/home/%u
}}
mail_location = maildir:~/Maildir
service pop3-login {{
{chroot}  inet_listener pop3 {{
    address = 127.0.0.1
    port = {self.pop3_port}
  }}
}}
""")
        self.start_peer(["/usr/sbin/dovecot", "-F", "-c", f"{root}/dovecot.conf"], self.pop3_port)


class SQLiteWorkgroup:
    """A workgroup file: `init` and `admin` name it to corvane's database
    commands, `source` to the profiles."""

    def __init__(self, work):
        self.path = work / "workgroup.db"
        drivers = glob.glob("/usr/lib/*/odbc/libsqlite3odbc.so")
        if not drivers:
            raise Failure("the SQLite ODBC driver is not installed")
        self.source = f"DRIVER={drivers[0]};Database=file:{self.path};Timeout=10000;"
        self.init = self.admin = ["--sqlite", str(self.path)]

    def drop(self):
        pass


class PostgreSQLWorkgroup:
    """A database of its own in the test cluster, dropped at the end."""

    def __init__(self, cluster, name):
        fields = dict(f.split("=", 1) for f in cluster.split(";") if "=" in f)
        self.psql = ["psql", "-q", "-h", fields["Server"], "-p", fields["Port"],
                     "-U", fields["UID"], "-d", "postgres", "-c"]
        subprocess.run([*self.psql, f"CREATE DATABASE {name}"], check=True, timeout=STEP_LIMIT)
        self.name = name
        self.path = name
        self.source = cluster.replace("Database=postgres;", f"Database={name};")
        self.init = [self.source]
        self.admin = ["--dsn", self.source]

    def drop(self):
        subprocess.run([*self.psql, f"DROP DATABASE IF EXISTS {self.name} WITH (FORCE)"],
                       timeout=STEP_LIMIT)


def incoming(member, subject, text, attachment):
    message = EmailMessage()
    message["From"] = "Harbour Master <master@port.example>"
    message["To"] = f"{member}@{DOMAIN}"
    message["Subject"] = subject
    message["Date"] = email.utils.formatdate()
    message.set_content(text)
    message.add_attachment(attachment, maintype="application", subtype="octet-stream",
                           filename=f"{member}.bin")
    return message.as_bytes(policy=email.policy.SMTP.clone(linesep="\n"))


def read_inbox(folder):
    """Each message of a Maildir inbox as (subject, body, {name: bytes})."""
    messages = []
    box = mailbox.Maildir(folder, factory=None, create=False)
    return [parse(box.get_bytes(key)) for key in box.iterkeys()]


def parse(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    body, attachments = None, {}
    for part in message.walk():
        if part.is_multipart():
            continue
        if part.get_filename() is not None:
            attachments[part.get_filename()] = part.get_payload(decode=True)
        elif body is None and part.get_content_type() == "text/plain":
            body = part.get_content()
    return str(message["Subject"]), body, attachments


def same_text(a, b):
    def norm(text):
        return (text or "").replace("\r\n", "\n").rstrip("\n")
    return norm(a) == norm(b)


def run_on(corvane, demo, backend):
    """The whole run on one kind of workgroup database; True when it held."""
    work = Path(tempfile.mkdtemp(prefix="corvane-mail-"))
    work.chmod(0o755)
    run = Run(corvane, work, demo)
    workgroup = None
    try:
        workgroup = (SQLiteWorkgroup(work) if backend is None
                     else PostgreSQLWorkgroup(backend, f"crvmail_{os.getpid()}"))
        check(run, workgroup)
    except (Failure, subprocess.TimeoutExpired, subprocess.CalledProcessError) as failure:
        print(f"FAIL {'SQLite' if backend is None else 'PostgreSQL'}: {failure}")
        return False
    finally:
        run.stop_peers()
        if workgroup:
            workgroup.drop()
        if not demo:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{'SQLite' if backend is None else 'PostgreSQL'}: the message went out whole and "
          "each member's mail reached the member's inbox")
    run.say(f"(the database, the Maildirs and smtp-sink's file stay in {work}; remove it when done)")
    return True


def backends():
    """The workgroup databases to run on: None for SQLite, then the
    PostgreSQL test cluster's connect string when $CORVANE_TEST_PG names its
    file; nothing when it names a cluster that is not there."""
    found = [None]
    if os.environ.get("CORVANE_TEST_PG"):
        cluster = Path(os.environ["CORVANE_TEST_PG"])
        if not cluster.is_file() or not cluster.read_text().strip():
            print("FAIL no PostgreSQL test cluster")
            return []
        found.append(cluster.read_text().strip())
    return found


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    corvane = os.path.abspath(sys.argv[1])
    demo = "--demo" in sys.argv[2:]
    clusters = backends()
    if not clusters:
        return 1
    results = [run_on(corvane, demo, backend) for backend in clusters]
    return 0 if all(results) else 1


def set_up(run, workgroup, mailbox):
    """The workgroup database with ada and brian, smtp-sink, Dovecot holding
    `mailbox` (raw messages), and the profiles of the two workstations:
    'modem' (ada's) and 'desk' (brian's)."""
    work = run.work
    run.say(f"== A workgroup database with two members: {workgroup.path}")
    run.corvane_cmd("db", "init", *workgroup.init)
    run.corvane_cmd("workgroup", "edit", *workgroup.admin, "--name", "Harbour Office",
                    "--address", DOMAIN, "--login-name", LOGIN, "--login-password", PASSWORD)
    ada = run.corvane_cmd("users", "add", *workgroup.admin, "--name", "Ada Byron",
                          "--mailbox", "ada").strip()
    brian = run.corvane_cmd("users", "add", *workgroup.admin, "--name", "Brian Kernel",
                            "--mailbox", "brian").strip()
    run.say(f"   ada is user {ada}, brian is user {brian}")

    run.start_smtp_sink()
    run.start_dovecot(mailbox)
    run.say(f"== The mail host on loopback: smtp-sink on port {run.smtp_port}, "
            f"Dovecot's POP3 on port {run.pop3_port} holding {len(mailbox)} message(s)")

    config = work / "config" / "Tavrik"
    config.mkdir(parents=True)
    (config / "Corvane.conf").write_text(
        f"[Host]\nSecurity=0\nSMTPPort={run.smtp_port}\nPOP3Port={run.pop3_port}\n")
    common = ["--set", f"DataSourceName={workgroup.source}", "--set", "ConnectOption=1",
              "--set", "ConnectAtStartup=0"]
    run.corvane_cmd("profile", "create", "modem", *common, "--set", f"UserID={ada}",
                    "--set", "UseModem=1", "--set", "HostAddress=127.0.0.1", "--set", "AttachmentOptions=0",
                    "--set", f"Filename={work}/modem.dat", "--set", f"MailboxFolder={work}/ada")
    run.corvane_cmd("profile", "create", "desk", *common, "--set", f"UserID={brian}",
                    "--set", "UseModem=0", "--set", f"Filename={work}/desk.dat",
                    "--set", f"MailboxFolder={work}/brian")
    run.say(f"== Two workstations: 'modem' (ada's, with the modem), 'desk' (brian's)")


def check(run, workgroup):
    work = run.work
    rng = random.Random(13)
    for_ada = (rng.randbytes(3000), "Tide tables for Ada", "Ada,\nthe tables you asked for.\n")
    for_brian = (rng.randbytes(5000), "Berth plan for Brian", "Brian,\nyour berth for May.\n")
    set_up(run, workgroup, [incoming(member, subject, text, data)
                            for member, (data, subject, text) in (("ada", for_ada), ("brian", for_brian))])

    body = "".join(f"Line {i:03} of the harbour report: all quiet on berth {i % 12}.\n"
                   for i in range(120))
    attachment = rng.randbytes(20000)
    letter = EmailMessage()
    letter["From"] = f"Brian Kernel <brian@{DOMAIN}>"
    letter["To"] = "Dana Quay <dana@quay.example>"
    letter["Cc"] = f"Ada Byron <ada@{DOMAIN}>"
    letter["Subject"] = "Harbour report"
    letter.set_content(body)
    letter.add_attachment(attachment, maintype="application", subtype="octet-stream",
                          filename="report.bin")
    run.say(f"== desk: brian writes 'Harbour report' ({len(body)} bytes of text and a "
            f"{len(attachment)}-byte attachment) to dana@quay.example, copy to ada")
    run.corvane_cmd("sendmail", "--profile", "desk", "-t", "-i",
                    stdin=letter.as_bytes(policy=email.policy.SMTP.clone(linesep="\n")))
    run.say("== desk: corvane run --once")
    run.corvane_cmd("run", "--profile", "desk", "--once", trail=True)
    run.say("== modem: corvane run --once")
    run.corvane_cmd("run", "--profile", "modem", "--once", trail=True)
    run.say("== desk: corvane run --once")
    run.corvane_cmd("run", "--profile", "desk", "--once", trail=True)

    sent = [p for p in run.sink.iterdir() if p.is_file()]
    if len(sent) != 1:
        raise Failure(f"smtp-sink holds {len(sent)} messages, not 1")
    raw = sent[0].read_bytes()
    recipients = [line.split(b" ", 1)[1] for line in raw.split(b"\n")
                  if line.startswith(b"X-Rcpt-Args: ")]
    if sorted(recipients) != [b"<ada@harbour.example>", b"<dana@quay.example>"]:
        raise Failure(f"smtp-sink's recipients: {recipients}")
    subject, text, files = parse(raw)
    if subject != "Harbour report" or not same_text(text, body):
        raise Failure(f"smtp-sink got '{subject}' with a body of {len(text or '')} characters")
    if files.get("report.bin") != attachment:
        raise Failure(f"the attachment at smtp-sink differs: {sorted(files)}")
    run.say(f"== smtp-sink: {sent[0].name}, to ada and dana, the text whole, the attachment "
            f"byte-identical (SHA-256 {hashlib.sha256(attachment).hexdigest()[:16]}...)")

    for member, (data, subject, text) in (("ada", for_ada), ("brian", for_brian)):
        inbox = read_inbox(work / member)
        if [m[0] for m in inbox] != [subject]:
            raise Failure(f"{member}'s inbox holds {[m[0] for m in inbox]}")
        _, got_text, got_files = inbox[0]
        if not same_text(got_text, text) or got_files.get(f"{member}.bin") != data:
            raise Failure(f"{member}'s message arrived changed: {got_text!r}, {sorted(got_files)}")
        run.say(f"== {member}'s Maildir ({work / member}): '{subject}', "
                f"body and {member}.bin as sent")


if __name__ == "__main__":
    sys.exit(main())
