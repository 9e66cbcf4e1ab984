#!/usr/bin/env python3
"""Packs the release archives of make dist from the two release builds.

  gauge-modules-VERSION-win32.zip   the seven module DLLs, GaugeSound.dll, the
                                    click sound, INSTALL.txt and SHA256SUMS
  panelhost-VERSION-win32.zip       panelhost.exe for gauge developers
  panelhost-VERSION-linux-i386.tar.gz
  gauge-sdk-VERSION.tar.gz          the gauge SDK: the framework's headers and
  gauge-sdk-VERSION.zip             sources, its CMake package, the MinGW
                                    toolchain file, panelhost for both
                                    platforms, the guide and the example
  SHA256SUMS                        the checksums of the archives

The archives are reproducible: entries in a fixed order, every time stamp set
to SOURCE_DATE_EPOCH (default: the time of the last commit), no owner names,
fixed permissions, and compressed with fixed settings. The same inputs give
the same bytes in any folder at any time.
"""

import argparse
import gzip
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import time
import zipfile
from pathlib import Path

MODULES = [
    "flightlog",
    "ignition_selector",
    "starter_crank",
    "fuel_ratio_lever",
    "vintage_altimeter",
    "vintage_tachometer",
    "vintage_airspeed",
]
SOUND = "SOUND/QLMT_Zx401_sw1.wav"
ZIP_EPOCH_FLOOR = 315532800  # 1980-01-01: a zip cannot hold an earlier time


class PackError(Exception):
    pass


def source_date_epoch(source):
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if value:
        if not value.isdigit():
            raise PackError(f"SOURCE_DATE_EPOCH: expected seconds since 1970, got '{value}'")
        return int(value)
    try:
        out = subprocess.run(["git", "-C", str(source), "log", "-1", "--format=%ct"],
                             check=True, capture_output=True, text=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        raise PackError(f"{source}: not a git checkout; set SOURCE_DATE_EPOCH to the release time")


def read(path):
    try:
        return Path(path).read_bytes()
    except OSError as e:
        raise PackError(f"{path}: {e.strerror} (build it with make dist)")


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def file_description(dll):
    """The FileDescription of a DLL's version resource, as windres shows it."""
    out = subprocess.run(["i686-w64-mingw32-windres", "-i", str(dll), "-O", "rc"],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        line = line.strip()
        if line.startswith('VALUE "FileDescription",'):
            return line.split(",", 1)[1].strip().strip('"')
    raise PackError(f"{dll}: no FileDescription in its version resource")


def sha256sums(files):
    """sha256sum's format: one '<hex>  <name>' line per file, in the given order."""
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n"
                   for name, data, _ in files).encode("ascii")


def write_replacing(path, data):
    temp = path.with_name(path.name + ".tmp")
    temp.write_bytes(data)
    os.replace(temp, path)


def make_zip(files, epoch, unix_modes=False):
    """files: (name, bytes, executable) in archive order. With unix_modes the
    entries carry Unix permissions, so unzip leaves programs executable."""
    stamp = time.gmtime(max(epoch, ZIP_EPOCH_FLOOR))[:6]
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data, executable in files:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 0  # MS-DOS attributes: none set
            info.external_attr = 0
            if unix_modes:
                info.create_system = 3
                info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    return buffer.getvalue()


def make_tar_gz(files, epoch):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        folders = sorted({str(Path(name).parent) for name, _, _ in files} - {"."})
        for folder in folders:
            info = tarfile.TarInfo(folder)
            info.type = tarfile.DIRTYPE
            info.mode = 0o755
            info.mtime = epoch
            archive.addfile(info)
        for name, data, executable in files:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o755 if executable else 0o644
            info.mtime = epoch
            archive.addfile(info, io.BytesIO(data))
    packed = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=packed, compresslevel=9, mtime=0) as gz:
        gz.write(buffer.getvalue())
    return packed.getvalue()


def fill(template, fields):
    text = template
    for key, value in fields.items():
        text = text.replace(f"@{key}@", value)
    return text


