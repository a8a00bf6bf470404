#!/usr/bin/python3
"""corvane run --once exits with 1 when a session of its exchange failed,
and 0 when the exchange worked: the modem workstation against Dovecot, first
with a workgroup password the server refuses, then with the right one.

Usage: run_once_outcome.py CORVANE"""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import workgroup_mail as wm  # noqa: E402

WRONG = "not-the-password"


def run_once(run, profile):
    """corvane run --once: its exit status and its log."""
    done = subprocess.run([run.corvane, "run", "--profile", profile, "--once"], env=run.env,
                          capture_output=True, text=True, timeout=wm.STEP_LIMIT)
    return done.returncode, done.stdout + done.stderr


def check(run, workgroup):
    wm.set_up(run, workgroup, [wm.incoming("ada", "Tide tables", "The tables.\n", b"t" * 100)])

    run.corvane_cmd("workgroup", "edit", *workgroup.admin, "--login-password", WRONG)
    status, log = run_once(run, "modem")
    failure = [line for line in log.splitlines() if "the exchange failed: POP3 session with 127.0.0.1" in line]
    if status != 1 or not failure:
        raise wm.Failure(f"with a wrong password: status {status}, no failure named:\n{log}")
    if WRONG in log or wm.PASSWORD in log:
        raise wm.Failure(f"a password reached the log:\n{log}")
    if (run.work / "ada").exists() and wm.read_inbox(run.work / "ada"):
        raise wm.Failure("mail arrived although the login was refused")

    run.corvane_cmd("workgroup", "edit", *workgroup.admin, "--login-password", wm.PASSWORD)
    status, log = run_once(run, "modem")
    if status != 0 or "the exchange failed" in log:
        raise wm.Failure(f"with the right password: status {status}:\n{log}")
    if [m[0] for m in wm.read_inbox(run.work / "ada")] != ["Tide tables"]:
        raise wm.Failure("ada's message did not arrive")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    work = Path(tempfile.mkdtemp(prefix="corvane-once-"))
    work.chmod(0o755)
    run = wm.Run(str(Path(sys.argv[1]).resolve()), work, False)
    try:
        check(run, wm.SQLiteWorkgroup(work))
    except (wm.Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAIL {failure}")
        return 1
    finally:
        run.stop_peers()
        shutil.rmtree(work, ignore_errors=True)
    print("run --once: 1 with the login refused, 0 with it taken")
    return 0


if __name__ == "__main__":
    sys.exit(main())
