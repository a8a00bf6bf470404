#!/usr/bin/python3
"""corvane run killed with SIGKILL where mail changes hands, then run again:
no message is lost. The modem workstation's `corvane run --once` sends the
second workstation's messages to smtp-sink and fetches the workgroup's
messages from Dovecot into its member's Maildir; it is killed when its log
shows a chosen trail line (the n-th message sent, received or delivered:
the kill lands at once or a few messages later), then run again until a
run ends well. Every message must then have reached its destination once,
or twice at worst: one sent again after its server took it but before the
queue was saved, or fetched again when the kill came before the POP3
session's QUIT made the server delete it.

Usage: host_crash.py CORVANE"""

import email
import email.policy
import shutil
import subprocess
import sys
import tempfile
from collections import Counter
from email.message import EmailMessage
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import workgroup_mail as wm  # noqa: E402

COUNT = 40  # messages each way
RERUNS = 3  # runs after the kill before giving up
# (trail step, which of its lines): where the first run is killed.
POINTS = [("sent", 1), ("sent", COUNT // 2), ("received", COUNT // 2), ("delivered", 1),
          ("delivered", COUNT // 2)]


def outgoing(i):
    letter = EmailMessage()
    letter["From"] = f"Brian Kernel <brian@{wm.DOMAIN}>"
    letter["To"] = "Dana Quay <dana@quay.example>"
    letter["Subject"] = f"Out {i:03}"
    letter.set_content(f"Outgoing message {i}.\n" * 20)
    return letter.as_bytes(policy=email.policy.SMTP.clone(linesep="\n"))


def run_killed(run, profile, step, nth):
    """corvane run --once, killed at the nth trail line of `step`; True when
    the kill came before the run ended by itself."""
    process = subprocess.Popen([run.corvane, "run", "--profile", profile, "--once"], env=run.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seen = 0
    killed = False
    for line in process.stderr:
        if f" trail " in line and f" {step} " in line:
            seen += 1
            if seen == nth:
                process.kill()
                killed = True
                break
    process.stderr.close()
    process.wait(timeout=wm.STEP_LIMIT)
    return killed and process.returncode == -9


def subjects_at_sink(run):
    return Counter(str(email.message_from_bytes(p.read_bytes())["Subject"])
                   for p in run.sink.iterdir() if p.is_file())


def crash_at(corvane, step, nth):
    """One kill and the runs after it; the outcome's text, or a Failure."""
    work = Path(tempfile.mkdtemp(prefix="corvane-crash-"))
    work.chmod(0o755)
    run = wm.Run(corvane, work, False)
    try:
        workgroup = wm.SQLiteWorkgroup(work)
        wm.set_up(run, workgroup, [wm.incoming("ada", f"In {i:03}", f"Incoming message {i}.\n", b"x" * 200)
                                   for i in range(COUNT)])
        for i in range(COUNT):
            run.corvane_cmd("sendmail", "--profile", "desk", "-t", "-i", stdin=outgoing(i))
        run.corvane_cmd("run", "--profile", "desk", "--once")
        if not run_killed(run, "modem", step, nth):
            raise wm.Failure("the run ended before the kill")
        for attempt in range(RERUNS):
            try:
                run.corvane_cmd("run", "--profile", "modem", "--once")
                break
            except wm.Failure:
                if attempt == RERUNS - 1:
                    raise
        queues = run.corvane_cmd("queue", "--profile", "modem").split()
        if queues != ["Outgoing:", "0", "Incoming:", "0"]:
            raise wm.Failure(f"the modem workstation's queues still hold mail: {' '.join(queues)}")
        sent = subjects_at_sink(run)
        delivered = Counter(m[0] for m in wm.read_inbox(work / "ada"))
        twice = 0
        for place, found, prefix in (("smtp-sink", sent, "Out"), ("ada's Maildir", delivered, "In")):
            for i in range(COUNT):
                copies = found[f"{prefix} {i:03}"]
                if copies == 0:
                    raise wm.Failure(f"LOST {prefix} {i:03}: not in {place}")
                if copies > 2:
                    raise wm.Failure(f"{prefix} {i:03} is {copies} times in {place}")
                twice += copies == 2
            if sum(found.values()) != sum(found[f"{prefix} {i:03}"] for i in range(COUNT)):
                raise wm.Failure(f"{place} holds messages never written: {sorted(found)}")
        return f"ok, {twice} twice" if twice else "ok"
    finally:
        run.stop_peers()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    corvane = str(Path(sys.argv[1]).resolve())
    failed = 0
    for step, nth in POINTS:
        try:
            outcome = crash_at(corvane, step, nth)
        except (wm.Failure, subprocess.TimeoutExpired) as failure:
            outcome = f"FAIL {failure}"
            failed += 1
        print(f"killed at {step} #{nth}: {outcome}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
