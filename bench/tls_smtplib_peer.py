#!/usr/bin/python3
"""Sends one message text many times in one SMTP session over TLS from the
first byte with Python's smtplib, checking the server's certificate.

usage: tls_smtplib_peer.py PORT CA-FILE MESSAGE-FILE COUNT

Prints the seconds from connecting to the end of QUIT (the interpreter's
start is not counted).
"""
import smtplib
import ssl
import sys
import time


def main():
    port, cafile, message_file, count = sys.argv[1:5]
    with open(message_file, "rb") as f:
        text = f.read()
    context = ssl.create_default_context(cafile=cafile)
    start = time.perf_counter()
    client = smtplib.SMTP_SSL("localhost", int(port), context=context, timeout=300)
    client.ehlo("bench.test")
    for _ in range(int(count)):
        client.sendmail("ann@office.test", ["bob@far.test"], text)
    client.quit()
    print(time.perf_counter() - start)


if __name__ == "__main__":
    main()
