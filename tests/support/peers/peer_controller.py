"""Runs an aiosmtpd controller for a peer script until SIGTERM.

"READY" on standard output tells the test that the server listens.
"""
import signal
import threading


def serve_until_terminated(controller):
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    controller.start()
    print("READY", flush=True)
    stop.wait()
    controller.stop()
