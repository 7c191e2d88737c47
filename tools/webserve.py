#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# Serves the browser page's built folder on this machine, as a web server that knows the
# page should: a file's .br or .gz copy sent as it is when the browser takes that encoding
# (Content-Encoding, Vary), the right types (application/wasm streams as it compiles), and
# caching by the build's hash: a file asked for with ?v=HASH never changes and is kept for
# a year, anything else (index.html, sw.js) is asked again every time.
#
#   tools/webserve.py DIR [PORT]    (default 8080; 0 picks a free port)
#
# It prints "serving http://127.0.0.1:PORT/" once it listens. Used by tools/web.sh, the
# browser test and bench/web-cpu.
import http.server
import os
import sys
import urllib.parse

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.data': 'application/octet-stream',
    '.webmanifest': 'application/manifest+json',
    '.png': 'image/png',
    '.json': 'application/json',
}
ENCODINGS = (('br', '.br'), ('gzip', '.gz'))


class PageHandler(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.send_page(body=True)

    def do_HEAD(self):
        self.send_page(body=False)

    def send_page(self, body):
        url = urllib.parse.urlsplit(self.path)
        path = self.translate_path(url.path)
        if os.path.isdir(path):
            path = os.path.join(path, 'index.html')
        name = os.path.basename(path)
        if not os.path.isfile(path) or name.startswith('.') or path.endswith(('.gz', '.br')):
            self.send_error(404, 'Not found')
            return
        accepted = self.headers.get('Accept-Encoding', '')
        accepted = {part.split(';')[0].strip() for part in accepted.split(',')}
        sent, encoding = path, None
        for coding, suffix in ENCODINGS:
            if coding in accepted and os.path.isfile(path + suffix):
                sent, encoding = path + suffix, coding
                break
        with open(sent, 'rb') as f:
            data = f.read()
        self.send_response(200)
        self.send_header('Content-Type', TYPES.get(os.path.splitext(path)[1], 'application/octet-stream'))
        self.send_header('Content-Length', str(len(data)))
        if encoding:
            self.send_header('Content-Encoding', encoding)
        self.send_header('Vary', 'Accept-Encoding')
        versioned = 'v' in urllib.parse.parse_qs(url.query)
        self.send_header('Cache-Control', 'public, max-age=31536000, immutable' if versioned else 'no-cache')
        self.end_headers()
        if body:
            self.wfile.write(data)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit('usage: webserve.py DIR [PORT]')
    root = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 8080
    handler = lambda *args, **kwargs: PageHandler(*args, directory=root, **kwargs)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
    print(f'serving http://127.0.0.1:{server.server_address[1]}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
