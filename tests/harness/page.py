#!/usr/bin/env python3
"""The time page as the service writes it, and a loopback server of it (or of
any scripted answers) that counts what it is asked.

As a command, for whole-program runs outside a test (tools/bench.sh,
tools/demo.sh):
    page.py --port 80 [--offset SECONDS] [--lifetime SECONDS]
"""

import argparse
import http.server
import threading
import time


def page_text(when, leading_zeros=False):
    """The page for the local time `when` (seconds since the epoch)."""
    t = time.localtime(when)
    if leading_zeros:
        date = f"{t.tm_year}年{t.tm_mon:02d}月{t.tm_mday:02d}日"
    else:
        date = f"{t.tm_year}年{t.tm_mon}月{t.tm_mday}日"
    return ("<html><head><meta http-equiv=\"Content-Type\" "
            "content=\"text/html; charset=gb2312\"><title>标准时间</title></head>\n"
            "<body><script language=\"JavaScript\">\n"
            f"var hrs = {t.tm_hour:02d};\nvar min = {t.tm_min:02d};\n"
            f"var sec = {t.tm_sec:02d};\n</script>\n"
            f"<p>{date} 北京时间</p></body></html>\n")


def page_body(when, leading_zeros=False):
    """The page in GBK, as the service sends it."""
    return page_text(when, leading_zeros).encode("gbk")


def wait_for_fraction(low, high):
    """Sleeps until the real clock's fraction of a second is in [low, high),
    so that a page and the clock reading that follows it fall in the same
    second."""
    frac = time.time() % 1.0
    if not low <= frac < high:
        time.sleep((low - frac) % 1.0)


class Answer:
    """One response: status, headers, body. A `make_page(now)` may return
    bytes (a 200 in GBK) or an Answer. `content_type` None sends none.
    `length` declares another Content-Length than the body's, after which
    the connection closes; `hang` holds the connection open after the body
    until the server closes. A status of None answers nothing at all."""

    def __init__(self, status=200, body=b"", content_type="text/html; charset=gb2312",
                 headers=(), length=None, hang=False):
        self.status, self.body, self.length, self.hang = status, body, length, hang
        self.headers = [*([("Content-Type", content_type)] if content_type else []), *headers]


SILENCE = Answer(None, hang=True)  # a request that is never answered


class PageServer:
    """The time service on 127.0.0.1:`port`. `make_page(now)` gives the body
    of one answer (bytes: a 200 in GBK; or an Answer); `route(request)` may
    answer a request otherwise (a redirect, say) or return None; it sees
    the request's `path` and `headers`. `hold` makes every request wait
    until `release` is set; `delay` waits that long first, `first_delay`
    only before the first answer; `trickle` sends the body a byte a second;
    `fraction` answers within that part of a second; `protocol` "HTTP/1.1"
    keeps connections open between answers. It counts requests, the most at
    once (waiting for their answers to begin), when each came and was
    answered (time.monotonic()), and the bytes of trickled bodies sent."""

    def __init__(self, make_page, port=80, fraction=(0.05, 0.75), hold=False, delay=0.0,
                 trickle=False, first_delay=0.0, route=None, protocol="HTTP/1.0"):
        self.make_page, self.route = make_page, route
        self.fraction, self.delay, self.trickle = fraction, delay, trickle
        self.first_delay = first_delay
        self.release, self.closed = threading.Event(), threading.Event()
        if not hold:
            self.release.set()
        self.lock = threading.Lock()
        self.requests = self.active = self.most_active = 0
        self.bytes_sent = 0  # of trickled bodies
        self.paths, self.arrived, self.answered = [], [], []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = protocol

            def do_GET(self):
                server._answer(self)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def _answer(self, handler):
        with self.lock:
            self.requests += 1
            self.active += 1
            self.most_active = max(self.most_active, self.active)
            self.paths.append(handler.path)
            self.arrived.append(time.monotonic())
            first = self.requests == 1
        outstanding = [True]
        try:
            if not self.release.wait(timeout=120):
                return
            time.sleep(self.delay)
            if first and self.first_delay:
                time.sleep(self.first_delay)
                # The next request follows this answer at once; answering
                # early in a second keeps it, and the clock readings after
                # both answers, in that one second.
                wait_for_fraction(0.05, 0.4)
            elif self.fraction:
                wait_for_fraction(*self.fraction)
            answer = self.route(handler) if self.route else None
            if answer is None:
                answer = self.make_page(time.time())
            if isinstance(answer, bytes):
                answer = Answer(body=answer)
            self._send(handler, answer, outstanding)
            with self.lock:
                self.answered.append(time.monotonic())
        except OSError:
            pass  # the program went away while waiting
        finally:
            self._answering(outstanding)

    def _answering(self, outstanding):
        """The request is no longer waited on: the program's next may come
        as soon as it has this answer, maybe before this thread runs on."""
        with self.lock:
            if outstanding[0]:
                outstanding[0] = False
                self.active -= 1

    def _send(self, handler, answer, outstanding):
        if answer.status is None:
            self.closed.wait(120)
            return
        self._answering(outstanding)
        handler.send_response(answer.status)
        for name, value in answer.headers:
            handler.send_header(name, value)
        bodiless = answer.status in (204, 304)
        if not bodiless:
            length = len(answer.body) if answer.length is None else answer.length
            handler.send_header("Content-Length", str(length))
        if not any(name == "Cache-Control" for name, _ in answer.headers):
            handler.send_header("Cache-Control", "no-cache")
        handler.end_headers()
        if bodiless:
            pass
        elif self.trickle:
            for i in range(len(answer.body)):
                handler.wfile.write(answer.body[i:i + 1])
                handler.wfile.flush()
                with self.lock:
                    self.bytes_sent += 1
                if self.closed.wait(1):
                    break
        else:
            handler.wfile.write(answer.body)
        handler.wfile.flush()
        if answer.hang:
            self.closed.wait(120)
        if answer.length is not None:
            handler.close_connection = True

    def close(self):
        self.release.set()
        self.closed.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--offset", type=float, default=0)
    parser.add_argument("--lifetime", type=float, default=1800)
    args = parser.parse_args()
    server = PageServer(lambda now: page_body(now + args.offset), port=args.port, fraction=None)
    time.sleep(args.lifetime)
    server.close()


if __name__ == "__main__":
    main()
