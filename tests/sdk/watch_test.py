#!/usr/bin/env python3
"""Reload while it runs: `panelhost serve --watch` of the unpacked SDK on a
gauge made with `panelhost new`, built against the SDK, all on 127.0.0.1.

  - Paused at 0 s with the oil pressure held at 50 psi, the needle's value
    callback is changed (the pressure doubled) and the module rebuilt: within
    2 s the stream brings a reload that names the module and a new picture
    of the gauge, and the held value is still held.
  - Rebuilt with a record rule broken (the mouse list's outer box): the
    stream brings the finding, naming the rule, within 2 s; the old module
    goes on (a step still draws, no fault) and its picture stays.
  - Rebuilt sound again: reloaded.
The time from the module file written to the new picture on the stream is
printed (make bench measures it against its target).

With `windows`, the same with the gauge built as a DLL with the SDK's
toolchain file and served by the SDK's panelhost.exe under Wine (skipped, with
the reason, where Wine cannot run). Each step may take 10 s there instead of
2: Wine starts a Windows process in about half a second, and a reload starts
three (the check, the gauge process, its describer).

  watch_test.py SOURCE_DIR [windows WINE_STATUS_FILE]
"""
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kit  # noqa: E402
from pictures import decode_png  # noqa: E402

SOURCE = os.path.realpath(sys.argv[1])
WINDOWS = len(sys.argv) > 2 and sys.argv[2] == 'windows'
WINE_STATUS = sys.argv[3] if len(sys.argv) > 3 else ''
LIMIT = 10 if WINDOWS else 2  # seconds a step may take
PORT = 8632 if WINDOWS else 8631
URL = f'http://127.0.0.1:{PORT}'
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL', what, flush=True)


