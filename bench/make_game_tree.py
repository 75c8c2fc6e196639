#!/usr/bin/env python3
"""Generates a large synthetic Unreal-style game folder for the benchmarks.

The tree is deterministic for a given --seed and --scale: the same arguments
give the same names, sizes and bytes. At --scale 1 it holds about 30,000 files;
the game's executable folder (Game/Binaries/Win64) holds a real minimal PE32+
shipping executable importing d3d12.dll and dxgi.dll, about 300 DLLs totalling
about 1 GiB, ReShade's files and the tracked folders reshade-shaders and
host64. Standard library only.

    python3 bench/make_game_tree.py OUT_DIR [--scale 0.1] [--seed 5]
"""

import argparse
import os
import random
import struct
import sys

MIB = 1 << 20
BLOCK_SIZE = MIB

# ---------------------------------------------------------------------------
# Minimal PE images, written field by field. Each one is loadable: a .text
# section that calls ExitProcess through the import address table, and an
# .idata section with the import directory. No relocations are needed: the
# 64-bit code addresses the IAT RIP-relative, the 32-bit image says its
# relocations are stripped and loads at its preferred base.

FILE_ALIGNMENT = 0x200
SECTION_ALIGNMENT = 0x1000
HEADER_OFFSET = 0x80  # e_lfanew
DOS_STUB = (bytes.fromhex("0e1fba0e00b409cd21b8014ccd21")
            + b"This program cannot be run in DOS mode.\r\r\n$")


def _align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def _build_idata(base_rva, imports, thunk_size):
    """Import descriptors, lookup tables, address tables, hint/name entries
    and DLL names laid out from base_rva. Returns (bytes, directory size,
    IAT rva, IAT size, {(dll, function): IAT slot rva})."""
    descriptors_size = 20 * (len(imports) + 1)
    table_size = sum((len(functions) + 1) * thunk_size for _, functions in imports)
    ilt_at = descriptors_size
    iat_at = ilt_at + table_size
    names_at = iat_at + table_size
    names = bytearray()
    name_rva = {}
    for dll, functions in imports:
        for function in functions:
            name_rva[(dll, function)] = base_rva + names_at + len(names)
            names += struct.pack("<H", 0) + function.encode() + b"\0"
            if len(names) % 2:
                names += b"\0"
        name_rva[dll] = base_rva + names_at + len(names)
        names += dll.encode() + b"\0"
        if len(names) % 2:
            names += b"\0"
    out = bytearray(names_at) + names
    thunk_format = "<Q" if thunk_size == 8 else "<I"
    slot_rva = {}
    offset = 0
    for index, (dll, functions) in enumerate(imports):
        struct.pack_into("<IIIII", out, 20 * index, base_rva + ilt_at + offset, 0, 0,
                         name_rva[dll], base_rva + iat_at + offset)
        for function in functions:
            value = name_rva[(dll, function)]
            struct.pack_into(thunk_format, out, ilt_at + offset, value)
            struct.pack_into(thunk_format, out, iat_at + offset, value)
            slot_rva[(dll, function)] = base_rva + iat_at + offset
            offset += thunk_size
        offset += thunk_size  # the zero thunk ending this DLL's tables
    return bytes(out), descriptors_size, base_rva + iat_at, table_size, slot_rva


