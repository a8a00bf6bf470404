#!/usr/bin/python3
"""The peer of mime_bench: Python's email package doing the same work.

  mime_peer.py OPERATION SIZE REPEAT [TEXT_FILE]

OPERATION is compose-mime, compose-uuencode, parse-mime or parse-uuencode.
Composing builds a message with one SIZE-byte attachment (quoted-printable
in MIME mode, as ours; uuencoded with binascii in the other); parsing reads
TEXT_FILE (written by our composer) and decodes its body and attachment.
Prints the best CPU time of REPEAT runs in seconds; interpreter start and
file reading are not timed.
"""
import binascii
import email
import email.encoders
import email.policy
import os
import sys
import time
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText


def header(msg):
    msg["Date"] = "Tue, 07 Jan 97 10:20:30 +0100"
    msg["From"] = "ann@corvane.test"
    msg["Subject"] = "Benchmark"
    msg["To"] = "bob@example.org"


def compose_mime(data):
    msg = MIMEMultipart()
    header(msg)
    msg.attach(MIMEText("Body text\r\n"))
    part = MIMEApplication(data, _encoder=email.encoders.encode_quopri, Name="data.bin")
    msg.attach(part)
    return msg.as_bytes(policy=email.policy.SMTP)


def compose_uuencode(data):
    msg = MIMEText("Body text\r\n")
    header(msg)
    lines = [b"begin 600 data.bin"]
    for i in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[i:i + 45], backtick=True).rstrip(b"\n"))
    lines += [b"`", b"end", b""]
    return msg.as_bytes(policy=email.policy.SMTP) + b"\r\n\r\n" + b"\r\n".join(lines)


def parse_mime(text):
    msg = email.message_from_bytes(text, policy=email.policy.default)
    sizes = [len(part.get_payload(decode=True) or b"") for part in msg.walk() if not part.is_multipart()]
    return sizes


def parse_uuencode(text):
    msg = email.message_from_bytes(text, policy=email.policy.default)
    body = msg.get_payload(decode=True)
    start = body.find(b"\nbegin ")
    out = bytearray()
    for line in body[start + 1:].split(b"\r\n")[1:]:
        if line in (b"`", b"end", b""):
            break
        out += binascii.a2b_uu(line)
    return body[:start], bytes(out)


def main():
    operation, size, repeat = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if operation.startswith("compose"):
        argument = os.urandom(size)
    else:
        with open(sys.argv[4], "rb") as f:
            argument = f.read()
    work = {"compose-mime": compose_mime, "compose-uuencode": compose_uuencode,
            "parse-mime": parse_mime, "parse-uuencode": parse_uuencode}[operation]
    best = None
    for _ in range(repeat):
        start = time.process_time()
        work(argument)
        elapsed = time.process_time() - start
        best = elapsed if best is None else min(best, elapsed)
    print(best)


if __name__ == "__main__":
    main()
