#!/usr/bin/python3
# SPDX-License-Identifier: MIT

"""A stand-in for the current-weather service on 127.0.0.1, for end-to-end runs.

Each request gets the next reply of a script (a list of reply names); a request that
finds the script used up gets a 500 and is recorded all the same, so a check can see
presses it did not expect. Every request is recorded: method, target, version, headers.
The reply "stall" is no reply at first: the server holds the connection until
release() lets it answer as "ok" does, or until the client closes it, which is counted
in hangups. The reply "slow" is "ok" a second late.

Run by hand to try the program against it:

    python3 tests/e2e/weather_server.py --data tests/data ok unauthorized unavailable ok
    TIEMPO_BASE_URL=http://127.0.0.1:<port> TIEMPO_API_KEY=any build/default/src/app/tiempo
"""

import argparse
import http.server
import json
import pathlib
import select
import signal
import socket
import ssl
import threading
import time

# What an OpenWeatherMap error reply looks like when the key is wrong.
UNAUTHORIZED_BODY = (b'{"cod":401, "message": "Invalid API key. Please see '
                     b'https://openweathermap.org/faq#error401 for more info."}')


REPLY_NAMES = ("ok", "unauthorized", "unavailable", "notjson", "stall", "slow")


def reply_table(data_dir):
    worked = (pathlib.Path(data_dir) / "worked_example.json").read_bytes()
    json_type = "application/json; charset=utf-8"
    return {
        "ok": (200, "OK", json_type, worked),
        "unauthorized": (401, "Unauthorized", json_type, UNAUTHORIZED_BODY),
        "unavailable": (503, "Service Unavailable", None, b""),
        "notjson": (200, "OK", "text/html; charset=utf-8",
                    b"<html><body><h1>Maintenance</h1></body></html>"),
        "stall": (200, "OK", json_type, worked),
        "slow": (200, "OK", json_type, worked),
    }


SLOW_SECONDS = 1


class WeatherServer:
    def __init__(self, data_dir, script=(), tls=None):
        """tls: (certificate file, key file) to serve HTTPS with, else plain HTTP."""
        self.replies = reply_table(data_dir)
        self.lock = threading.Lock()
        self.script = list(script)
        self.requests = []
        self.hangups = 0
        self.released = threading.Semaphore(0)
        self.stopping = threading.Event()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with outer.lock:
                    outer.requests.append({
                        "method": self.command,
                        "target": self.path,
                        "version": self.request_version,
                        "headers": [(k, v) for k, v in self.headers.items()],
                    })
                    name = outer.script.pop(0) if outer.script else None
                if name == "stall" and not outer.hold(self.connection):
                    self.close_connection = True
                    return
                if name == "slow":
                    time.sleep(SLOW_SECONDS)
                if name is None:
                    status, reason, ctype, body = 500, "Unexpected Request", "text/plain", b"unexpected request"
                else:
                    status, reason, ctype, body = outer.replies[name]
                self.send_response(status, reason)
                if ctype:
                    self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True

            def log_message(self, format, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.base_url = "%s://127.0.0.1:%d" % ("https" if tls else "http", self.port)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def hold(self, connection):
        """Waits for release(); False when the client closed the connection first."""
        while not self.stopping.is_set():
            # short waits for release, between them a look at the connection: a client's
            # close shows only as the socket turning readable
            if self.released.acquire(timeout=0.05):
                return True
            if select.select([connection], [], [], 0)[0]:
                try:
                    closed = connection.recv(1, socket.MSG_PEEK) == b""
                except OSError:
                    closed = True
                if closed:
                    with self.lock:
                        self.hangups += 1
                    return False
        return False

    def release(self):
        """Lets one stalled reply (the current or the next) be sent."""
        self.released.release()

    def hung_up(self):
        with self.lock:
            return self.hangups

    def stop(self):
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(timeout=5)

    def queue(self, *names):
        with self.lock:
            for name in names:
                if name not in self.replies:
                    raise ValueError("no reply named %r" % name)
                self.script.append(name)

    def drop_queued(self):
        """Forgets the replies queued and not used."""
        with self.lock:
            self.script.clear()

    def recorded(self):
        with self.lock:
            return list(self.requests)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", required=True, help="directory holding worked_example.json")
    parser.add_argument("replies", nargs="*", help="reply names, in order: " + ", ".join(REPLY_NAMES))
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    server = WeatherServer(args.data, args.replies).start()
    print("serving on %s" % server.base_url, flush=True)
    try:
        server.thread.join()
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()
        print(json.dumps(server.recorded(), indent=1))


if __name__ == "__main__":
    main()