def build_pe(imports, pe32_plus=True, dll=False, subsystem=2):
    """A minimal PE image. `imports` is [(dll name, [function names])] and
    must import ExitProcess from kernel32.dll first."""
    assert imports[0][0] == "kernel32.dll" and "ExitProcess" in imports[0][1]
    text_rva, idata_rva = SECTION_ALIGNMENT, 2 * SECTION_ALIGNMENT
    thunk_size = 8 if pe32_plus else 4
    image_base = 0x140000000 if pe32_plus else 0x400000
    idata, import_size, iat_rva, iat_size, slots = _build_idata(idata_rva, imports, thunk_size)
    exit_slot = slots[("kernel32.dll", "ExitProcess")]
    if pe32_plus:
        # sub rsp,28h; xor ecx,ecx; call [rip+disp32]; int3
        call_end = text_rva + 12
        code = bytes.fromhex("4883ec28" "31c9" "ff15") + struct.pack("<i", exit_slot - call_end) + b"\xcc"
    else:
        # push 0; call [abs32]; int3
        code = bytes.fromhex("6a00" "ff15") + struct.pack("<I", image_base + exit_slot) + b"\xcc"
    if dll:
        # DllMain returning TRUE: mov eax,1; ret (ret 0Ch for stdcall on x86)
        code = bytes.fromhex("b801000000c3") if pe32_plus else bytes.fromhex("b801000000c20c00")

    optional_size = 0xF0 if pe32_plus else 0xE0
    headers_end = HEADER_OFFSET + 4 + 20 + optional_size + 2 * 40
    headers_size = _align(headers_end, FILE_ALIGNMENT)
    text_raw = _align(len(code), FILE_ALIGNMENT)
    idata_raw = _align(len(idata), FILE_ALIGNMENT)
    image_size = idata_rva + _align(len(idata), SECTION_ALIGNMENT)

    out = bytearray(headers_size + text_raw + idata_raw)
    out[0:2] = b"MZ"
    struct.pack_into("<HHHHHHHHHHHHH", out, 2, 0x90, 3, 0, 4, 0, 0xFFFF, 0, 0xB8, 0, 0, 0, 0x40, 0)
    struct.pack_into("<I", out, 0x3C, HEADER_OFFSET)
    out[0x40:0x40 + len(DOS_STUB)] = DOS_STUB

    at = HEADER_OFFSET
    out[at:at + 4] = b"PE\0\0"
    at += 4
    characteristics = 0x0002  # executable image
    characteristics |= 0x0020 if pe32_plus else 0x0100 | 0x0001  # large address aware / 32-bit, no relocs
    if dll:
        characteristics |= 0x2000
    struct.pack_into("<HHIIIHH", out, at, 0x8664 if pe32_plus else 0x14C, 2, 0, 0, 0,
                     optional_size, characteristics)
    at += 20

    optional = bytearray(optional_size)
    struct.pack_into("<HBBIIIII", optional, 0, 0x20B if pe32_plus else 0x10B, 14, 0, text_raw,
                     idata_raw, 0, text_rva, text_rva)
    if pe32_plus:
        struct.pack_into("<Q", optional, 24, image_base)
        rest = 32
    else:
        struct.pack_into("<II", optional, 24, idata_rva, image_base)  # BaseOfData, ImageBase
        rest = 32
    dll_characteristics = 0x8160 if pe32_plus else 0x8100  # ASLR only where no fixups are needed
    struct.pack_into("<IIHHHHHHIIIIHH", optional, rest, SECTION_ALIGNMENT, FILE_ALIGNMENT, 6, 0, 0, 0,
                     6, 0, 0, image_size, headers_size, 0, subsystem, dll_characteristics)
    rest += 40
    sizes_format = "<QQQQII" if pe32_plus else "<IIIIII"
    struct.pack_into(sizes_format, optional, rest, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = rest + struct.calcsize(sizes_format)
    struct.pack_into("<II", optional, directories + 8 * 1, idata_rva, import_size)
    struct.pack_into("<II", optional, directories + 8 * 12, iat_rva, iat_size)
    assert directories + 16 * 8 == optional_size
    out[at:at + optional_size] = optional
    at += optional_size

    sections = [(b".text", len(code), text_rva, text_raw, headers_size, 0x60000020),
                (b".idata", len(idata), idata_rva, idata_raw, headers_size + text_raw, 0xC0000040)]
    for name, virtual_size, rva, raw_size, raw_pointer, flags in sections:
        struct.pack_into("<8sIIIIIIHHI", out, at, name, virtual_size, rva, raw_size, raw_pointer,
                         0, 0, 0, 0, flags)
        at += 40
    out[headers_size:headers_size + len(code)] = code
    out[headers_size + text_raw:headers_size + text_raw + len(idata)] = idata
    return bytes(out)


SHIPPING_IMPORTS = [("kernel32.dll", ["ExitProcess", "GetModuleHandleW"]),
                    ("d3d12.dll", ["D3D12CreateDevice", "D3D12GetDebugInterface"]),
                    ("dxgi.dll", ["CreateDXGIFactory2"])]
LAUNCHER_IMPORTS = [("kernel32.dll", ["ExitProcess", "CreateProcessW"]),
                    ("shell32.dll", ["ShellExecuteW"])]
TOOL_IMPORTS = [("kernel32.dll", ["ExitProcess"]), ("user32.dll", ["MessageBoxW"])]
DLL_IMPORTS = [("kernel32.dll", ["ExitProcess", "GetProcAddress"])]

# ---------------------------------------------------------------------------
# The tree


class Tree:
    def __init__(self, root, rng):
        self.root = root
        self.rng = rng
        self.block = rng.randbytes(BLOCK_SIZE)
        self.files = 0
        self.bytes = 0

    def write(self, relative, data):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "xb") as f:
            f.write(data)
        self.files += 1
        self.bytes += len(data)

    def write_large(self, relative, head, size):
        """`head`, a per-file tag, then the shared block repeated up to `size`."""
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        tag = b"\ncorvane-bench " + relative.encode() + b"\n"
        first = head + tag
        view = memoryview(self.block)
        with open(path, "xb") as f:
            f.write(first[:size])
            left = size - min(size, len(first))
            while left:
                chunk = min(left, BLOCK_SIZE)
                f.write(view[:chunk])
                left -= chunk
        self.files += 1
        self.bytes += size

    def small_blob(self, relative, low=64, high=4096):
        """A few KiB of seeded bytes, different per file."""
        size = self.rng.randint(low, high)
        start = self.rng.randrange(BLOCK_SIZE - size)
        self.write(relative, relative.encode() + b"\n" + self.block[start:start + size])

    def text(self, relative, lines, target_size):
        """Text of roughly target_size bytes made of the given line makers."""
        out = []
        size = 0
        n = 0
        while size < target_size:
            line = lines[n % len(lines)](n) + "\r\n"
            out.append(line)
            size += len(line)
            n += 1
        self.write(relative, "".join(out).encode())


