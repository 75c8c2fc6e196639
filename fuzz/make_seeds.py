#!/usr/bin/env python3
"""Writes the seed corpora of the member_name and zip_open fuzz targets."""
import io
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


NAMES = ["bin/x.dll", "a..b/c.dll", ".../c.dll", "bin\\x.dll", "..\\evil.dll", "a/../b.dll",
         "ok/..\\..\\x.dll", "C:\\x.dll", "/etc/x", "\\x.dll", "bin/", "Shaders/RUZA5_Feed.fx"]
for i, name in enumerate(NAMES):
    write("member_name", "name%02d" % i, name.encode())


def libzip_like(members, compression=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression) as z:
        for name, data, mode in members:
            info = zipfile.ZipInfo(name)
            info.compress_type = compression
            info.external_attr = mode << 16
            z.writestr(info, data)
    return out.getvalue()


def stored_zip64(name, data, prefix=b"", from_file_start=False):
    """A one-member archive with ZIP64 records, optionally after `prefix`."""
    base = len(prefix) if from_file_start else 0
    crc = zipfile.crc32(data) & 0xFFFFFFFF
    n = name.encode()
    local = struct.pack("<IHHHIIIIHH", 0x04034B50, 45, 0, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(n), 20) + n
    local += struct.pack("<HHQQ", 1, 16, len(data), len(data)) + data
    central = struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 0x32D, 45, 0, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                          len(n), 28, 0, 0, 0, 0o100644 << 16, 0xFFFFFFFF) + n
    central += struct.pack("<HHQQQ", 1, 24, len(data), len(data), base)
    cd_offset = base + len(local)
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 0x32D, 45, 0, 0, 1, 1, len(central), cd_offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, cd_offset + len(central), 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return prefix + local + central + record + locator + end


STUB = b"MZ\x90\x00\x03" + b"\x00" * 59 + b"This program cannot be run in DOS mode." + b"\x00" * 16
PLAIN = libzip_like([("bin/OptiScaler.dll", b"A" * 300 + b"tail", 0o100644),
                     ("bin/", b"", 0o40755),
                     ("link.dll", b"target.dll", 0o120777),
                     ("bin\\x.dll", b"backslash", 0o100644)])
write("zip_open", "plain.zip", PLAIN)
write("zip_open", "stored.zip", libzip_like([("a.txt", b"alpha", 0o100644)], zipfile.ZIP_STORED))
write("zip_open", "stub.exe", STUB + PLAIN)
write("zip_open", "zip64.zip", stored_zip64("dxgi.dll", b"zip64 member"))
write("zip_open", "zip64-stub.exe", stored_zip64("dxgi.dll", b"zip64 member", STUB))
write("zip_open", "zip64-stub-adjusted.exe", stored_zip64("dxgi.dll", b"zip64 member", STUB, True))
write("zip_open", "empty.zip", struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0))
