#!/usr/bin/env python3
"""The gauges on a real FlightGear: started once in the air off PHNL (under
Xvfb with its 3D drawing masked where there is no display), with
`panelhost serve --flightgear` fed by it, all on 127.0.0.1.

Checks, against FlightGear's own values read back through a second output of
its generic protocol (a check protocol of this test's own, on its own port):
  - the altimeter's and airspeed indicator's variables follow FlightGear's
    indicated altitude (within 5 ft) and airspeed (within 1 kt) for 20 s;
  - the magneto switch clicked to 0 on the page turns FlightGear's magnetos
    to 0 and its rpm falls; clicked back up to 2, they are 3 again;
  - garbage sent to the feed port is counted and the server goes on;
  - the recorder started from the page records the flight: at the end its
    log has rows, with its CSV and plots beside it;
  - FlightGear killed: the page says the feed is lost within a second;
  - FlightGear started again, cold and dark on the runway: the gauges follow
    it again, and clicks on the mixture lever, the magneto switch and the
    starter crank start its engine, the tachometer's variable showing it.
Exit 77 (skipped, with the reason) where FlightGear or Xvfb is not installed.

  live_test.py PANELHOST_DIST SOURCE_DIR
"""
import json
import os
import shutil
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

DIST, SOURCE = sys.argv[1], sys.argv[2]
FG_ROOT = os.environ.get('FG_ROOT', '/usr/share/games/flightgear')
FEED, CONTROL, CHECK, PORT = 5611, 5612, 5619, 8611  # CONTROL + 1 takes the cold start's preparation

if not os.access('/usr/games/fgfs', os.X_OK) or not os.access('/usr/bin/Xvfb', os.X_OK):
    print('skipped: FlightGear (/usr/games/fgfs) or Xvfb is not installed (scripts/setup.sh test)')
    sys.exit(77)

CHECK_PROTOCOL = '''<?xml version="1.0"?>
<PropertyList><generic><output>
 <line_separator>newline</line_separator><var_separator>,</var_separator>
 <chunk><node>/instrumentation/altimeter/indicated-altitude-ft</node><type>double</type><format>%.3f</format></chunk>
 <chunk><node>/instrumentation/airspeed-indicator/indicated-speed-kt</node><type>double</type><format>%.3f</format></chunk>
 <chunk><node>/controls/switches/magnetos</node><type>int</type><format>%d</format></chunk>
 <chunk><node>/engines/active-engine/rpm</node><type>double</type><format>%.1f</format></chunk>
 <chunk><node>/controls/switches/master-bat</node><type>int</type><format>%d</format></chunk>
</output></generic></PropertyList>
'''


def fail(message):
    print('FAILED: ' + message)
    sys.exit(1)


