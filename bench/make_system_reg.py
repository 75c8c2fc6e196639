#!/usr/bin/env python3
"""Writes a seeded Wine-format system.reg of about the size asked for, shaped
like a real prefix's: thousands of COM classes, services, fonts and uninstall
entries with string, dword and wrapped hex values, plus what the engine reads
(two display adapters below ControlSet001 reached through the
CurrentControlSet link, NVIDIA's NGX Core key) at the end of the file.

Usage: make_system_reg.py OUT_FILE --mib N [--seed S]
"""

import argparse
import random


def escape(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def hex_value(rng, count):
    data = [f"{rng.randrange(256):02x}" for _ in range(count)]
    lines, line = [], []
    for byte in data:
        line.append(byte)
        if len(line) == 25:
            lines.append(",".join(line))
            line = []
    if line:
        lines.append(",".join(line))
    return ",\\\n  ".join(lines)


def link_value(target):
    units = target.encode("utf-16-le")
    return ",".join(f"{b:02x}" for b in units)


def guid(rng):
    h = f"{rng.getrandbits(128):032x}"
    return "{%s-%s-%s-%s-%s}" % (h[:8], h[8:12], h[12:16], h[16:20], h[20:])


def section(path, stamp, values):
    out = [f"[{escape(path)}] {stamp}", f"#time=1d{stamp:x}0000"]
    out.extend(values)
    return "\n".join(out) + "\n\n"


def filler(rng, n):
    kind = n % 4
    stamp = 1700000000 + n
    if kind == 0:
        g = guid(rng)
        return section(f"Software\\Classes\\CLSID\\{g}\\InprocServer32", stamp, [
            f'@="C:\\\\windows\\\\system32\\\\component{n}.dll"',
            '"ThreadingModel"="Both"',
        ])
    if kind == 1:
        return section(f"System\\ControlSet001\\Services\\Service{n}", stamp, [
            f'"DisplayName"="Sample service {n}"',
            f'"ImagePath"="C:\\\\windows\\\\system32\\\\svc{n}.exe"',
            f'"Start"=dword:{rng.randrange(5):08x}',
            f'"Type"=dword:{rng.randrange(32):08x}',
            f'"FailureActions"=hex:{hex_value(rng, rng.randrange(20, 120))}',
        ])
    if kind == 2:
        return section(f"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts\\Family{n}", stamp, [
            f'"Font {n} (TrueType)"="font{n}.ttf"',
            f'"Font {n} Bold (TrueType)"="font{n}b.ttf"',
        ])
    return section(f"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App{n}", stamp, [
        f'"DisplayName"="Application {n}"',
        f'"DisplayVersion"="{rng.randrange(1, 20)}.{rng.randrange(100)}"',
        f'"InstallLocation"="C:\\\\Program Files\\\\App{n}"',
        f'"EstimatedSize"=dword:{rng.randrange(1 << 24):08x}',
    ])


def engine_keys():
    class_key = "System\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}"
    adapters = [
        ("NVIDIA GeForce RTX 4090", "NVIDIA", "32.0.15.6094"),
        ("Microsoft Basic Display Adapter", "Microsoft", "10.0.19041.1"),
    ]
    out = []
    for index, (name, provider, version) in enumerate(adapters):
        out.append(section(f"{class_key}\\{index:04d}", 1700000000, [
            f'"DriverDesc"="{name}"', f'"ProviderName"="{provider}"', f'"DriverVersion"="{version}"',
        ]))
    out.append(section("Software\\NVIDIA Corporation\\Global\\NGXCore", 1700000000, [
        '"FullPath"="C:\\\\Windows\\\\System32\\\\DriverStore\\\\FileRepository\\\\nv.inf_amd64\\\\ngx"',
        '"Installed"=dword:00000001',
    ]))
    target = "\\Registry\\Machine\\System\\ControlSet001"
    out.append(section("System\\CurrentControlSet", 1700000000,
                        ["#link", f'"SymbolicLinkValue"=hex(6):{link_value(target)}']))
    return "".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--mib", type=float, required=True)
    parser.add_argument("--seed", type=int, default=5)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    want = int(args.mib * 1024 * 1024)
    tail = engine_keys()
    with open(args.out, "w", encoding="ascii", newline="\n") as f:
        written = f.write("WINE REGISTRY Version 2\n;; All keys relative to \\\\Registry\\\\Machine\n\n"
                          "#arch=win64\n\n")
        n = 0
        chunk = []
        while written + len(tail) < want:
            text = filler(rng, n)
            chunk.append(text)
            written += len(text)
            n += 1
            if len(chunk) >= 4096:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))
        f.write(tail)


if __name__ == "__main__":
    main()
