#!/usr/bin/python3
"""Expected readings of mail files, taken from Python's email package.

For each FILE argument prints one JSON object a line:
  file         the path
  body         the plain-text body with LF line ends, or null when the
               message has no plain-text part (HTML only, attachments only)
  attachments  [{"name", "sha256"}], sha256 null for message/* parts, whose
               bytes Python does not keep as they were
  subject      the decoded Subject
  date         seconds since 1970 when the Date field carries a zone, else null
  recipients   [[type, name, address]] from To, Cc and Bcc

Python parses and decodes; the rules that pick the body and the attachments
are the reader's own, restated here: walk the multiparts (of an alternative
only the plain part, else the HTML part, else the last one); a leaf is an
attachment when a disposition says so, it has a file name, or its type is
not text; plain text
leaves form the body; an HTML leaf is the body only when there is no plain
one, and an attachment otherwise. This is a test oracle, not product code;
run it with Debian's /usr/bin/python3.
"""
import codecs
import email
import email.header
import email.policy
import email.utils
import hashlib
import json
import sys

UTF8_ALIASES = {"", "us-ascii", "ascii", "utf-8", "utf8"}


def effective_type(part):
    # A multipart without a boundary is read as one text part.
    if part.get_content_maintype() == "multipart" and not part.is_multipart():
        return "text/plain"
    return part.get_content_type()


def is_attachment_disposition(part):
    # Of several Content-Disposition fields, any "attachment" counts.
    return any(str(value).split(";")[0].strip().lower() == "attachment"
               for value in part.get_all("content-disposition", []))


def choose_alternative(children):
    for child in children:
        if effective_type(child) == "text/plain" and not is_attachment_disposition(child):
            return child
    for child in children:
        if effective_type(child) == "text/html" and not is_attachment_disposition(child):
            return child
    return children[-1]


def leaves(part, out):
    if part.get_content_maintype() == "multipart" and part.is_multipart():
        children = part.get_payload()
        if part.get_content_subtype() == "alternative" and children:
            leaves(choose_alternative(children), out)
        else:
            for child in children:
                leaves(child, out)
    else:
        out.append(part)


def kind(part):
    ctype = effective_type(part)
    if is_attachment_disposition(part) or part.get_filename() is not None \
            or not ctype.startswith("text/"):
        return "attachment"
    if ctype == "text/plain":
        return "plain"
    if ctype == "text/html":
        return "html"
    return "attachment"


def text_of(part):
    data = part.get_payload(decode=True) or b""
    charset = (part.get_content_charset() or "").strip('"').lower()
    if charset in UTF8_ALIASES:
        return data.decode("utf-8", "replace")
    try:
        codecs.lookup(charset)
    except LookupError:
        return data.decode("utf-8", "replace")
    return data.decode(charset, "replace")


def reading(path):
    with open(path, "rb") as f:
        data = f.read()
    msg = email.message_from_bytes(data, policy=email.policy.default)
    found = []
    leaves(msg, found)
    has_plain = any(kind(p) == "plain" for p in found)
    body = None
    html_taken = False
    attachments = []
    for part in found:
        k = kind(part)
        if k == "plain":
            text = text_of(part).replace("\r\n", "\n")
            if body and not body.endswith("\n"):
                body += "\n"
            body = (body or "") + text
            continue
        if k == "html" and not has_plain and not html_taken:
            html_taken = True  # the body, as text made from the HTML
            continue
        if part.get_content_maintype() == "message":
            digest = None
        else:
            digest = hashlib.sha256(part.get_payload(decode=True) or b"").hexdigest()
        attachments.append({"name": part.get_filename() or "", "sha256": digest})

    date = None
    raw_date = msg.get("date")
    if raw_date is not None:
        parsed = email.utils.parsedate_tz(str(raw_date))
        if parsed is not None and parsed[9] is not None:
            date = email.utils.mktime_tz(parsed)

    # Old-style "address (Name)" comments count as names, as the reader
    # reads them: take the fields as written and decode the names after.
    raw = email.message_from_bytes(data, policy=email.policy.compat32)
    recipients = []
    for field, code in (("to", 1), ("cc", 2), ("bcc", 3)):
        for name, address in email.utils.getaddresses(raw.get_all(field, [])):
            if address:
                name = str(email.header.make_header(email.header.decode_header(name))) if name else ""
                recipients.append([code, name or address, address])

    return {
        "file": path,
        "body": body,
        "attachments": attachments,
        "subject": str(msg.get("subject", "")),
        "date": date,
        "recipients": recipients,
    }


def main():
    for path in sys.argv[1:]:
        print(json.dumps(reading(path)))


if __name__ == "__main__":
    main()