class Stream:
    """The page's event stream: the hello, then the newest state."""

    def __init__(self):
        self.response = urllib.request.urlopen('http://127.0.0.1:%d/events' % PORT, timeout=10)
        self.hello = None
        self.state = None
        self.event = None

    def fresh(self):
        """A new connection: what an unread stream holds is old by now."""
        self.response.close()
        self.__init__()
        self.pump(1.5)

    def pump(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            line = self.response.readline().decode().rstrip('\n')
            if line.startswith('event: '):
                self.event = line[7:]
            elif line.startswith('data: '):
                if self.event == 'hello':
                    self.hello = json.loads(line[6:])
                elif self.event == 'state':
                    self.state = json.loads(line[6:])

    def value(self, name):
        for i, v in enumerate(self.hello['variables']):
            if ('word:' if v['word'] else '') + str(v['key']) == name:
                return self.state['values'][i]
        fail('variable %s is not on the page' % name)


def check_values(sock):
    """FlightGear's own newest values: altitude, IAS, magnetos, rpm, battery."""
    sock.setblocking(False)
    last = None
    try:
        while True:
            last = sock.recv(512)
    except BlockingIOError:
        pass
    sock.setblocking(True)
    if last is None:
        last = sock.recv(512)
    return [float(x) for x in last.decode().strip().split(',')]


def click(x, y, gauge='magneto'):
    request = urllib.request.Request(
        'http://127.0.0.1:%d/api/click?gauge=%s&x=%d&y=%d' % (PORT, gauge, x, y), data=b'',
        method='POST')
    answer = json.loads(urllib.request.urlopen(request, timeout=5).read())
    if not answer.get('hit'):
        fail('the click on %s hit no click area: %s' % (gauge, answer))


def start_flightgear(pids, start):
    subprocess.run(['bash', os.path.join(SOURCE, 'scripts', 'flightgear.sh'), pids, start,
                    '--feed-port', str(FEED), '--control-port', str(CONTROL), '--',
                    '--generic=socket,out,20,127.0.0.1,%d,udp,panelhost_check' % CHECK],
                   check=True, cwd=SOURCE)


def cold_start(stream, check, pids):
    """FlightGear again, cold and dark: followed again, and started by clicks."""
    start_flightgear(pids, '--cold')
    restarted = time.time()
    lines = stream.state['feed']['lines']
    while stream.state['feed']['lost'] or stream.state['feed']['lines'] < lines + 40:
        stream.pump(0.5)
        if time.time() - restarted > 150:
            fail('FlightGear started again, yet the page does not follow it')
    print('FlightGear started again: the page follows after %.0f s' % (time.time() - restarted))
    # The battery and primer come from the launcher (flightgear.sh --cold).
    while check_values(check)[4] != 1:
        if time.time() - restarted > 150:
            fail('the cold start was not prepared (battery master still off)')
        time.sleep(0.5)
    time.sleep(2)
    stream.fresh()
    alt = check_values(check)[0]
    if abs(stream.value('74') - alt) > 5 or stream.value('392') != 0:
        fail('on the runway: altimeter %.1f where FlightGear says %.1f, engine running %g'
             % (stream.value('74'), alt, stream.value('392')))
    for _ in range(10):
        click(54, 20, 'mixture')  # richer, to full rich
        time.sleep(0.2)
    for _ in range(3):
        click(225, 150)  # magnetos toward 2 (both)
        time.sleep(0.3)
    cranked = time.time()
    for _ in range(60):
        click(200, 300, 'crank')  # 32 turns engage it, the next ones crank
        time.sleep(0.25)
        if check_values(check)[3] > 500:
            break
    time.sleep(1)
    stream.fresh()
    rpm = check_values(check)[3]
    print('cold start by clicks: FlightGear rpm %.0f after %.0f s, tachometer variable %.0f, '
          'engine running %g' % (rpm, time.time() - cranked, stream.value('136'), stream.value('392')))
    # 16384 is 100 % of 2700 rpm: 500 rpm is about 3034.
    if rpm < 500 or stream.value('136') < 3000 or stream.value('392') != 1:
        fail('the clicks did not start FlightGear\'s engine, or the tachometer does not show it')


def main():
    with open(os.path.join(FG_ROOT, 'Protocol', 'panelhost_check.xml'), 'w') as f:
        f.write(CHECK_PROTOCOL)
    pids = tempfile.NamedTemporaryFile(delete=False).name
    pids2 = tempfile.NamedTemporaryFile(delete=False).name
    check = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    check.bind(('127.0.0.1', CHECK))
    check.settimeout(10)
    serve = None
    out = tempfile.mkdtemp(prefix='fly-test-')
    try:
        start_flightgear(pids, '--in-air')
        started = time.time()
        serve = subprocess.Popen(
            [os.path.join(DIST, 'panelhost'), 'serve', '--flightgear', '--fg-wait', '180',
             '--fg-feed-port', str(FEED), '--fg-control-port', str(CONTROL), '--port', str(PORT),
             '-o', out, '--force'], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = serve.stdout.readline()
        while line and 'http://' not in line:
            line = serve.stdout.readline()
        if not line:
            fail('panelhost serve --flightgear did not start')
        print('FlightGear feeding after %.0f s' % (time.time() - started))
        stream = Stream()
        stream.pump(3)
        if stream.hello['feed'] == '' or stream.hello['frames'] != 0:
            fail('the hello does not say the panel is fed live: %s' % stream.hello['feed'])
        # Wait out the altimeter's settling after an in-air start.
        stream.pump(8)
        worst_alt = worst_ias = 0.0
        for _ in range(20):
            stream.pump(1)
            alt, ias = check_values(check)[:2]
            worst_alt = max(worst_alt, abs(stream.value('74') - alt))
            # word:700 is mph / 0.009, cut to a whole number.
            worst_ias = max(worst_ias, abs(stream.value('word:700') * 0.009 / 1.150779 - ias))
        print('altitude within %.2f ft, IAS within %.3f kt of FlightGear over 20 s' % (worst_alt, worst_ias))
        click(55, 9, 'recorder')  # its start lamp
        if worst_alt > 5 or worst_ias > 1:
            fail('the gauges do not follow FlightGear')

        rpm_before = check_values(check)[3]
        for _ in range(3):
            click(79, 150)  # the left side: toward 0
            time.sleep(0.3)
        time.sleep(3)
        _, _, magnetos, rpm_after, _ = check_values(check)
        stream.fresh()
        print('magnetos clicked to 0: FlightGear magnetos %d, rpm %.0f -> %.0f, page 399/400 %g/%g'
              % (magnetos, rpm_before, rpm_after, stream.value('399'), stream.value('400')))
        if magnetos != 0 or rpm_after > rpm_before - 100:
            fail('clicking the magneto switch to 0 did not stop FlightGear\'s engine')
        for _ in range(3):
            click(225, 150)  # toward 2
            time.sleep(0.3)
        back = time.time()
        while check_values(check)[2] != 3 or check_values(check)[3] < rpm_after + 400:
            if time.time() - back > 10:
                fail('clicking the magneto switch back to 2 did not restart FlightGear\'s engine')
            time.sleep(0.2)
        print('magnetos clicked back to 2: FlightGear magnetos 3, rpm %.0f after %.1f s'
              % (check_values(check)[3], time.time() - back))

        garbage = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for datagram in [b'garbage', b'panelhost1,0,1', b'panelhost1,' + b'nan,' * 40]:
            garbage.sendto(datagram, ('127.0.0.1', FEED))
        stream.fresh()
        feed = stream.state['feed']
        print('garbage: %d malformed, the first %s' % (feed['malformed'], feed['firstMalformed']))
        if feed['malformed'] < 3 or feed['lost'] or serve.poll() is not None:
            fail('garbage on the feed was not counted, or the server stopped')

        with open(pids) as f:
            fgfs = [int(l.split()[1]) for l in f if l.startswith('fgfs')][0]
        os.kill(fgfs, signal.SIGKILL)
        killed = time.time()
        while not stream.state['feed']['lost']:
            stream.pump(0.1)
            if time.time() - killed > 3:
                fail('FlightGear killed, yet the page does not say the feed is lost')
        print('FlightGear killed: the page says the feed is lost after %.2f s' % (time.time() - killed))
        if time.time() - killed > 1.0:
            fail('the lost feed showed later than a second')
        cold_start(stream, check, pids2)
        click(55, 9, 'recorder')  # the recording stopped
        serve.send_signal(signal.SIGINT)
        serve.wait(30)
        files = sorted(os.listdir(out))
        with open(os.path.join(out, 'data_log.txt'), 'rb') as f:
            rows = f.read().count(b'\n')
        print('the recorder: %d lines in data_log.txt; the folder has %s' % (rows, ', '.join(files)))
        for name in ['data_log.csv', 'log_altitude.png', 'log_speeds.png', 'log_engine.png']:
            if name not in files:
                fail('%s is missing after the recorded flight' % name)
        if rows < 10:
            fail('the recorder recorded next to nothing')
        print('passed in %.0f s' % (time.time() - started))
    finally:
        if serve and serve.poll() is None:
            serve.send_signal(signal.SIGINT)
            serve.wait(30)
        for name in [pids, pids2]:
            with open(name) as f:
                for line in f:
                    try:
                        os.kill(int(line.split()[1]), signal.SIGTERM)
                    except ProcessLookupError:
                        pass
            os.unlink(name)
        shutil.rmtree(out, ignore_errors=True)


main()
