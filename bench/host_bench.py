#!/usr/bin/python3
"""The corvane host against the provider core, in one run.

Throughput: 1,000 messages of 2 KB written with `corvane sendmail` on the
second workstation and submitted by its `corvane run --once` into an SQLite
workgroup database, then one `corvane run --once` on the modem workstation
sending them to smtp-sink while it fetches 1,000 messages of 2 KB from
Dovecot into its member's Maildir. Messages per second both ways, and the
modem run's time (the median of three rounds, each on a workgroup of its
own) against exchange_bench's figures for the same work (its exchange of
1,000 queued messages to smtp-sink plus its fetch and delivery of 1,000
from Dovecot): ratio = host / core, target at most 1.5.

Idle: `corvane run` as a service with nothing to do; the CPU time it uses
over 60 s (from /proc/PID/stat), target under 0.1 s.

Usage: host_bench.py BUILD-DIR    (a Release build: corvane, crvxport and
exchange_bench built; run as root or as an ordinary user)"""

import json
import os
import poplib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from email.message import EmailMessage
from pathlib import Path
import email.policy

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "tools"))
import workgroup_mail as wm  # noqa: E402

COUNT = 1000
ROUNDS = 3  # the host's time is the median of these
IDLE_SECONDS = 60
TEXT = "".join(f"The quick brown fox jumps over the lazy dog, line {line} of the benchmark text.\n"
               for line in range(24))


def outgoing(i):
    letter = EmailMessage()
    letter["From"] = f"Brian Kernel <brian@{wm.DOMAIN}>"
    letter["To"] = "Bob Far <bob@far.test>"
    letter["Subject"] = f"Benchmark message {i}"
    letter.set_content(TEXT)
    return letter.as_bytes(policy=email.policy.SMTP.clone(linesep="\n"))


def incoming(i):
    return (f"From: ann@far.test\nTo: ada@{wm.DOMAIN}\nSubject: Fetched {i}\n\n"
            + "f" * 2000 + "\n").encode()


def timed(run, *args):
    start = time.monotonic()
    run.corvane_cmd(*args)
    return time.monotonic() - start


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_cpu(run):
    """CPU seconds of a `corvane run` service over IDLE_SECONDS."""
    log = run.work / "service.log"
    with open(log, "w") as out:
        service = subprocess.Popen([run.corvane, "run", "--profile", "modem"], env=run.env,
                                   stdout=out, stderr=out)
    try:
        deadline = time.monotonic() + wm.STEP_LIMIT
        while "logged on" not in log.read_text():
            if service.poll() is not None or time.monotonic() > deadline:
                raise wm.Failure("the service did not log on:\n" + log.read_text())
            time.sleep(0.1)
        time.sleep(2)  # its first round: outbox, inbox, Idle
        before = cpu_seconds(service.pid)
        time.sleep(IDLE_SECONDS)
        return cpu_seconds(service.pid) - before
    finally:
        service.terminate()
        service.wait(timeout=wm.STEP_LIMIT)


def core_ms(build):
    """exchange_bench's send and fetch figures (ms) for 1,000 messages."""
    done = subprocess.run([str(build / "bench" / "exchange_bench"), "--benchmark_format=json"],
                          capture_output=True, text=True, timeout=1800, check=True)
    figures = {b["name"].split("/")[0]: b for b in json.loads(done.stdout)["benchmarks"]}
    send = figures["SendQueued"]["real_time"]  # the exchange, best of its runs
    fetch = figures["Fetch"]["ms_1000"]
    return send, fetch


def let_dovecot_index(run):
    """Dovecot scans a Maildir written behind its back and builds its index
    at the first login; a server that took its mail the usual way did that
    as each message came, and exchange_bench lets it happen before its
    clock starts too. One login does it here."""
    client = poplib.POP3("127.0.0.1", run.pop3_port, timeout=wm.STEP_LIMIT)
    client.user(wm.LOGIN)
    client.pass_(wm.PASSWORD)
    count, _ = client.stat()
    client.quit()
    if count != COUNT:
        raise wm.Failure(f"Dovecot lists {count} messages, not {COUNT}")


def one_round(corvane, measure_idle):
    """One workgroup set up from scratch and its timed runs: seconds for
    the sendmails, the desk's submission and the modem's exchange, and the
    idle CPU seconds when asked for (else None)."""
    work = Path(tempfile.mkdtemp(prefix="corvane-bench-"))
    work.chmod(0o755)
    run = wm.Run(corvane, work, False)
    try:
        workgroup = wm.SQLiteWorkgroup(work)
        wm.set_up(run, workgroup, [incoming(i) for i in range(COUNT)])
        start = time.monotonic()
        for i in range(COUNT):
            run.corvane_cmd("sendmail", "--profile", "desk", "-t", "-i", stdin=outgoing(i))
        sendmail = time.monotonic() - start
        # Each timed run starts with nothing of the step before it still on
        # its way to the disk.
        os.sync()
        submit = timed(run, "run", "--profile", "desk", "--once")
        let_dovecot_index(run)
        os.sync()
        host = timed(run, "run", "--profile", "modem", "--once")
        sent = sum(1 for p in run.sink.iterdir() if p.is_file())
        delivered = len(list((work / "ada" / "new").iterdir()))
        if sent != COUNT or delivered != COUNT:
            raise wm.Failure(f"{sent} sent and {delivered} delivered, not {COUNT} each")
        return sendmail, submit, host, idle_cpu(run) if measure_idle else None
    finally:
        run.stop_peers()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    corvane = str(build / "tools" / "corvane")
    # The core's figures come from several runs each; the host's is the
    # median of as many rounds, each on a workgroup of its own.
    rounds = [one_round(corvane, n == ROUNDS - 1) for n in range(ROUNDS)]
    sendmail, submit, host = (statistics.median(r[i] for r in rounds) for i in range(3))
    idle = rounds[-1][3]
    send, fetch = core_ms(build)
    core = (send + fetch) / 1000
    print(f"corvane sendmail:        {COUNT} messages in {sendmail:.2f} s ({COUNT / sendmail:.0f}/s, a process each)")
    print(f"desk run --once:         {COUNT} submitted into the database in {submit:.2f} s ({COUNT / submit:.0f}/s)")
    print(f"modem run --once:        {COUNT} sent and {COUNT} delivered in {host:.2f} s "
          f"({COUNT / host:.0f}/s each way; rounds: {', '.join(f'{r[2]:.2f}' for r in rounds)} s)")
    print(f"core (exchange_bench):   send {send:.0f} ms + fetch and deliver {fetch:.0f} ms = {core:.2f} s")
    print(f"ratio host / core:       {host / core:.2f} (target at most 1.5)")
    print(f"idle corvane run:        {idle:.3f} s of CPU over {IDLE_SECONDS} s (target under 0.1)")
    return 0 if host / core <= 1.5 and idle < 0.1 else 1


if __name__ == "__main__":
    sys.exit(main())
