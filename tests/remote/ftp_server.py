#!/usr/bin/python3
"""An FTP (or explicit-TLS FTP) server on 127.0.0.1 for the fetch tests.

Serves ROOT to one user, prints the port it listens on as its first line, and ends by
itself after --limit seconds (or when its standard input closes). Options make it the
servers the tests need: --tls CERT KEY (AUTH TLS, required), --no-mlsd (LIST only),
--hostile NAME (an extra MLSD/LIST entry naming NAME), --rate BYTES (downloads slowed
to that many bytes a second).
"""
import argparse
import os
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--no-mlsd", action="store_true")
    parser.add_argument("--hostile")
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--limit", type=float, default=120)
    args = parser.parse_args()
    # The password comes from the environment, never the command line.
    password = os.environ["FTP_TEST_PASSWORD"]

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elr")

    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler

        base = TLS_FTPHandler
    else:
        base = FTPHandler

    class Handler(base):
        pass

    class Handler(Handler):
        # Replies go out at once: without it each small reply waits for the client's
        # delayed acknowledgement, some 40 ms a request.
        def __init__(self, conn, server, ioloop=None):
            super().__init__(conn, server, ioloop)
            try:
                self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            except OSError:
                pass

    Handler.authorizer = authorizer
    Handler.passive_ports = None
    Handler.masquerade_address = None
    Handler.banner = "tovra test server"
    # Names go out as the bytes the file system holds, and come back so.
    Handler.unicode_errors = "surrogateescape"
    if args.tls:
        Handler.certfile = args.tls[0]
        Handler.keyfile = args.tls[1]
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        # Clients take the control connection's TLS session up again on each data
        # connection; OpenSSL refuses that unless the server names its session context.
        Handler.ssl_context = None
        Handler.get_ssl_context()
        Handler.ssl_context.set_session_id(b"tovra-test")
        from pyftpdlib.handlers import TLS_DTPHandler

        class EarlyTlsDtp(TLS_DTPHandler):
            # libcurl starts the data connection's TLS handshake as soon as it connects,
            # before the command that uses it: the handshake is read then, not taken for
            # a closed connection.
            def readable(self):
                if self._ssl_accepting or self._ssl_want_read:
                    return True
                return super().readable()

        Handler.dtp_handler = EarlyTlsDtp
    if args.no_mlsd:
        Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "MLSD"}
    if args.rate:
        class Slow(ThrottledDTPHandler):
            read_limit = 0
            write_limit = args.rate
        if args.tls:
            class SlowTls(Handler.dtp_handler, Slow):
                pass

            Handler.dtp_handler = SlowTls
        else:
            Handler.dtp_handler = Slow
    if args.hostile:
        hostile = args.hostile

        def listing(handler, path, mlsd):
            out = []
            for name in sorted(os.listdir(path)) + [hostile]:
                full = os.path.join(path, name)
                size = os.stat(full).st_size if os.path.exists(full) else 5
                if mlsd:
                    out.append("type=file;size=%d;modify=20260101000000; %s\r\n" % (size, name))
                else:
                    out.append("-rw-r--r--   1 owner group %d Jan 01 00:00 %s\r\n" % (size, name))
            data = "".join(out).encode("utf-8", "surrogateescape")
            handler.push_dtp_data(data, isproducer=False, cmd="MLSD" if mlsd else "LIST")
            return path

        Handler.ftp_MLSD = lambda self, path: listing(self, path, True)
        Handler.ftp_LIST = lambda self, path: listing(self, path, False)

    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()

    def end_after_limit():
        os._exit(0)

    timer = threading.Timer(args.limit, end_after_limit)
    timer.daemon = True
    timer.start()

    def end_when_parent_goes():
        try:
            sys.stdin.read()
        finally:
            os._exit(0)

    threading.Thread(target=end_when_parent_goes, daemon=True).start()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
