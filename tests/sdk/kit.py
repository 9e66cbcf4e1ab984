"""What the SDK's tests share: the SDK archive of make dist unpacked into an
empty folder outside the source tree, commands run there with an
environment that names nothing of the tree, and a check that nothing of the
tree leaked into a folder."""
import os
import subprocess
import tempfile


def version(source):
    with open(os.path.join(source, 'VERSION')) as f:
        return f.readline().strip()


def archive(source):
    return os.path.join(source, 'dist', 'release', f'gauge-sdk-{version(source)}.tar.gz')


def run(command, cwd, timeout=300, env=None):
    """(exit status, standard output and error together)."""
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=timeout,
                            env=env)
    return result.returncode, result.stdout + result.stderr


def unpack(source):
    """A fresh folder under the system's temporary folder, and the SDK
    unpacked in it (its path), or raises naming what is missing."""
    path = archive(source)
    if not os.path.exists(path):
        raise RuntimeError(f'{path} is missing: make test builds it (make dist)')
    work = tempfile.mkdtemp(prefix='gauge-sdk-test-')
    code, out = run(['tar', '-xzf', path], work)
    if code != 0:
        raise RuntimeError(f'tar -xzf {path}: {out}')
    return work, os.path.join(work, f'gauge-sdk-{version(source)}')


def clean_env(source):
    """The environment without anything that could point into the tree."""
    env = {k: v for k, v in os.environ.items() if not k.startswith('CMAKE_') and source not in v}
    env['PATH'] = '/usr/local/bin:/usr/bin:/bin'
    return env


def leaks(source, folder):
    """Files under `folder` that name the source tree."""
    found = []
    needle = source.encode()
    for root, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(root, name), 'rb') as f:
                if needle in f.read():
                    found.append(os.path.relpath(os.path.join(root, name), folder))
    return found


def build(project, folder, env, *extra):
    """Configures and builds a project with plain cmake: (status, output)."""
    code, out = run(['cmake', '-S', project, '-B', folder, *extra], project, env=env)
    if code == 0:
        code, out = run(['cmake', '--build', folder], project, env=env)
    return code, out
