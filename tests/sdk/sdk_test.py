#!/usr/bin/env python3
"""The gauge SDK as a gauge author gets it: the archive of make dist unpacked
into an empty folder outside the source tree, and used from there only.

  linux:   `panelhost new` one gauge of each kind (needle, readout, switch);
           each built with plain cmake against the unpacked SDK (no path into
           the source tree may appear in the build: the test fails if one
           does); `validate --strict` passes; `render` draws the picture of
           tests/sdk/reference/KIND.png pixel for pixel; the scenario it
           writes plays. A bitmap asked for in 24 bits is built so; a PNG that
           is not one stops the build naming it, and nothing is embedded.
           `new` refuses an existing folder and a name that is no C
           identifier, writing nothing.
  example: the SDK's example gauge (examples/fuel_quantity) built from the
           unpacked SDK, checked, drawn and played the same way, on both.
  windows: the same three built as DLLs with the SDK's toolchain file;
           panelhost.exe of the SDK validates them (--strict) and renders the
           same pictures under Wine. Exit 77 (skipped, with the reason) where
           Wine cannot run; the DLLs are built first all the same.

  sdk_test.py linux|windows SOURCE_DIR [WINE_STATUS_FILE]
Set SDK_UPDATE_REFERENCE=1 to rewrite the reference pictures (look at them).
"""
import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kit  # noqa: E402
from pictures import read_png  # noqa: E402

MODE, SOURCE = sys.argv[1], os.path.realpath(sys.argv[2])
WINE_STATUS = sys.argv[3] if len(sys.argv) > 3 else ''
REFERENCE = os.path.join(SOURCE, 'tests', 'sdk', 'reference')
# Each kind with what render sets and does before drawing.
KINDS = {
    'needle': ['--set', '418=7200'],                    # 50 psi
    'readout': ['--set', '421=163'],                    # above the limit: red digits
    'switch': ['--click', '50,85', '--updates', '1'],   # clicked on
}
# The SDK's example gauge, built from the SDK's own examples/ folder.
EXAMPLE = ('fuel_quantity', ['--set', '386=30'])  # three quarters
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL', what, flush=True)


def run(command, cwd, timeout=300, env=None):
    return kit.run(command, cwd, timeout, env)


def clean_env():
    return kit.clean_env(SOURCE)


def leaks(folder):
    return kit.leaks(SOURCE, folder)


def same_picture(got, reference, what):
    if os.environ.get('SDK_UPDATE_REFERENCE') == '1':
        shutil.copyfile(got, reference)
        print('updated', reference)
        return
    if not os.path.exists(reference):
        check(False, f'{what}: no reference picture {reference}')
        return
    gw, gh, gp = read_png(got)
    rw, rh, rp = read_png(reference)
    differing = sum(a != b for a, b in zip(gp, rp)) if (gw, gh) == (rw, rh) else -1
    check(differing == 0, f'{what}: drawn {gw} x {gh} against the reference {rw} x {rh}, '
                          f'{differing} pixel(s) differ ({got})')


def build(project, folder, env, *extra):
    return kit.build(project, folder, env, *extra)


def main():
    try:
        work, sdk = kit.unpack(SOURCE)
    except RuntimeError as e:
        print(e)
        return 1
    try:
        check(not leaks(sdk), f'the SDK names the source tree in {leaks(sdk)}')
        status = linux(sdk, work) if MODE == 'linux' else windows(sdk, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f'sdk {MODE}: {len(failures)} failure(s)')
        return 1
    if status == 0:
        print(f'sdk {MODE}: the three new gauges and the example built, validated and drew their pictures')
    return status


def new_projects(sdk, work):
    panelhost = os.path.join(sdk, 'bin', 'linux', 'panelhost')
    for kind in KINDS:
        code, out = run([panelhost, 'new', f'my_{kind}', '--kind', kind], work)
        check(code == 0, f'panelhost new my_{kind} --kind {kind}: {out}')


