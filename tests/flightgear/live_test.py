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
  - FlightGear killed: the page says the feed is lost within a second.
Exit 77 (skipped, with the reason) where FlightGear or Xvfb is not installed.

  live_test.py PANELHOST_DIST SOURCE_DIR
"""
import json
import os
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
FEED, CONTROL, CHECK, PORT = 5611, 5612, 5613, 8611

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
    """FlightGear's own newest values: altitude, IAS, magnetos, rpm."""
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


def click(x, y):
    request = urllib.request.Request(
        'http://127.0.0.1:%d/api/click?gauge=magneto&x=%d&y=%d' % (PORT, x, y), data=b'',
        method='POST')
    answer = json.loads(urllib.request.urlopen(request, timeout=5).read())
    if not answer.get('hit'):
        fail('the click on the magneto switch hit no click area: %s' % answer)


def main():
    with open(os.path.join(FG_ROOT, 'Protocol', 'panelhost_check.xml'), 'w') as f:
        f.write(CHECK_PROTOCOL)
    pids = tempfile.NamedTemporaryFile(delete=False).name
    check = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    check.bind(('127.0.0.1', CHECK))
    check.settimeout(10)
    serve = None
    out = tempfile.mkdtemp(prefix='fly-test-')
    try:
        subprocess.run(['bash', os.path.join(SOURCE, 'scripts', 'flightgear.sh'), pids, '--in-air',
                        '--feed-port', str(FEED), '--control-port', str(CONTROL), '--',
                        '--generic=socket,out,20,127.0.0.1,%d,udp,panelhost_check' % CHECK],
                       check=True, cwd=SOURCE)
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
            alt, ias, _, _ = check_values(check)
            worst_alt = max(worst_alt, abs(stream.value('74') - alt))
            # word:700 is mph / 0.009, cut to a whole number.
            worst_ias = max(worst_ias, abs(stream.value('word:700') * 0.009 / 1.150779 - ias))
        print('altitude within %.2f ft, IAS within %.3f kt of FlightGear over 20 s' % (worst_alt, worst_ias))
        if worst_alt > 5 or worst_ias > 1:
            fail('the gauges do not follow FlightGear')

        rpm_before = check_values(check)[3]
        for _ in range(3):
            click(79, 150)  # the left side: toward 0
            time.sleep(0.3)
        time.sleep(3)
        _, _, magnetos, rpm_after = check_values(check)
        stream.pump(1)
        print('magnetos clicked to 0: FlightGear magnetos %d, rpm %.0f -> %.0f, page 399/400 %g/%g'
              % (magnetos, rpm_before, rpm_after, stream.value('399'), stream.value('400')))
        if magnetos != 0 or rpm_after > rpm_before - 100:
            fail('clicking the magneto switch to 0 did not stop FlightGear\'s engine')
        for _ in range(3):
            click(225, 150)  # toward 2
            time.sleep(0.3)
        time.sleep(1)
        if check_values(check)[2] != 3:
            fail('clicking the magneto switch back to 2 did not turn FlightGear\'s magnetos to 3')

        garbage = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for datagram in [b'garbage', b'panelhost1,0,1', b'panelhost1,' + b'nan,' * 40]:
            garbage.sendto(datagram, ('127.0.0.1', FEED))
        stream.pump(1)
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
        print('passed in %.0f s' % (time.time() - started))
    finally:
        if serve and serve.poll() is None:
            serve.send_signal(signal.SIGINT)
            serve.wait(30)
        with open(pids) as f:
            for line in f:
                try:
                    os.kill(int(line.split()[1]), signal.SIGTERM)
                except ProcessLookupError:
                    pass
        os.unlink(pids)


main()
