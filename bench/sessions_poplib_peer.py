#!/usr/bin/python3
"""Empties a POP3 mailbox on 127.0.0.1 with Python's poplib: LIST, then RETR
and DELE of every message, then QUIT.

usage: sessions_poplib_peer.py PORT USER PASSWORD [CA-FILE]

With CA-FILE the session is POP3 over TLS from the first byte (POP3_SSL),
checking the server's certificate for localhost against that authority.

Prints the seconds from connecting to the end of QUIT (the interpreter's
start is not counted) and the number of messages taken.
"""
import poplib
import ssl
import sys
import time


def main():
    port, user, password = sys.argv[1:4]
    cafile = sys.argv[4] if len(sys.argv) > 4 else None
    start = time.perf_counter()
    if cafile:
        context = ssl.create_default_context(cafile=cafile)
        client = poplib.POP3_SSL("localhost", int(port), context=context, timeout=300)
    else:
        client = poplib.POP3("127.0.0.1", int(port), timeout=300)
    client.user(user)
    client.pass_(password)
    _, listing, _ = client.list()
    for line in listing:
        number = int(line.split()[0])
        client.retr(number)
        client.dele(number)
    client.quit()
    print(time.perf_counter() - start, len(listing))


if __name__ == "__main__":
    main()
