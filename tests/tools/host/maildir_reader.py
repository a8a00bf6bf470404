#!/usr/bin/python3
"""Reads a Maildir folder as a mail client does (Python's mailbox and email
packages) and prints one JSON object a line per message, oldest first:
subject, from, to, cc, bcc, date (seconds), body (the first text/plain part)
and attachments (name, size, sha256)."""
import email.policy
import email.utils
import hashlib
import json
import mailbox
import sys

folder = mailbox.Maildir(sys.argv[1], factory=None, create=False)
messages = []
for key in folder.iterkeys():
    raw = folder.get_bytes(key)
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    body = None
    attachments = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        if part.get_filename() is not None:
            data = part.get_payload(decode=True) or b""
            attachments.append({"name": part.get_filename(), "size": len(data),
                                "sha256": hashlib.sha256(data).hexdigest()})
        elif body is None and part.get_content_type() == "text/plain":
            body = part.get_content()
    date = msg["Date"]
    messages.append((key, {
        "subject": str(msg["Subject"] or ""),
        "from": str(msg["From"] or ""),
        "to": [a for _, a in email.utils.getaddresses([str(msg["To"] or "")]) if a],
        "cc": [a for _, a in email.utils.getaddresses([str(msg["Cc"] or "")]) if a],
        "bcc": str(msg["Bcc"] or ""),
        "date": int(email.utils.parsedate_to_datetime(str(date)).timestamp()) if date else None,
        "body": body,
        "attachments": attachments,
    }))
for key, info in sorted(messages, key=lambda kv: tuple(int(x) for x in kv[0].split(".M")[0:1]) + (kv[0],)):
    print(json.dumps(info))