class Stream:
    """The page's event stream, read on a thread of its own: each event kept
    with the time it came."""

    def __init__(self):
        self.events = []
        self.lock = threading.Lock()
        self.response = urllib.request.urlopen(URL + '/events', timeout=30)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        name = None
        try:
            for raw in self.response:
                line = raw.decode().rstrip('\n')
                if line.startswith('event: '):
                    name = line[7:]
                elif line.startswith('data: ') and name:
                    with self.lock:
                        self.events.append((time.monotonic(), name, json.loads(line[6:])))
        except (OSError, ValueError):
            pass

    def since(self, at, name):
        with self.lock:
            return [(t, data) for t, n, data in self.events if t >= at and n == name]

    def wait(self, at, name, test, limit):
        """The first event named `name` after `at` for which test(data) holds."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            for t, data in self.since(at, name):
                if test(data):
                    return t, data
            time.sleep(0.02)
        return None, None


def post(path):
    """A command to the page's server; refused with 503 while the gauge
    process is still starting, so tried again for up to 10 s."""
    deadline = time.monotonic() + 10
    while True:
        try:
            with urllib.request.urlopen(urllib.request.Request(URL + path, data=b'', method='POST'),
                                        timeout=10) as r:
                return json.loads(r.read())
        except urllib.error.HTTPError as e:
            if e.code != 503 or time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def gauge_picture(stream):
    """The newest pixels of gauge 0: its own tile, or its place in a picture
    of the whole panel."""
    tiles = [tile for _, frame in stream.since(0, 'frame') for tile in frame['tiles']
             if tile['i'] in (0, -1)]
    if not tiles:
        return None
    width, _, pixels = decode_png(base64.b64decode(tiles[-1]['png']))
    if tiles[-1]['i'] == 0:
        return pixels
    hello = stream.since(0, 'hello')[-1][1]['gauges'][0]
    return [pixels[(hello['y'] + y) * width + hello['x'] + x]
            for y in range(hello['height']) for x in range(hello['width'])]


def same(a, b):
    """Two pictures of the gauge alike where both are opaque (a gauge's own
    tile leaves its transparent pixels out; the whole panel has them filled)."""
    return a is not None and b is not None and len(a) == len(b) and all(
        p[:3] == q[:3] for p, q in zip(a, b) if p[3] == 255 and q[3] == 255)


def edit(path, old, new):
    with open(path) as f:
        text = f.read()
    assert old in text, f'{path}: no "{old}"'
    with open(path, 'w') as f:
        f.write(text.replace(old, new))


def main():
    if WINDOWS:
        status = open(WINE_STATUS).read().strip() if os.path.exists(WINE_STATUS) else 'skip: no probe'
        if status != 'ok':
            print(f'SKIPPED: panelhost.exe cannot run here: {status[6:]}')
            return 77
    try:
        work, sdk = kit.unpack(SOURCE)
    except RuntimeError as e:
        print(e)
        return 1
    server = None
    try:
        panelhost = os.path.join(sdk, 'bin', 'linux', 'panelhost')
        code, out = kit.run([panelhost, 'new', 'oil', '--kind', 'needle'], work)
        project = os.path.join(work, 'oil')
        env = kit.clean_env(SOURCE)
        toolchain = [f'-DCMAKE_TOOLCHAIN_FILE={os.path.join(sdk, "cmake", "mingw-i686.cmake")}']
        code, out = kit.build(project, os.path.join(project, 'build'), env,
                              f'-DCMAKE_PREFIX_PATH={sdk}', *(toolchain if WINDOWS else []))
        if code != 0:
            print(out)
            return 1
        host = ['wine', os.path.join(sdk, 'bin', 'windows', 'panelhost.exe')] if WINDOWS else [
            panelhost]
        server = subprocess.Popen([*host, 'serve', 'oil.scn', '--modules', 'build', '--watch',
                                   '--paused', '--port', str(PORT)], cwd=project,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + 30
        while True:
            try:
                urllib.request.urlopen(URL + '/', timeout=2).read()
                break
            except OSError:
                if time.monotonic() > deadline or server.poll() is not None:
                    print('the server did not start')
                    return 1
                time.sleep(0.1)
        stream = Stream()
        _, hello = stream.wait(0, 'hello', lambda h: True, 30)
        check(hello is not None, 'the page gets the panel')
        check(post('/api/hold?var=418&value=7200').get('ok'), 'oil pressure held at 50 psi')
        _, state = stream.wait(0, 'state', lambda s: 7200 in s['values'], 5)
        check(state is not None, 'the held value shows in the state')
        time.sleep(0.5)
        before = gauge_picture(stream)
        module = os.path.join(project, 'build', 'oil.dll' if WINDOWS else 'oil.so')

        # The value callback changed: the pressure doubled.
        source = os.path.join(project, 'oil.cpp')
        edit(source, 'return poundsPerSquareFoot / 144.0;', 'return poundsPerSquareFoot / 72.0;')
        started = time.monotonic()
        code, out = kit.run(['cmake', '--build', 'build'], project, env=env)
        check(code == 0, f'rebuilt: {out}')
        written = started + (os.path.getmtime(module) - time.time()) + (time.monotonic() - started)
        _, reload = stream.wait(started, 'reload', lambda r: True, LIMIT + time.monotonic() - started)
        check(reload and reload['reloaded'] and reload['module'] == os.path.basename(module),
              f'the stream says {os.path.basename(module)} was reloaded: {reload}')
        at = None
        deadline = time.monotonic() + LIMIT + time.monotonic() - started
        while at is None and time.monotonic() < deadline:
            frames = stream.since(started, 'frame')
            if frames and not same(gauge_picture(stream), before):
                at = frames[-1][0]
            time.sleep(0.02)
        check(at is not None, f'a new picture of the gauge within {LIMIT} s of the rebuild')
        if at is not None:
            print(f'module written to new picture: {(at - written) * 1000:.0f} ms')
        _, state = stream.wait(started, 'state', lambda s: True, LIMIT)
        check(state is not None and 7200 in state['values'],
              f'the held value is still held after the reload: {state}')
        time.sleep(0.3)
        after = gauge_picture(stream)

        # A record rule broken: the finding on the page, the old module on.
        edit(source, 'MouseParent(0, 0, 0, 0, 0x7100)', 'MouseParent(0, 0, 5, 5, 0x7100)')
        started = time.monotonic()
        code, out = kit.run(['cmake', '--build', 'build'], project, env=env)
        _, reload = stream.wait(started, 'reload', lambda r: True, LIMIT + time.monotonic() - started)
        check(reload is not None and not reload['reloaded'] and 'mouse.list' in reload['finding'],
              f'the finding comes, naming the rule: {reload}')
        stepped = time.monotonic()
        post('/api/step')
        _, state = stream.wait(stepped, 'state', lambda s: s['tick'] >= 1, LIMIT + 1)
        check(state is not None, 'the old module goes on: a step is taken')
        check(not [f for _, f in stream.since(started, 'fault') if f],
              'no fault after the refused module')
        now = gauge_picture(stream)
        check(same(now, after), 'the old module\'s picture stays')

        # Mended: reloaded again.
        edit(source, 'MouseParent(0, 0, 5, 5, 0x7100)', 'MouseParent(0, 0, 0, 0, 0x7100)')
        started = time.monotonic()
        kit.run(['cmake', '--build', 'build'], project, env=env)
        _, reload = stream.wait(started, 'reload', lambda r: True, LIMIT + time.monotonic() - started)
        check(reload is not None and reload['reloaded'] and reload['reloads'] == 2,
              f'mended, it is reloaded: {reload}')
    finally:
        if server:
            # (Wine turns Ctrl-C into the console event panelhost.exe stops on.)
            server.send_signal(signal.SIGINT if WINDOWS else signal.SIGTERM)
            try:
                out, _ = server.communicate(timeout=15)
                print(out)
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(work, ignore_errors=True)
    print('watch: ' + (f'{len(failures)} failure(s)' if failures else 'all checks passed'))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
