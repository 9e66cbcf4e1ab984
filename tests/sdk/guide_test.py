#!/usr/bin/env python3
"""The gauge guide's commands, run in order as one script: every ```sh block
of docs/gauge-guide.md, in an empty folder outside the source tree holding
only the SDK archive, with an environment that names nothing of the tree.
The live panel's port 8080 is replaced by a port of the test's own. Where
Wine cannot run, the guide's `wine` lines are left out and the test is
reported skipped with the reason, after everything else has passed.

  guide_test.py SOURCE_DIR [WINE_STATUS_FILE]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kit  # noqa: E402

SOURCE = os.path.realpath(sys.argv[1])
WINE_STATUS = sys.argv[2] if len(sys.argv) > 2 else ''
PORT = '8632'


def guide_script(wine):
    with open(os.path.join(SOURCE, 'docs', 'gauge-guide.md')) as f:
        text = f.read()
    blocks = re.findall(r'^```sh\n(.*?)^```$', text, re.S | re.M)
    lines = '\n'.join(blocks).replace('8080', PORT).splitlines()
    kept, skipped, joined = [], [], ''
    for line in lines:
        joined += line
        if line.endswith('\\'):
            joined = joined[:-1] + ' '
            continue
        (kept if wine or not joined.startswith('wine ') else skipped).append(joined)
        joined = ''
    return kept, skipped


def main():
    status = open(WINE_STATUS).read().strip() if os.path.exists(WINE_STATUS) else 'skip: no probe'
    kept, skipped = guide_script(status == 'ok')
    if len(kept) < 10:
        print(f'the guide has {len(kept)} commands: its ```sh blocks were not found')
        return 1
    work = tempfile.mkdtemp(prefix='gauge-guide-test-')
    try:
        shutil.copy(kit.archive(SOURCE), work)
        # As a reader types them: each command must succeed (of a pipeline,
        # the last one's status counts, as in an interactive shell).
        script = 'set -eux\n' + '\n'.join(kept) + '\n'
        env = kit.clean_env(SOURCE)
        # Into a file, not a pipe: a server left running must not hold the
        # test up waiting for the pipe's end.
        output = os.path.join(work, 'guide.log')
        with open(output, 'w') as log:
            result = subprocess.run(['bash', '-c', script], cwd=work, env=env, stdout=log,
                                    stderr=subprocess.STDOUT, timeout=900)
        with open(output) as log:
            print(log.read()[-8000:])
        if result.returncode != 0:
            print(f'guide: a command failed (exit {result.returncode}); the last lines above')
            return 1
        for picture in ['oil_pressure.png', 'oil_pressure/out/index.html']:
            if not os.path.exists(os.path.join(work, picture)):
                print(f'guide: {picture} was not written')
                return 1
    finally:
        subprocess.run(['pkill', '-f', '--', f'serve .*--port {PORT}'], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    print(f'guide: {len(kept)} commands ran')
    if skipped:
        print(f'guide: {len(skipped)} wine command(s) skipped: {status[6:]}')
        return 77
    return 0


if __name__ == '__main__':
    sys.exit(main())