def linux(sdk, work):
    panelhost = os.path.join(sdk, 'bin', 'linux', 'panelhost')
    new_projects(sdk, work)
    env = clean_env()
    for kind, settings in KINDS.items():
        name = f'my_{kind}'
        project = os.path.join(work, name)
        build_dir = os.path.join(project, 'build')
        if kind == 'switch':  # the plate in 24 bits
            with open(os.path.join(project, 'CMakeLists.txt')) as f:
                text = f.read()
            with open(os.path.join(project, 'CMakeLists.txt'), 'w') as f:
                f.write(text.replace('  BITMAPS art\n', '  BITMAPS art\n  BITMAPS_24BIT 4096\n'))
        code, out = build(project, build_dir, env, f'-DCMAKE_PREFIX_PATH={sdk}')
        check(code == 0, f'{name}: built for Linux against the SDK:\n{out}')
        if code != 0:
            continue
        check(not leaks(build_dir), f'{name}: the build names the source tree in {leaks(build_dir)}')
        module = os.path.join(build_dir, f'{name}.so')
        code, out = run([panelhost, 'validate', '--strict', module], project)
        check(code == 0, f'{name}: validate --strict passes:\n{out}')
        picture = os.path.join(work, f'{kind}.png')
        code, out = run([panelhost, 'render', module, name, '-o', picture, *settings], project)
        check(code == 0, f'{name}: rendered: {out}')
        if code == 0:
            same_picture(picture, os.path.join(REFERENCE, f'{kind}.png'), f'{name} on Linux')
        code, out = run([panelhost, 'run', f'{name}.scn', '-o', 'out', '--modules', 'build', '-q'],
                        project)
        check(code == 0 and os.path.exists(os.path.join(project, 'out', f'{name}.png')),
              f'{name}: its scenario plays: {out}')
        if kind == 'switch':
            converted = glob.glob(os.path.join(build_dir, '**', '4096.bmp'), recursive=True)
            with open(converted[0], 'rb') as f:
                bits = f.read(30)[28]
            check(bits == 24, f'{name}: BITMAPS_24BIT 4096 built a {bits}-bit bitmap')

    # The example, as the SDK holds it.
    name, settings = EXAMPLE
    example = os.path.join(sdk, 'examples', name)
    build_dir = os.path.join(work, f'{name}-build')
    code, out = build(example, build_dir, env, f'-DCMAKE_PREFIX_PATH={sdk}')
    check(code == 0, f'the example {name}: built for Linux:\n{out}')
    if code == 0:
        module = os.path.join(build_dir, f'{name}.so')
        code, out = run([panelhost, 'validate', '--strict', module], work)
        check(code == 0, f'the example: validate --strict passes:\n{out}')
        picture = os.path.join(work, f'{name}.png')
        code, out = run([panelhost, 'render', module, name, '-o', picture, *settings], work)
        check(code == 0, f'the example: rendered: {out}')
        if code == 0:
            same_picture(picture, os.path.join(REFERENCE, f'{name}.png'), f'{name} on Linux')
        code, out = run([panelhost, 'run', os.path.join(example, f'{name}.scn'), '-o',
                         os.path.join(work, f'{name}-out'), '--modules', build_dir, '-q'], work)
        check(code == 0, f'the example\'s scenario plays: {out}')

    # A PNG that is not one stops the build, naming it; nothing is embedded.
    project = os.path.join(work, 'my_needle')
    with open(os.path.join(project, 'art', '4097.png'), 'w') as f:
        f.write('not a picture\n')
    code, out = run(['cmake', '--build', os.path.join(project, 'build')], project, env=env)
    check(code != 0 and 'art/4097.png: not a PNG file' in out,
          f'a bad PNG stops the build naming it:\n{out}')
    check(not glob.glob(os.path.join(project, 'build', '**', '4097.bmp'), recursive=True),
          'the bad PNG left no bitmap behind')

    # new refuses, writing nothing.
    for args, problem in [(['my_needle', '--kind', 'needle'], 'already exists'),
                          (['9lives', '--kind', 'needle'], 'is not a gauge name'),
                          (['oil-temp', '--kind', 'readout'], 'is not a gauge name')]:
        before = sorted(os.listdir(work))
        code, out = run([panelhost, 'new', *args], work)
        check(code == 1 and problem in out, f'new {" ".join(args)}: exit 1, "{problem}": {out}')
        check(sorted(os.listdir(work)) == before, f'new {" ".join(args)} wrote nothing')
    return 0


def windows(sdk, work):
    new_projects(sdk, work)
    env = clean_env()
    toolchain = os.path.join(sdk, 'cmake', 'mingw-i686.cmake')
    dlls = {}
    for kind in KINDS:
        name = f'my_{kind}'
        project = os.path.join(work, name)
        build_dir = os.path.join(project, 'build-win')
        code, out = build(project, build_dir, env, f'-DCMAKE_PREFIX_PATH={sdk}',
                          f'-DCMAKE_TOOLCHAIN_FILE={toolchain}')
        check(code == 0, f'{name}: built as a Windows DLL against the SDK:\n{out}')
        if code == 0:
            check(not leaks(build_dir), f'{name}: the build names the source tree in {leaks(build_dir)}')
            # Relative: panelhost.exe would take a path beginning with / for
            # a Windows-style option.
            dlls[kind] = os.path.join(name, 'build-win', f'{name}.dll')
    name, settings = EXAMPLE
    code, out = build(os.path.join(sdk, 'examples', name), os.path.join(work, name, 'build-win'),
                      env, f'-DCMAKE_PREFIX_PATH={sdk}', f'-DCMAKE_TOOLCHAIN_FILE={toolchain}')
    check(code == 0, f'the example {name}: built as a Windows DLL:\n{out}')
    if code == 0:
        dlls[name] = os.path.join(name, 'build-win', f'{name}.dll')
    status = open(WINE_STATUS).read().strip() if os.path.exists(WINE_STATUS) else 'skip: no probe'
    if status != 'ok':
        print(f'the DLLs were built; checking them under Wine is skipped: {status[6:]}')
        return 1 if failures else 77
    exe = os.path.join(sdk, 'bin', 'windows', 'panelhost.exe')
    for kind, dll in dlls.items():
        name = f'my_{kind}' if kind in KINDS else kind
        code, out = run(['wine', exe, 'validate', '--strict', dll], work, timeout=600)
        check(code == 0, f'{name}.dll: validate --strict passes under Wine:\n{out}')
        picture = f'{kind}-win.png'
        settings = KINDS[kind] if kind in KINDS else EXAMPLE[1]
        code, out = run(['wine', exe, 'render', dll, name, '-o', picture, *settings], work)
        picture = os.path.join(work, picture)
        check(code == 0, f'{name}.dll: rendered under Wine: {out}')
        if code == 0:
            same_picture(picture, os.path.join(REFERENCE, f'{kind}.png'), f'{name}.dll under Wine')
    return 0


if __name__ == '__main__':
    sys.exit(main())
