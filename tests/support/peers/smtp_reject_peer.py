#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 that refuses the named recipients with 550.

usage: smtp_reject_peer.py PORT [REFUSED-ADDRESS...]

Every other recipient is accepted and every message taken. One line per
event goes to standard output ("HELO name", "EHLO name", "RCPT address", "DATA",
"QUIT"). Runs until it gets SIGTERM.
"""
import sys

from aiosmtpd.controller import Controller

from peer_controller import serve_until_terminated


class Handler:
    def __init__(self, refused):
        self.refused = set(refused)

    async def handle_HELO(self, server, session, envelope, hostname):
        print("HELO", hostname, flush=True)
        session.host_name = hostname
        return "250 reject-peer"

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        print("EHLO", hostname, flush=True)
        session.host_name = hostname
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        print("RCPT", address, flush=True)
        if address in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 Ok"

    async def handle_DATA(self, server, session, envelope):
        print("DATA", flush=True)
        return "250 2.0.0 Ok"

    async def handle_QUIT(self, server, session, envelope):
        print("QUIT", flush=True)
        return "221 2.0.0 Bye"


def main():
    port = int(sys.argv[1])
    controller = Controller(Handler(sys.argv[2:]), hostname="127.0.0.1", port=port)
    serve_until_terminated(controller)


if __name__ == "__main__":
    main()
