#!/usr/bin/env python3
"""Peak resident memory of the engine against the size of the files it reads.

Builds a finished ReShade setup (DLSS 5 add-on route, DX12 game) under
bench/out/memory/ and runs "diagnose" with a ReShade.log of each size, then
"inspect" with a large text file beside the executable, once without and once
with a ray-tracing word in its first characters (then the whole file is checked
for UTF-8). Each figure is the largest peak RSS (wait4's ru_maxrss) and the
shortest wall time of --runs runs. With --compare ENGINE the same runs are made
with a second binary, and both must print exactly the same lines.

    python3 bench/memory.py --engine build/corvane_ruza5_engine [--compare OTHER] [--sizes 6,50,200]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_game_tree import build_pe  # noqa: E402

MIB = 1 << 20
GAME_IMPORTS = [("kernel32.dll", ["ExitProcess"]), ("d3d12.dll", ["D3D12CreateDevice"]),
                ("dxgi.dll", ["CreateDXGIFactory2"])]
LEVELS = ["INFO ", "DEBUG", "WARN ", "ERROR"]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def write_lines(path, size, first_lines, last_lines, line):
    """A text file of about `size` bytes: first lines, generated lines, last lines."""
    with open(path, "wb") as f:
        written = 0
        for text in first_lines:
            written += f.write(text.encode())
        block, n = [], 0
        tail = sum(len(t.encode()) for t in last_lines)
        while written + tail < size:
            block.append(line(n))
            n += 1
            if len(block) == 4096:
                written += f.write("".join(block).encode())
                block = []
        written += f.write("".join(block).encode())
        for text in last_lines:
            f.write(text.encode())


def make_world(root):
    """The game folder of a finished DLSS 5 add-on setup with nothing logged yet."""
    shutil.rmtree(root, ignore_errors=True)
    game = os.path.join(root, "Game")
    exe = os.path.join(game, "Game.exe")
    write(exe, build_pe(GAME_IMPORTS))
    write(os.path.join(game, "dxgi.dll"), b"ReShade " + b"\0" * (MIB + 64))
    write(os.path.join(game, "renodx-ruza5.addon64"), "x")
    write(os.path.join(game, "renodx-ruza5.addon64.velmora"), "renodx-ruza5-4.70")
    write(os.path.join(game, "nvngx_dlssnr.dll"), "x")
    journal = os.path.join(game, ".corvane-ruza5-rollback", "journal.json")
    write(journal, json.dumps({"before": {}, "after": {}, "logs": {}, "restoring": False}, indent=2))
    past = time.time() - 3600
    os.utime(journal, (past, past))
    for folder in ("wine", "local", "profile"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    return game, exe


def reshade_log(path, exe, size):
    start = ("11:02:07:311 [ 4412] | INFO  | Initializing crosire's ReShade version '6.3.0' (64-bit) "
             f"loaded from \"{os.path.dirname(exe)}/dxgi.dll\" into '{exe}' ...\n")
    end = ["11:59:07:902 [ 4412] | INFO  | Registered add-on 'DLSS 5 Neural Rendering' v1.4.0.\n",
           "11:59:31:118 [ 4412] | INFO  | [ruza5] NR toggled ON\n",
           "11:59:31:140 [ 4412] | INFO  | [ruza5] inline feature 18 evaluation succeeded (count=1)\n"]
    write_lines(path, size, [start], end,
                lambda n: f"11:{n // 3600 % 60:02d}:{n // 60 % 60:02d}:{n % 60:03d} [{4242 + n % 7:05d}] "
                          f"| {LEVELS[n % 4]} | Compiling 'Effect{n % 300}.fx' took {n % 977} ms.\n")


def settings_text(path, size, hint):
    first = ["[/Script/Engine.RendererSettings]\n", "r.RayTracing=True\n" if hint else "r.Shadows=High\n"]
    write_lines(path, size, first, [], lambda n: f"Note{n} = the quick brown fox jumps over the lazy dog {n}\n")


def run(engine, root, request):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VELMORA_") and k != "GITHUB_TOKEN"}
    env.update(WINEPREFIX=os.path.join(root, "wine"), LOCALAPPDATA=os.path.join(root, "local"),
               USERPROFILE=os.path.join(root, "profile"), VELMORA_NO_PCGW="1", VELMORA_SKIP_GPU_CHECK="1")
    started = time.monotonic()
    child = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, cwd=root)
    child.stdin.write(json.dumps(request).encode())
    child.stdin.close()
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return out, usage.ru_maxrss / 1024, time.monotonic() - started  # ru_maxrss is in KiB on Linux


def measure(engine, root, request, runs):
    peak, best, out = 0.0, None, None
    for _ in range(runs):
        out, rss, seconds = run(engine, root, request)
        peak = max(peak, rss)
        best = seconds if best is None else min(best, seconds)
    return out, peak, best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    parser.add_argument("--compare", help="a second engine binary, e.g. one built before a change")
    parser.add_argument("--sizes", default="6,50,200", help="ReShade.log sizes in MiB")
    parser.add_argument("--text-mib", type=int, default=200, help="size of the text file beside the exe")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "out", "memory"))
    args = parser.parse_args()

    root = os.path.abspath(args.out)
    game, exe = make_world(root)
    engines = [("engine", os.path.abspath(args.engine))]
    if args.compare:
        engines.append(("compare", os.path.abspath(args.compare)))

    cases = []
    for mib in (int(s) for s in args.sizes.split(",")):
        cases.append((f"diagnose, ReShade.log {mib} MiB", "diagnose",
                      lambda mib=mib: reshade_log(os.path.join(game, "ReShade.log"), exe, mib * MIB)))
    for hint in (False, True):
        label = f"inspect, {args.text_mib} MiB notes.txt" + (", ray-tracing word in its head" if hint else "")
        cases.append((label, "inspect",
                      lambda hint=hint: settings_text(os.path.join(game, "notes.txt"), args.text_mib * MIB, hint)))

    header = "| case | " + " | ".join(f"{name} peak RSS | {name} time" for name, _ in engines) + " |"
    print(header)
    print("|---|" + "---:|---:|" * len(engines))
    failed = False
    for label, operation, prepare in cases:
        for name in ("ReShade.log", "notes.txt"):
            path = os.path.join(game, name)
            if os.path.exists(path):
                os.remove(path)
        prepare()
        cells, outputs = [], []
        for _, engine in engines:
            out, rss, seconds = measure(engine, root, {"operation": operation, "target": exe}, args.runs)
            outputs.append(out)
            cells.append(f"{rss:.1f} MiB | {seconds:.2f} s")
        print(f"| {label} | " + " | ".join(cells) + " |", flush=True)
        last = outputs[0].decode(errors="replace").splitlines()[-1:] or [""]
        if not last[0].startswith('{"data"'):
            print(f"  {label}: the engine did not end with a result: {last[0][:300]}", file=sys.stderr)
            failed = True
        if len(outputs) == 2 and outputs[0] != outputs[1]:
            print(f"  {label}: the two engines print different lines", file=sys.stderr)
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
