#!/usr/bin/env python3
"""The web page in a real browser against the native program.

Serves the page of a web build (scripts/web.sh) and the programs from a private folder on
127.0.0.1, opens it in headless Chromium through the DevTools protocol, and checks:
  - each program run for N frames in the page gives the picture hash and the RAM hash of
    `triemu --headless --frames N` (computed here from its --screenshot and --dump-ram), also
    with an input script's pad bits;
  - keys pressed in the page reach the machine: the demo's pad byte in RAM follows them.
With --bench it prints the page's frames per second on each program instead (timed after
--warmup frames, as core_bench does).

Exit status 77 (skipped) when the web build or Chromium is missing, saying so.
"""
import argparse
import base64
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

SKIP = 77


def fnv64(data, h=0xcbf29ce484222325):
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def png_pixels(path):
    """Width, height and RGB rows of an 8-bit RGB PNG without interlace (what --screenshot writes)."""
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, idat, w = 8, b'', 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour == 2 and interlace == 0, 'not 8-bit RGB'
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), w * 3, [], bytearray(w * 3)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, rows


def picture_hash(path):
    """64-bit FNV-1a over 32-bit little-endian words: width, height, each pixel as XRGB8888."""
    w, h, rows = png_pixels(path)
    words = bytearray(struct.pack('<II', w, h))
    for row in rows:
        for x in range(w):
            words += bytes((row[3 * x + 2], row[3 * x + 1], row[3 * x], 0))
    return '%016x' % fnv64(words)


def native(triemu, image, frames, tmp, script=None):
    shot, ram = os.path.join(tmp, 'n.png'), os.path.join(tmp, 'n.bin')
    cmd = [triemu, '--headless', '--frames', str(frames), '--screenshot', shot, '--dump-ram', ram]
    if script:
        cmd += ['--input', script]
    subprocess.run(cmd + [image], check=True, stdout=subprocess.DEVNULL, cwd=tmp)
    return picture_hash(shot), '%016x' % fnv64(open(ram, 'rb').read()), open(ram, 'rb').read()