def modules_package(args, version, epoch):
    top = f"gauge-modules-{version}-win32"
    bin_dir = args.windows
    files = []
    listing = ""
    for module in MODULES:
        dll = bin_dir / f"{module}.dll"
        files.append((f"gauges/{module}.dll", read(dll), False))
        description = file_description(dll)
        listing += f"  {module + '.dll':24}{description}\n"
    files.append(("GaugeSound.dll", read(bin_dir / "GaugeSound.dll"), False))
    files.append((SOUND, read(bin_dir / SOUND), False))
    template = read(args.source / "packaging" / "INSTALL.txt.in").decode("utf-8")
    install = crlf(fill(template, {"VERSION": version, "MODULES": listing}))
    files.append(("INSTALL.txt", install, False))
    files.sort(key=lambda f: f[0])
    files.append(("SHA256SUMS", sha256sums(files), False))
    return f"{top}.zip", make_zip([(f"{top}/{n}", d, x) for n, d, x in files], epoch)


def host_package(args, version, epoch, platform):
    template = read(args.source / "packaging" / "PANELHOST.txt.in").decode("utf-8")
    if platform == "win32":
        top = f"panelhost-{version}-win32"
        bin_dir = args.windows
        files = [("panelhost.exe", read(bin_dir / "panelhost.exe"), True),
                 ("GaugeSound.dll", read(bin_dir / "GaugeSound.dll"), False)]
        listing = ("  panelhost.exe     the host (Windows 7 or later; runs under Wine too)\n"
                   "  GaugeSound.dll    the sound library a module may link; Windows finds\n"
                   "                    it beside panelhost.exe\n")
        needs = ("Plots (run, log --plot) need gnuplot and the animation of run needs\n"
                 "img2webp on the PATH; without them the rest still works.\n")
    else:
        top = f"panelhost-{version}-linux-i386"
        bin_dir = args.linux
        files = [("panelhost", read(bin_dir / "panelhost"), True),
                 ("libGaugeSound.so", read(bin_dir / "libGaugeSound.so"), False)]
        listing = ("  panelhost         the host, a 32-bit x86 Linux program\n"
                   "  libGaugeSound.so  the stand-in sound library (no audio output); a\n"
                   "                    module linking it finds it beside the module\n")
        needs = ("Needs the 32-bit C and C++ libraries and zlib (Debian and Ubuntu on amd64:\n"
                 "dpkg --add-architecture i386; apt-get install libc6:i386 libstdc++6:i386\n"
                 "zlib1g:i386).\n"
                 "Plots (run, log --plot) need gnuplot (Debian package gnuplot-nox) and the\n"
                 "animation of run needs img2webp (package webp).\n")
    text = fill(template, {"VERSION": version, "PLATFORM": platform, "FILES": listing,
                           "REQUIREMENTS": needs})
    files.append(("README.txt", crlf(text) if platform == "win32" else text.encode(), False))
    files.sort(key=lambda f: f[0])
    named = [(f"{top}/{n}", d, x) for n, d, x in files]
    if platform == "win32":
        return f"{top}.zip", make_zip(named, epoch)
    return f"{top}.tar.gz", make_tar_gz(named, epoch)


SDK_FILES = [
    # (name in the SDK, path in the source tree)
    ("include/framework/abi.h", "framework/abi.h"),
    ("include/framework/host_services.h", "framework/host_services.h"),
    ("include/framework/module.h", "framework/module.h"),
    ("include/framework/records.h", "framework/records.h"),
    ("include/framework/win32.h", "framework/win32.h"),
    ("src/framework/module_entry.cpp", "framework/module_entry.cpp"),
    ("src/framework/wsprintf.cpp", "framework/wsprintf.cpp"),
    ("src/framework/module_exports.map", "framework/module_exports.map"),
    ("lib/cmake/GaugeSDK/GaugeSDKConfig.cmake", "sdk/GaugeSDKConfig.cmake"),
    ("lib/cmake/GaugeSDK/GaugeModule.cmake", "cmake/GaugeModule.cmake"),
    ("lib/cmake/GaugeSDK/VersionResource.cmake", "cmake/VersionResource.cmake"),
    ("cmake/mingw-i686.cmake", "cmake/mingw-i686.cmake"),
]
# The guide and the example, once written, go in as they are in the tree.
SDK_OPTIONAL = ["docs/gauge-guide.md", "examples"]


