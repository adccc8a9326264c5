#!/usr/bin/env python3
"""A loopback time page for whole-program runs: answers /stime.asp with the
current local time (shifted by --offset seconds) in GBK, as the time service
writes it. Stops by itself after --lifetime seconds.

    time_page_server.py --port 80 [--offset SECONDS] [--lifetime SECONDS]
"""

import argparse
import http.server
import threading
import time


def page(when):
    t = time.localtime(when)
    html = (
        '<html><head><meta http-equiv="Content-Type" content="text/html; charset=gb2312">'
        "<title>标准时间</title></head>\n<body><script>\n"
        f"var hrs = {t.tm_hour:02d};\nvar min = {t.tm_min:02d};\nvar sec = {t.tm_sec:02d};\n"
        f"</script>\n<p>{t.tm_year}年{t.tm_mon}月{t.tm_mday}日 北京时间</p></body></html>\n"
    )
    return html.encode("gbk")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--offset", type=float, default=0)
    parser.add_argument("--lifetime", type=float, default=1800)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            body = page(time.time() + args.offset)
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=gb2312")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *unused):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
