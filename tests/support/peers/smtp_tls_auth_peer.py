#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 with STARTTLS (or TLS from the first byte)
and AUTH PLAIN and LOGIN, which takes mail only from one login.

usage: smtp_tls_auth_peer.py PORT CERT KEY USER PASSWORD [--implicit]

Without --implicit, STARTTLS is required before anything else and AUTH is
offered only after it. One line per event goes to standard output:
"EHLO", "STARTTLS", "AUTH <mechanism> <user> ok|refused", "MAIL <address>",
"DATA <subject>" and "QUIT"; the password is never written. Runs until it
gets SIGTERM.
"""
import email
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

from peer_controller import serve_until_terminated


class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        print("EHLO", flush=True)
        session.host_name = hostname
        return responses

    def handle_STARTTLS(self, server, session, envelope):
        print("STARTTLS", flush=True)
        return True

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        print("MAIL", address, flush=True)
        envelope.mail_from = address
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.content)
        print("DATA", message["Subject"], flush=True)
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        print("QUIT", flush=True)
        return "221 Bye"


def main():
    port, cert, key, user, password = sys.argv[1:6]
    implicit = "--implicit" in sys.argv[6:]

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == user.encode() and auth_data.password == password.encode())
        print("AUTH", mechanism, auth_data.login.decode(errors="replace"),
              "ok" if ok else "refused", flush=True)
        return AuthResult(success=ok, handled=False)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    # With TLS from the first byte the server cannot tell that the session
    # is encrypted: AUTH must not wait for STARTTLS there.
    if implicit:
        tls = {"ssl_context": context, "auth_require_tls": False}
    else:
        tls = {"tls_context": context, "require_starttls": True, "auth_require_tls": True}
    controller = Controller(Handler(), hostname="127.0.0.1", port=int(port),
                            server_hostname="localhost", authenticator=authenticator,
                            auth_required=True, **tls)
    serve_until_terminated(controller)


if __name__ == "__main__":
    main()