def sdk_package(args, version, epoch):
    """The gauge SDK, as a tar.gz and a zip of the same files."""
    top = f"gauge-sdk-{version}"
    files = [(name, read(args.source / path), False) for name, path in SDK_FILES]
    major = version.split(".")[0]
    config_version = fill(read(args.source / "sdk/GaugeSDKConfigVersion.cmake.in").decode(),
                          {"VERSION": version, "MAJOR": major})
    files.append(("lib/cmake/GaugeSDK/GaugeSDKConfigVersion.cmake", config_version.encode(),
                  False))
    files += [("bin/linux/panelhost", read(args.linux / "panelhost"), True),
              ("bin/linux/libGaugeSound.so", read(args.linux / "libGaugeSound.so"), False),
              ("bin/windows/panelhost.exe", read(args.windows / "panelhost.exe"), True),
              ("bin/windows/GaugeSound.dll", read(args.windows / "GaugeSound.dll"), False)]
    extra = ""
    for optional in SDK_OPTIONAL:
        path = args.source / optional
        found = sorted(p for p in path.rglob("*") if p.is_file()) if path.is_dir() else (
            [path] if path.is_file() else [])
        for p in found:
            name = str(p.relative_to(args.source))
            files.append((name, p.read_bytes(), False))
        if found:
            extra += f"  {optional + ('/' if path.is_dir() else ''):23}" + (
                "the guide: a first gauge, the records, the edit-build-reload loop\n"
                if path.is_file() else "an example gauge, built with this SDK\n")
    readme = fill(read(args.source / "sdk/README.txt.in").decode("utf-8"),
                  {"VERSION": version, "EXTRA": extra})
    files.append(("README.txt", readme.encode(), False))
    files.sort(key=lambda f: f[0])
    named = [(f"{top}/{n}", d, x) for n, d, x in files]
    return [(f"{top}.tar.gz", make_tar_gz(named, epoch)),
            (f"{top}.zip", make_zip(named, epoch, unix_modes=True))]


def print_sizes(args):
    """The size benchmark: each DLL against the bitmaps it carries."""
    bitmaps_dir = args.source / "build/art/bitmaps"
    print(f"{'file':24}{'bytes':>9}{'bitmaps':>9}{'other':>9}")
    for name in MODULES + ["GaugeSound"]:
        size = (args.windows / f"{name}.dll").stat().st_size
        # A BITMAP resource is the .bmp file without its 14-byte file header.
        bitmaps = sum(p.stat().st_size - 14 for p in (bitmaps_dir / name).glob("*.bmp"))
        print(f"{name + '.dll':24}{size:>9}{bitmaps:>9}{size - bitmaps:>9}")


def main():
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, default=root)
    parser.add_argument("--windows", type=Path, default=root / "build/dist/bin")
    parser.add_argument("--linux", type=Path, default=root / "build/dist-linux/bin")
    parser.add_argument("-o", "--out", type=Path, default=root / "dist/release")
    args = parser.parse_args()
    try:
        version = read(args.source / "VERSION").decode("ascii").splitlines()[0].strip()
        epoch = source_date_epoch(args.source)
        archives = [modules_package(args, version, epoch),
                    host_package(args, version, epoch, "win32"),
                    host_package(args, version, epoch, "linux-i386")]
        archives += sdk_package(args, version, epoch)
        args.out.mkdir(parents=True, exist_ok=True)
        for name, data in archives:
            write_replacing(args.out / name, data)
        write_replacing(args.out / "SHA256SUMS",
                        sha256sums(sorted((n, d, False) for n, d in archives)))
    except (PackError, OSError, subprocess.CalledProcessError) as e:
        print(f"dist: {e}", file=sys.stderr)
        return 1
    print_sizes(args)
    for name, data in archives:
        print(f"dist: {args.out / name} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
