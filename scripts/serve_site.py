"""Serves one folder, the page's site, on 127.0.0.1 for ./run.sh --web.

    serve_site.py [--check] SITE PORT

PORT is a whole number from 1 to 65535. The address is printed on standard output only once
the port is bound; a port that cannot be bound (in use, not allowed) is one line on standard
error and status 2. With --check the port is bound and let go again, to say before a build
whether serving will work. Only files inside SITE are served; folders are not listed.
"""
import errno
import functools
import http.server
import sys


def fail(message):
    print(f"bmdemo: {message}", file=sys.stderr)
    sys.exit(2)


def parse_port(text):
    if not (text.isascii() and text.isdigit()) or len(text) > 5 or not 1 <= int(text) <= 65535:
        fail(f"the port must be a whole number from 1 to 65535, not {text!r}")
    return int(text)


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        # The page's scripts are ES modules, which a browser runs only when served as JavaScript.
        ".js": "text/javascript",
        ".mjs": "text/javascript",
        ".data": "application/octet-stream",
    }

    def list_directory(self, path):
        self.send_error(404)
        return None

    def send_head(self):
        # A path no file can have (a null byte, a lone surrogate once %-decoded) makes the
        # file system's calls raise ValueError: that is the client's bad request, not the
        # server's failure.
        try:
            return super().send_head()
        except ValueError:
            self.send_error(400, "Bad path")
            return None


def bind(site, port):
    handler = functools.partial(SiteHandler, directory=site)
    try:
        return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            fail(f"port {port} on 127.0.0.1 is in use; give another: ./run.sh --web PORT")
        fail(f"cannot serve on 127.0.0.1:{port}: {error.strerror or error}")


def main(argv):
    check = len(argv) > 0 and argv[0] == "--check"
    if check:
        argv = argv[1:]
    if len(argv) != 2:
        fail("usage: serve_site.py [--check] SITE PORT")
    site, port = argv[0], parse_port(argv[1])
    server = bind(site, port)
    if check:
        server.server_close()
        return 0
    url = f"http://127.0.0.1:{port}/"
    print(f"web: serving {site} at {url} (Ctrl+C ends)", file=sys.stderr)
    print(url, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        return 130
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