WORDS = ["Characters", "Environment", "Weapons", "UI", "Audio", "FX", "Materials", "Meshes", "Textures",
         "Blueprints", "Maps", "Animations", "Props", "Vehicles", "Foliage", "Lighting", "Cinematics",
         "Creatures", "Interiors", "Exteriors", "Decals", "Particles", "Widgets", "Fonts", "Data"]
ASSET_EXTENSIONS = [".uasset", ".uasset", ".uexp", ".uexp", ".ubulk", ".umap"]


def scaled(count, scale):
    return max(1, round(count * scale))


def nested_assets(tree, folder, count, extensions, depth=0):
    """`count` small files spread over nested folders of at most ~60 files."""
    rng = tree.rng
    if count <= 60 or depth >= 5:
        for i in range(count):
            stem = f"{rng.choice(['SM', 'T', 'M', 'MI', 'BP', 'A', 'S', 'DA'])}_{rng.choice(WORDS)}_{i:04d}"
            tree.small_blob(f"{folder}/{stem}{rng.choice(extensions)}")
        return
    here = rng.randint(0, min(20, count // 4))
    nested_assets(tree, folder, here, extensions, 5)
    rest = count - here
    parts = rng.randint(3, 8)
    names = rng.sample(WORDS, parts)
    cuts = sorted(rng.randint(0, rest) for _ in range(parts - 1))
    for name, low, high in zip(names, [0] + cuts, cuts + [rest]):
        if high > low:
            nested_assets(tree, f"{folder}/{name}", high - low, extensions, depth + 1)


def dll_sizes(rng, count, total):
    """Sizes adding up to `total`: a few large libraries, many small ones."""
    weights = [min(rng.paretovariate(1.1), 60.0) for _ in range(count)]
    scale = total / sum(weights)
    sizes = [max(16 * 1024, int(w * scale)) for w in weights]
    sizes[0] += total - sum(sizes) if total > sum(sizes) else 0
    return sizes


DLL_STEMS = ["tbb", "tbbmalloc", "steam_api64", "EOSSDK-Win64-Shipping", "amd_ags_x64", "GFSDK_Aftermath_Lib.x64",
             "nvngx_dlss", "nvngx_dlssg", "sl.interposer", "sl.common", "sl.dlss", "sl.reflex", "ffx_fsr2_api_x64",
             "libxess", "bink2w64", "oo2core_9_win64", "PhysX3_x64", "NvCloth_x64", "APEX_Clothing_x64",
             "D3D12Core", "d3d12SDKLayers", "dstorage", "dstoragecore", "WinPixEventRuntime", "fmod", "fmodstudio",
             "Wwise", "vivoxsdk", "discord_game_sdk", "sentry", "crashpad_handler_lib", "icudt", "icuuc", "libcurl",
             "ssleay32", "libeay32", "zlibwapi", "openvr_api", "XInput1_4_redist", "embree3", "tbb12"]


def game_binaries(tree, folder, scale):
    rng = tree.rng
    tree.write(f"{folder}/Game-Win64-Shipping.exe", build_pe(SHIPPING_IMPORTS))
    dll_head = build_pe(DLL_IMPORTS, dll=True)
    count = scaled(300, scale)
    names = []
    for i in range(count):
        stem = DLL_STEMS[i] if i < len(DLL_STEMS) else f"Game{rng.choice(WORDS)}Module{i:03d}"
        names.append(f"{stem}.dll")
    for name, size in zip(names, dll_sizes(rng, count, int(1024 * MIB * scale))):
        tree.write_large(f"{folder}/{name}", dll_head, size)
    # ReShade installed as dxgi.dll with its settings and log.
    tree.write_large(f"{folder}/dxgi.dll", dll_head, 4 * MIB)
    tree.text(f"{folder}/ReShade.ini", [
        lambda n: "[GENERAL]", lambda n: "EffectSearchPaths=.\\reshade-shaders\\Shaders\\**",
        lambda n: "TextureSearchPaths=.\\reshade-shaders\\Textures\\**", lambda n: f"PresetPath=.\\Preset{n}.ini",
        lambda n: "[INPUT]", lambda n: f"KeyOverlay={36 + n % 10},0,0,0"], 3000)
    tree.text(f"{folder}/ReShadePreset.ini", [lambda n: f"Techniques=Technique{n}@Effect{n}.fx"], 2000)
    tree.text(f"{folder}/dxvk.conf", [lambda n: f"# option {n}", lambda n: "dxgi.maxFrameLatency = 1"], 800)
    tree.text(f"{folder}/steam_appid.cfg", [lambda n: "480"], 1)
    tree.text(f"{folder}/Engine.ini", [lambda n: f"r.Setting{n}=1"], 1500)
    levels = ["INFO ", "DEBUG", "WARN ", "ERROR"]
    tree.text(f"{folder}/ReShade.log", [
        lambda n: f"11:{n // 3600 % 60:02d}:{n // 60 % 60:02d}:{n % 60:03d} [{4242 + n % 7:05d}] "
                  f"| {levels[n % 4]} | Compiling 'Effect{n % 300}.fx' took {n % 977} ms."],
        int(6 * MIB * scale))

    shaders = f"{folder}/reshade-shaders"
    for i in range(scaled(320, scale)):
        tree.text(f"{shaders}/Shaders/Effect{i:03d}.fx", [
            lambda n, i=i: f"uniform float Param{n} < ui_label = \"Parameter {n} of effect {i}\"; > = {n}.0;",
            lambda n: "float4 PS_Main(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target",
            lambda n: f"{{ return tex2D(BackBuffer, uv) * Param{n - 2}; }}"],
            rng.randint(2000, 30000))
    for i in range(scaled(40, scale)):
        tree.text(f"{shaders}/Shaders/Include{i:02d}.fxh", [lambda n: f"#define HELPER_{n} {n}"],
                  rng.randint(500, 8000))
    for i in range(scaled(60, scale)):
        tree.small_blob(f"{shaders}/Textures/Texture{i:02d}.png", 4096, 60000)

    host = f"{folder}/host64"
    tree.write_large(f"{host}/dxgi.dll", dll_head, 4 * MIB)
    tree.text(f"{host}/ReShade.ini", [lambda n: f"Key{n}=Value{n}"], 1500)
    tree.text(f"{host}/ReShade.log", [lambda n: f"INFO | host line {n}"], int(1 * MIB * scale))
    for i in range(scaled(6, scale)):
        tree.write_large(f"{host}/addon{i}.addon64", dll_head, 256 * 1024)


def engine(tree, scale):
    rng = tree.rng
    for i in range(scaled(30, scale)):
        lib = f"Engine/Binaries/ThirdParty/Lib{rng.choice(WORDS)}{i:02d}/Win64"
        for j in range(rng.randint(3, 10)):
            tree.small_blob(f"{lib}/Part{j}.dll", 2048, 16384)
    tree.write("Engine/Binaries/Win64/CrashReportClient.exe", build_pe(TOOL_IMPORTS))
    for i in range(scaled(20, scale)):
        tree.small_blob(f"Engine/Binaries/Win64/UnrealEditorPart{i:02d}.dll", 2048, 16384)
    tree.write("Engine/Extras/Redist/en-us/UEPrereqSetup_x64.exe", build_pe(TOOL_IMPORTS))
    for i in range(scaled(40, scale)):
        sub = rng.choice(["", "Windows/", "Localization/"])
        tree.text(f"Engine/Config/{sub}Base{i:02d}.ini", [lambda n: f"[Section{n}]", lambda n: f"Key{n}=True"],
                  rng.randint(200, 6000))
    nested_assets(tree, "Engine/Content", scaled(6000, scale), ASSET_EXTENSIONS)
    for i in range(scaled(60, scale)):
        plugin = f"Engine/Plugins/{rng.choice(WORDS)}Plugin{i:02d}"
        tree.text(f"{plugin}/{rng.choice(WORDS)}{i}.uplugin", [lambda n: f"\"Key{n}\": {n},"], 400)
        nested_assets(tree, f"{plugin}/Content", scaled(rng.randint(20, 60), scale), ASSET_EXTENSIONS)
    nested_assets(tree, "Engine/Shaders", scaled(1500, scale), [".usf", ".ush"])


def game(tree, scale):
    rng = tree.rng
    for i in range(scaled(4, scale)):
        for ext, size in [(".pak", 512 * 1024), (".sig", 4096), (".ucas", 256 * 1024), (".utoc", 16384)]:
            tree.write_large(f"Game/Content/Paks/pakchunk{i}-Windows{ext}", b"", size)
    for i in range(scaled(20, scale)):
        tree.write_large(f"Game/Content/Movies/Movie{i:02d}.mp4", b"", 256 * 1024)
    nested_assets(tree, "Game/Content/Cooked", scaled(18000, scale), ASSET_EXTENSIONS)
    nested_assets(tree, "Game/Plugins", scaled(800, scale), ASSET_EXTENSIONS)
    game_binaries(tree, "Game/Binaries/Win64", scale)
    log_line = [lambda n: f"[2024.05.0{n % 9 + 1}-12.{n % 60:02d}.{n % 60:02d}:{n % 1000:03d}][{n % 999:3d}]"
                          f"LogStreaming: Display: Loaded package /Game/{WORDS[n % len(WORDS)]}/Asset_{n:06d}"]
    tree.text("Game/Saved/Logs/Game.log", log_line, int(8 * MIB * scale))
    for i in range(scaled(4, scale)):
        tree.text(f"Game/Saved/Logs/Game-backup-2024.05.0{i + 1}-12.00.00.log", log_line, int(3 * MIB * scale))
    for i in range(scaled(10, scale)):
        tree.text(f"Game/Saved/Config/Windows/Setting{i}.ini", [lambda n: f"Key{n}=Value{n}"], 800)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir", help="folder to create (must not exist or be empty)")
    parser.add_argument("--scale", type=float, default=1.0, help="file counts and sizes factor (default 1)")
    parser.add_argument("--seed", type=int, default=5, help="random seed (default 5)")
    args = parser.parse_args()
    if args.scale <= 0:
        parser.error("--scale must be positive")
    if os.path.exists(args.out_dir) and os.listdir(args.out_dir):
        parser.error(f"{args.out_dir} exists and is not empty")
    os.makedirs(args.out_dir, exist_ok=True)

    tree = Tree(args.out_dir, random.Random(args.seed))
    tree.write("Game.exe", build_pe(LAUNCHER_IMPORTS, pe32_plus=False))
    for name in ["Manifest_NonUFSFiles_Win64.txt", "Manifest_UFSFiles_Win64.txt"]:
        tree.text(name, [lambda n: f"Game/Content/Paks/pakchunk{n}-Windows.pak\t2024.05.01-12.00.00"], 4000)
    engine(tree, args.scale)
    game(tree, args.scale)
    print(f"{tree.files} files, {tree.bytes / MIB:.1f} MiB in {args.out_dir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