class Cdp:
    """The DevTools protocol over a WebSocket of our own (the standard library has none)."""

    def __init__(self, url):
        host, rest = url[len('ws://'):].split('/', 1)
        h, p = host.split(':')
        self.s = socket.create_connection((h, int(p)), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall((f'GET /{rest} HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                        f'Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n').encode())
        head = b''
        while b'\r\n\r\n' not in head:
            head += self.s.recv(1)
        assert b' 101 ' in head.split(b'\r\n')[0], head
        self.next_id = 0

    def _send(self, text):
        data, mask = text.encode(), os.urandom(4)
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack('>H', n)
                                if n < 65536 else bytes([0x80 | 127]) + struct.pack('>Q', n))
        self.s.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _exact(self, n):
        b = b''
        while len(b) < n:
            part = self.s.recv(n - len(b))
            if not part:
                raise ConnectionError('browser closed the connection')
            b += part
        return b

    def _recv(self):
        text = b''
        while True:
            b0, b1 = self._exact(2)
            n = b1 & 0x7F
            if n == 126: n = struct.unpack('>H', self._exact(2))[0]
            elif n == 127: n = struct.unpack('>Q', self._exact(8))[0]
            text += self._exact(n)
            if b0 & 0x80:
                return json.loads(text)

    def call(self, method, **params):
        self.next_id += 1
        self._send(json.dumps({'id': self.next_id, 'method': method, 'params': params}))
        while True:
            m = self._recv()
            if m.get('id') == self.next_id:
                if 'error' in m:
                    raise RuntimeError(f'{method}: {m["error"]}')
                return m.get('result', {})

    def eval(self, expr):
        r = self.call('Runtime.evaluate', expression=expr, returnByValue=True, awaitPromise=True)
        return r.get('result', {}).get('value')

    def key(self, kind, code, vk):
        self.call('Input.dispatchKeyEvent', type=kind, code=code, key=code, windowsVirtualKeyCode=vk)


class Browser:
    def __init__(self, chromium, tmp):
        self.p = subprocess.Popen([chromium, '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
                                   '--user-data-dir=' + os.path.join(tmp, 'profile'), '--remote-debugging-port=0',
                                   '--autoplay-policy=no-user-gesture-required', 'about:blank'],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        deadline = time.time() + 60
        port = None
        while time.time() < deadline and port is None:
            line = self.p.stderr.readline()
            if not line and self.p.poll() is not None:
                raise RuntimeError('chromium ended before it listened')
            if 'DevTools listening on ws://' in line:
                port = int(line.split('ws://')[1].split('/')[0].split(':')[1])
        threading.Thread(target=lambda: self.p.stderr.read(), daemon=True).start()
        targets = json.load(urllib.request.urlopen(f'http://127.0.0.1:{port}/json/list'))
        page = next(t for t in targets if t['type'] == 'page')
        self.cdp = Cdp(page['webSocketDebuggerUrl'])

    def open(self, url):
        self.cdp.call('Page.enable')
        self.cdp.call('Page.navigate', url=url)

    def wait(self, expr, seconds=120):
        deadline = time.time() + seconds
        while time.time() < deadline:
            v = self.cdp.eval(expr)
            if v:
                return v
            time.sleep(0.05)
        raise TimeoutError(expr)

    def result(self, url, seconds=120):
        self.open(url)
        return json.loads(self.wait("(document.getElementById('triemu-result')||{}).textContent", seconds))

    def cpu_seconds(self):
        """CPU time used so far by the browser and every process it started."""
        parents = {}
        for d in os.listdir('/proc'):
            if d.isdigit():
                try:
                    f = open(f'/proc/{d}/stat').read().rsplit(')', 1)[1].split()
                except OSError:
                    continue
                parents[int(d)] = (int(f[1]), int(f[11]) + int(f[12]))
        ours = {self.p.pid}
        for _ in range(4):
            ours |= {p for p, (pp, _) in parents.items() if pp in ours}
        return sum(parents[p][1] for p in ours if p in parents) / os.sysconf('SC_CLK_TCK')

    def settle(self, seconds=20):
        """Waits until the browser's start-up work is done (under 2% of a CPU for half a
        second), so that a benchmark on a CPU it shares does not time that work."""
        deadline, last = time.time() + seconds, self.cpu_seconds()
        while time.time() < deadline:
            time.sleep(0.5)
            now = self.cpu_seconds()
            if now - last < 0.01:
                return
            last = now

    def close(self):
        self.p.kill()
        self.p.wait()


def serve(folder):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **k):
            super().__init__(*a, directory=folder, **k)

        def log_message(self, *a):
            pass
    Quiet.extensions_map['.wasm'] = 'application/wasm'
    Quiet.extensions_map['.js'] = 'text/javascript'
    httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Quiet)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--web', required=True, help='the web build folder (scripts/web.sh)')
    ap.add_argument('--triemu', required=True)
    ap.add_argument('--frames', type=int, default=300)
    ap.add_argument('--bench', action='store_true')
    ap.add_argument('--warmup', type=int, default=300, help='untimed frames before the timed ones (--bench)')
    ap.add_argument('programs', nargs='+')
    a = ap.parse_args()
    chromium = shutil.which('chromium') or shutil.which('chromium-browser')
    if not os.path.exists(os.path.join(a.web, 'triemu.wasm')):
        print(f'SKIPPED: no web build in {a.web} (bash scripts/web.sh makes it)')
        return SKIP
    if not chromium:
        print('SKIPPED: no chromium (apt-get install chromium)')
        return SKIP
    programs = [p for p in a.programs if os.path.exists(p)]
    for p in a.programs:
        if p not in programs:
            print(f'skipped, missing: {p}')
    tmp = tempfile.mkdtemp(prefix='triemu-web-')
    site = os.path.join(tmp, 'site')
    os.mkdir(site)
    for f in ('index.html', 'triemu.js', 'triemu.wasm', 'triemu-page.js', 'triemu-audio.js'):
        shutil.copy(os.path.join(a.web, f), site)
    names = []
    for i, p in enumerate(programs):
        name = f'p{i}-' + os.path.basename(p)
        shutil.copy(p, os.path.join(site, name))
        names.append(name)
    httpd = serve(site)
    base = f'http://127.0.0.1:{httpd.server_address[1]}/index.html'
    browser = Browser(chromium, tmp)
    failed = 0
    try:
        if a.bench:
            browser.settle()
            for name in names:
                r = browser.result(f'{base}?rom={name}&frames={a.frames}&warmup={a.warmup}', 600)
                print(f'{name.split("-", 1)[1]}: {r.get("fps")} fps ({a.frames} frames after {a.warmup})')
            return 0
        # the same picture and RAM as the native program, each program; the demo also with a
        # script that steers it, and with half its frames as the benchmark's warm-up (which
        # counts in the frames the script and the hashes see)
        with open(os.path.join(site, 'steer.txt'), 'w') as f:
            f.write('10 0x80\n60 0x11\n90 0x00\n120 0x40\n')
        runs = [(n, p, None, 0) for n, p in zip(names, programs)]
        runs += [(n, p, 'steer.txt', w) for n, p in zip(names, programs) if p.endswith('demo.pce')
                 for w in (0, a.frames // 2)]
        for name, path, script, warm in runs:
            want_pic, want_ram, _ = native(a.triemu, os.path.join(site, name), a.frames, tmp,
                                           os.path.join(site, script) if script else None)
            url = f'{base}?rom={name}&frames={a.frames - warm}' + (f'&input={script}' if script else '')
            r = browser.result(url + (f'&warmup={warm}' if warm else ''))
            ok = r.get('opened') and r.get('frame_hash') == want_pic and r.get('ram_hash') == want_ram
            failed += not ok
            print(('ok  ' if ok else 'FAIL') + f' {name}{" with " + script if script else ""}'
                  f'{f" after {warm} warm-up frames" if warm else ""}: picture '
                  f'{r.get("frame_hash")} (native {want_pic}), RAM {r.get("ram_hash")} (native {want_ram})')
        # keys in the page reach the machine: the demo's pad byte, found as the byte that the
        # native run sets to the right direction's bit when the script holds right
        demo = [(n, p) for n, p in zip(names, programs) if p.endswith('demo.pce')]
        if demo:
            name, path = demo[0]
            with open(os.path.join(tmp, 'right.txt'), 'w') as f:
                f.write('1 0x80\n')
            _, _, idle = native(a.triemu, os.path.join(site, name), 30, tmp)
            _, _, right = native(a.triemu, os.path.join(site, name), 30, tmp, os.path.join(tmp, 'right.txt'))
            where = [i for i in range(len(idle)) if idle[i] == 0 and right[i] == 0x20]
            browser.open(f'{base}?rom={name}')
            browser.wait('window.triemuPage && triemuPage.frame() > 10')
            read = f'triemuPage.ram()[{where[0]}]'
            browser.cdp.key('keyDown', 'ArrowRight', 39)
            held = browser.wait(f'{read} === 0x20', 20)
            browser.cdp.key('keyUp', 'ArrowRight', 39)
            released = browser.wait(f'{read} === 0', 20)
            print(f'ok   keys: the pad byte at RAM {where[0]:#06x} followed ArrowRight down and up' if held and released
                  else 'FAIL keys')
    except Exception as e:
        print(f'FAIL {type(e).__name__}: {e}')
        failed += 1
    finally:
        browser.close()
        httpd.shutdown()
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
