#!/usr/bin/python3
"""Sends one message to an SMTP server on 127.0.0.1 with Python's smtplib.

usage: smtplib_send.py [--starttls] PORT FROM TO[,TO...] SUBJECT BODY [ATTACHMENT-FILE...]

With --starttls the message goes under TLS after STARTTLS (the server's
certificate is not checked), and fails when the server does not offer it.

The message carries a fixed Date field ("Tue, 07 Jan 1997 10:20:30 +0100")
and each file as an application/octet-stream attachment. Exits 0 when the
server took the message.
"""
import os
import smtplib
import ssl
import sys
from email.message import EmailMessage


def main():
    args = sys.argv[1:]
    starttls = args[:1] == ["--starttls"]
    if starttls:
        args = args[1:]
    port, sender, recipients, subject, body = args[:5]
    message = EmailMessage()
    message["From"] = sender
    message["To"] = recipients
    message["Subject"] = subject
    message["Date"] = "Tue, 07 Jan 1997 10:20:30 +0100"
    message.set_content(body)
    for path in args[5:]:
        with open(path, "rb") as f:
            message.add_attachment(f.read(), maintype="application", subtype="octet-stream",
                                   filename=os.path.basename(path))
    with smtplib.SMTP("127.0.0.1", int(port), timeout=30) as client:
        if starttls:
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            client.starttls(context=context)
        client.send_message(message)


if __name__ == "__main__":
    main()
