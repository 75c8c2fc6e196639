#!/usr/bin/env bash
# Runs the Windows engine under 64-bit Wine and the Linux engine on the same
# requests and checks that they write the same event lines apart from paths
# and clock values (scripts/normalise-engine-events.py lists exactly what it
# replaces), and that each case ends as it must on both sides:
#
#   executables, inspect, diagnose   the sample game on an RTX 4070 machine
#   install, restore                 against the local HTTPS stand-in; the
#                                    restored folder is the sample again
#   request errors                   malformed and invalid requests
#   download fails                   the install fails at its model and
#                                    restores the folder
#   crash point                      the same install, its automatic restore
#                                    killed by the test build's crash point;
#                                    a restore run again finishes it
#   held folder                      an install waits on a held download
#                                    after its backup: a second install and a
#                                    restore are refused; it is killed; then
#                                    restore, install and diagnose answer as
#                                    the README says for an interrupted install
#   TLS refusals                     a wrong CA file, a self-signed server and
#                                    a wrong host name; only the TLS
#                                    library's own detail may differ, and the
#                                    script prints both
#   proxy                            an install through a tunnelling proxy on
#                                    127.0.0.1, which the Windows engine takes
#                                    from the prefix's Internet Settings and
#                                    the Linux engine from https_proxy
#
# With WINDOWS_RELEASE_ENGINE (the binary to ship, built with the sample
# endpoints file), it also checks on the Windows side alone that the binary
# answers "inspect" while VELMORA_ENDPOINTS names a file, and that an install
# refuses the override, fetches nothing and leaves the sample as it was.
#
# No output may hold a carriage return.
#
#   bash scripts/run-wine-engine-cases.sh [WINDOWS_ENGINE [WINDOWS_RELEASE_ENGINE]]
#
# WINDOWS_ENGINE defaults to build-windows/corvane_ruza5_engine.exe. A path
# ending in ".exe" runs under wine64 in a Wine prefix made for the run
# (headless, WINEDEBUG=-all, removed at the end); any other binary runs as
# it is, in folders of its own, which checks the cases and the comparison
# without Windows (for example build/corvane_ruza5_engine on both sides).
# The Linux side is build/corvane_ruza5_engine, with build/tests/standin_server
# as the outside sources and build/tests/connect_proxy as the proxy (the
# default preset). KEEP_WORK=1 keeps the run's folder (every request, output
# and normalised output under out/) and prints its name.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-steps.sh
repo=$(pwd)
windows_engine=$(realpath -m "${1:-build-windows/corvane_ruza5_engine.exe}")
release_engine=${2:+$(realpath -m "$2")}
linux_engine=$repo/build/corvane_ruza5_engine
standin=$repo/build/tests/standin_server
normalise=$repo/scripts/normalise-engine-events.py
for program in "$windows_engine" ${release_engine:+"$release_engine"} "$linux_engine" "$standin" \
  "$repo/build/tests/connect_proxy"; do
  if [ ! -f "$program" ]; then
    echo "run-wine-engine-cases: $program is missing" >&2
    exit 1
  fi
done
under_wine=false
case "$windows_engine" in *.exe) under_wine=true ;; esac

started=$SECONDS
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-wine-cases.XXXXXX")
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
standin_pid=
background_pids=()
proxy_pids=()
finish() {
  stop_standin
  for pid in "${background_pids[@]}" "${proxy_pids[@]}"; do { kill -KILL "$pid" && wait "$pid"; } 2>/dev/null || true; done
  if $under_wine; then WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true; fi
  if [ -z "${KEEP_WORK:-}" ]; then rm -rf "$work"; else echo "kept $work"; fi
}
trap finish EXIT
trap 'exit 130' INT TERM

failures=()
failed() {  # what
  failures+=("$1")
  echo "FAILED: $1"
}

# --- The two sides ----------------------------------------------------------
# Each side has a folder for the game copy (the same path for every case, so
# the normaliser needs one word per folder), and its own per-user and
# temporary folders, emptied before each case so that no download cache
# carries over.
lin=$work/lin
win=$work/win
mkdir -p "$lin" "$win" "$work/out"

# Windows paths of Unix paths: the prefix's drive Z: is the Unix root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

prepare_posix_side() {  # folder
  mkdir -p "$1/wine" "$1/profile" "$1/local" "$1/tmp"
  cp examples/sample-machine/system.reg "$1/wine/system.reg"
}
prepare_posix_side "$lin"

if $under_wine; then
  export WINEDEBUG=-all WINEARCH=win64 LC_ALL=C.UTF-8
  unset DISPLAY WAYLAND_DISPLAY
  prefix=$work/prefix
  mkdir -p "$prefix"
  export WINEPREFIX=$prefix
  wine_new_prefix run-wine-engine-cases "$wine" "$wineserver"
  # Wine rewrites the display adapter's key whenever its server starts: the
  # machine's GPU values are written under a server that stays up until the
  # end of the run.
  wine_step run-wine-engine-cases "$wineserver" -p
  python3 - examples/sample-machine/system.reg >"$work/gpu-values" <<'EOF'
import re, sys
key = None
for line in open(sys.argv[1], encoding="utf-8"):
    line = line.rstrip("\n")
    if line.startswith("["):
        key = "HKLM\\" + line[1:line.index("]")].replace("\\\\", "\\")
    elif line.startswith('"'):
        m = re.fullmatch(r'"([^"]*)"="([^"]*)"', line)
        if not m:
            sys.exit("unexpected value line: " + line)
        print(f"{key}\t{m.group(1)}\t{m.group(2)}")
EOF
  while IFS=$'\t' read -r key name data; do
    wine_step run-wine-engine-cases "$wine" reg add "$key" /v "$name" /t REG_SZ /d "$data" /f
  done <"$work/gpu-values"
  user_folder=$(find "$prefix/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
  win_local=$user_folder/AppData/Local
  win_temp=$user_folder/Temp
  win_user=$(basename "$user_folder")
  echo "run-wine-engine-cases: Wine prefix ready in $((SECONDS - started)) s"
else
  prepare_posix_side "$win"
  win_local=$win/local
  win_temp=$win/tmp
fi

# The folder words for the normaliser, per side.
lin_roots=("$lin/game=<game>" "$lin/tmp=<temp>" "$lin/local=<localappdata>" "$work=<work>")
if $under_wine; then
  win_roots=("$(windows_path "$win/game")=<game>" "C:\\users\\$win_user\\Temp=<temp>"
    "C:\\users\\$win_user\\AppData\\Local=<localappdata>" "$(windows_path "$work")=<work>")
else
  win_roots=("$win/game=<game>" "$win/tmp=<temp>" "$win/local=<localappdata>" "$work=<work>")
fi

side_game() {  # side: the game folder as that side's engine is given it
  if [ "$1" = win ] && $under_wine; then windows_path "$win/game"; else printf '%s' "$work/$1/game"; fi
}
side_file() {  # side path: a file as that side's engine is given it
  if [ "$1" = win ] && $under_wine; then windows_path "$2"; else printf '%s' "$2"; fi
}

fresh_case() {  # both sides: a new copy of the sample, empty per-user and temporary folders
  local side
  for side in lin win; do rm -rf "${work:?}/$side/game"; done
  cp -R examples/sample-game "$lin/game"
  cp -R examples/sample-game "$win/game"
  rm -rf "${lin:?}/local"/* "${lin:?}/tmp"/* "${win_local:?}/velmora" "${win_temp:?}"/velmora-*
  if ! $under_wine; then rm -rf "${win_temp:?}"/*; fi
}

# A request for `side`: "@GAME@" in the text becomes the game folder,
# escaped for a JSON string, and "@GAME_TRAILING@" the game folder followed
# by its side's separator ("\" under Wine, "/" elsewhere).
request_text() {  # side template
  local game separator=/ backslash='\\' quote='\"' text
  game=$(side_game "$1")
  if [ "$1" = win ] && $under_wine; then separator='\'; fi
  game="${game//\\/"$backslash"}"
  game="${game//\"/"$quote"}"
  separator="${separator//\\/"$backslash"}"
  text="${2//@GAME_TRAILING@/"$game$separator"}"
  printf '%s\n' "${text//@GAME@/"$game"}"
}

# Runs one engine; stdout to out/<side>.<name>.out, the exit code to .rc.
# Extra arguments are VAR=VALUE settings for its environment. With `replace`
# set to "exec", the engine replaces the shell (a background job's process is
# then the engine itself, which a kill reaches).
replace=
engine_command() {  # side VAR=VALUE...
  local side=$1
  shift
  if [ "$side" = lin ]; then
    $replace env -i PATH="$PATH" HOME="$lin/profile" USERPROFILE="$lin/profile" WINEPREFIX="$lin/wine" \
      LOCALAPPDATA="$lin/local" TMPDIR="$lin/tmp" "$@" "$linux_engine"
  elif $under_wine; then
    $replace env -i PATH="$PATH" HOME="${HOME:-/root}" USER="${USER:-root}" WINEPREFIX="$prefix" WINEDEBUG=-all \
      WINEARCH=win64 LC_ALL=C.UTF-8 "$@" "$wine" "$windows_engine"
  else
    $replace env -i PATH="$PATH" HOME="$win/profile" USERPROFILE="$win/profile" WINEPREFIX="$win/wine" \
      LOCALAPPDATA="$win/local" TMPDIR="$win/tmp" "$@" "$windows_engine"
  fi
}
run_engine() {  # side name template VAR=VALUE...
  local side=$1 name=$2 template=$3
  shift 3
  local rc=0
  request_text "$side" "$template" >"$work/out/$side.$name.in"
  engine_command "$side" "$@" <"$work/out/$side.$name.in" >"$work/out/$side.$name.out" \
    2>"$work/out/$side.$name.err" 3>&- || rc=$?
  echo "$rc" >"$work/out/$side.$name.rc"
}
run_both() {  # name template VAR=VALUE... (the endpoints file goes in by itself)
  local name=$1 template=$2
  shift 2
  run_engine lin "$name" "$template" ${endpoints:+VELMORA_ENDPOINTS="$endpoints"} "$@"
  run_engine win "$name" "$template" ${endpoints:+VELMORA_ENDPOINTS="$(side_file win "$win_endpoints")"} "$@"
}

# The outputs to compare, checked for carriage returns at once and compared
# at the end (one normaliser run per side). "killed" ones end without a last
# line and with the exit code of their kill; "tls" ones may differ in the TLS
# library's detail; "same-as:OTHER" ones must also be, on each side, the lines
# of the case OTHER.
compared=()
compare() {  # name [killed|tls|same-as:OTHER]
  local side
  for side in lin win; do
    if grep -q $'\r' "$work/out/$side.$1.out" "$work/out/$side.$1.err"; then
      failed "$1: the $side engine's output holds a carriage return"
    fi
  done
  compared+=("$1${2:+:$2}")
}
compare_all() {
  local entry name kind side files lin_rc win_rc
  for side in lin win; do
    files=()
    for entry in "${compared[@]}"; do
      name=${entry%%:*}
      if [ "$entry" != "${entry%:tls}" ]; then files+=("tls:$work/out/$side.$name.out"); else files+=("$work/out/$side.$name.out"); fi
    done
    if [ "$side" = lin ]; then
      python3 "$normalise" "${lin_roots[@]}" -- "${files[@]}"
    else
      python3 "$normalise" "${win_roots[@]}" -- "${files[@]}"
    fi
  done
  for entry in "${compared[@]}"; do
    name=${entry%%:*}
    kind=${entry#"$name"}
    if ! diff -u --label "linux $name" --label "windows $name" "$work/out/lin.$name.out.norm" \
      "$work/out/win.$name.out.norm" >"$work/out/$name.diff"; then
      failed "$name: the event lines differ"
      cat "$work/out/$name.diff"
    fi
    lin_rc=$(cat "$work/out/lin.$name.rc")
    win_rc=$(cat "$work/out/win.$name.rc")
    if [ "$kind" = :killed ]; then
      # SIGKILL on Linux; TerminateProcess(9) or SIGKILL under Wine.
      for side in lin win; do
        case $(cat "$work/out/$side.$name.rc") in
          137 | 9) ;;
          *) failed "$name: the $side engine was not killed (exit $(cat "$work/out/$side.$name.rc"))" ;;
        esac
        if grep -q '"event":"\(result\|error\)"' "$work/out/$side.$name.out"; then
          failed "$name: the $side engine finished although it was killed"
        fi
      done
    elif [ "$lin_rc" != "$win_rc" ]; then
      failed "$name: exit code $lin_rc on Linux, $win_rc on Windows"
    fi
    if [ "$kind" = :tls ]; then
      echo "$name: the TLS library's detail, Linux:   $(paste -sd'|' "$work/out/lin.$name.out.tls")"
      echo "$name: the TLS library's detail, Windows: $(paste -sd'|' "$work/out/win.$name.out.tls")"
    fi
    if [ "$kind" != "${kind#:same-as:}" ]; then
      local other=${kind#:same-as:}
      for side in lin win; do
        if ! diff -u --label "$side $other" --label "$side $name" "$work/out/$side.$other.out.norm" \
          "$work/out/$side.$name.out.norm"; then
          failed "$name: the $side engine's lines differ from those of $other"
        fi
        if [ "$(cat "$work/out/$side.$other.rc")" != "$(cat "$work/out/$side.$name.rc")" ]; then
          failed "$name: the $side engine's exit code differs from that of $other"
        fi
      done
    fi
  done
}

# The last line of both sides' output is this event, and its message (or the
# whole line) holds this text.
expect_end() {  # name event [text]
  local name=$1 event=$2 text=${3:-} side last
  for side in lin win; do
    last=$(tail -n 1 "$work/out/$side.$name.out")
    if ! grep -qF "\"event\":\"$event\"" <<<"$last" || ! grep -qF -- "$text" <<<"$last"; then
      failed "$name: the $side engine did not end with $event${text:+ \"$text\"}"
      tail -n 3 "$work/out/$side.$name.out" | sed 's/^/    /'
    fi
  done
}
expect_line() {  # name text: some line of both sides holds it
  local side
  for side in lin win; do
    if ! grep -qF -- "$2" "$work/out/$side.$1.out"; then failed "$1: no line of the $side engine holds \"$2\""; fi
  done
}

# The game folder of both sides is the sample again (a restored rollback
# folder aside).
expect_sample() {  # name
  local side
  for side in lin win; do
    if ! diff -r --exclude='.corvane-ruza5-restored-*' examples/sample-game "$work/$side/game" \
      >"$work/out/$side.$1.folder"; then
      failed "$1: the $side game folder differs from the sample"
      cat "$work/out/$side.$1.folder"
    fi
  done
}

# Every file of both game folders with its size and digest, paths from the
# folder, restored-folder names normalised: the same on both sides.
compare_folders() {  # name
  local side
  for side in lin win; do
    (cd "$work/$side/game" && find . -type f -print0 | sort -z | xargs -0 sha256sum) |
      sed -E 's/\.corvane-ruza5-restored-[0-9]+/.corvane-ruza5-restored-<ns>/' >"$work/out/$side.$1.files"
  done
  if ! diff -u --label "linux $1" --label "windows $1" "$work/out/lin.$1.files" "$work/out/win.$1.files"; then
    failed "$1: the game folders differ"
  fi
}

case_done() {  # name
  echo "case $1: done ($((SECONDS - started)) s)"
}

# --- The stand-in sources -----------------------------------------------------
standin_runs=0
stop_standin() {
  if [ -n "$standin_pid" ]; then
    exec 3>&-
    wait "$standin_pid" || true
    standin_pid=
  fi
}
# Starts build/tests/standin_server (with an option that breaks the road) and
# sets `endpoints` (its file) and `win_endpoints` (the same with the CA file
# as the Windows engine names it).
start_standin() {  # [option]
  standin_runs=$((standin_runs + 1))
  local dir=$work/standin-$standin_runs
  mkdir -p "$dir/tmp"
  mkfifo "$dir/in"
  TMPDIR=$dir/tmp "$standin" "$@" <"$dir/in" >"$dir/out" 2>"$dir/err" &
  standin_pid=$!
  exec 3>"$dir/in"
  endpoints=
  for _ in $(seq 300); do
    endpoints=$(sed -n 's/^endpoints //p' "$dir/out")
    if [ -n "$endpoints" ] || ! kill -0 "$standin_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$endpoints" ]; then
    echo "run-wine-engine-cases: the stand-in server did not start" >&2
    cat "$dir/err" >&2
    exit 1
  fi
  win_endpoints=$dir/endpoints-windows.json
  edit_endpoints "$endpoints" "$win_endpoints" "$(side_file win "$(python3 -c \
    'import json,sys; print(json.load(open(sys.argv[1]))["ca_file"])' "$endpoints")")"
}
# Copies an endpoints file, with another CA file and, optionally, every
# connect_to entry sent to another port.
edit_endpoints() {  # from to ca_file [port]
  python3 - "$@" <<'EOF'
import json, sys
source, target, ca_file = sys.argv[1:4]
endpoints = json.load(open(source))
endpoints["ca_file"] = ca_file
if len(sys.argv) > 4:
    endpoints["connect_to"] = [e.rsplit(":", 1)[0] + ":" + sys.argv[4] for e in endpoints["connect_to"]]
json.dump(endpoints, open(target, "w"), indent=2)
EOF
}

# --- The cases ------------------------------------------------------------------
# executables, inspect, diagnose: no outside source.
endpoints=
fresh_case
for op in executables inspect diagnose; do
  run_both "$op" "{\"operation\":\"$op\",\"target\":\"@GAME@\"}"
  compare "$op"
  expect_end "$op" result
  case_done "$op"
done
expect_line inspect '"gpu":"NVIDIA GeForce RTX 4070"'
expect_line inspect '"driver":"560.94"'

# The game folder named with a trailing separator, "\" on Windows and "/" on
# Linux: the same folder, so each side writes the lines it wrote for the
# folder named without it.
for op in executables inspect diagnose; do
  run_both "$op-trailing" "{\"operation\":\"$op\",\"target\":\"@GAME_TRAILING@\"}"
  compare "$op-trailing" "same-as:$op"
  expect_end "$op-trailing" result
done
case_done "trailing separator"

# The request errors: each refused before anything is read. A message that
# gives a column has nothing of the game folder's path before it (its two
# spellings differ in length).
error_requests=(
  'not json'
  '{"operation":"inspect"}'
  '{"operation":"uninstall","target":"@GAME@"}'
  '{"operation":"install","target":"@GAME@","quality":"ultra"}'
  '{"operation":"inspect","target":"@GAME@","inputMode":"keyboard"}'
  '{"operation":"inspect","target":"@GAME@","api":"dx13"}'
  '{"operation":"inspect","colour":"red","target":"@GAME@"}'
  '{"operation":"inspect","target":7}'
  '["inspect","Game.exe","auto","auto","auto","auto","auto"]'
  '{"operation":"inspect","target":"@GAME@/missing/Game.exe"}'
)
for i in "${!error_requests[@]}"; do
  run_both "request-error-$i" "${error_requests[$i]}"
  compare "request-error-$i"
  expect_end "request-error-$i" error
done
case_done "request errors"

# Install and restore against the stand-in; the restored folder is the sample.
start_standin
fresh_case
run_both install '{"operation":"install","target":"@GAME@"}'
compare install
expect_end install result "Setup installed."
compare_folders installed
run_both restore '{"operation":"restore","target":"@GAME@"}'
compare restore
expect_end restore result "Original files restored."
expect_sample restore
fresh_case
run_both install-trailing '{"operation":"install","target":"@GAME_TRAILING@"}'
compare install-trailing same-as:install
expect_end install-trailing result "Setup installed."
compare_folders installed-trailing
run_both restore-trailing '{"operation":"restore","target":"@GAME_TRAILING@"}'
compare restore-trailing same-as:restore
expect_end restore-trailing result "Original files restored."
expect_sample restore-trailing
stop_standin
case_done "install and restore"

# A download that fails: the install restores the folder by itself. Then the
# same install with its automatic restore killed by the crash point after
# its second file operation: a restore run again finishes it.
start_standin --model-missing
fresh_case
run_both download-fails '{"operation":"install","target":"@GAME@"}'
compare download-fails
expect_end download-fails error "Original files were restored automatically."
expect_sample download-fails
case_done "download fails"

fresh_case
run_both crash-point '{"operation":"install","target":"@GAME@"}' CORVANE_TEST_KILL_AT_FILE_OP=2
compare crash-point killed
compare_folders crash-point-killed
run_both crash-point-restore '{"operation":"restore","target":"@GAME@"}'
compare crash-point-restore
expect_end crash-point-restore result "Original files restored."
expect_sample crash-point-restore
stop_standin
case_done "crash point"

# An install held after its backup by a download that never arrives: the
# game folder is locked while it waits; then it is killed as a power cut
# would stop it.
wait_for_line() {  # file text pid: until some line of the file holds the text
  for _ in $(seq 1200); do
    if grep -qF -- "$2" "$1"; then return 0; fi
    if ! kill -0 "$3" 2>/dev/null; then break; fi
    sleep 0.1
  done
  grep -qF -- "$2" "$1"
}
start_standin --model-held
fresh_case
for side in lin win; do
  request_text "$side" '{"operation":"install","target":"@GAME@"}' >"$work/out/$side.held.in"
  if [ "$side" = lin ]; then held_endpoints=$endpoints; else held_endpoints=$(side_file win "$win_endpoints"); fi
  (
    replace=exec
    engine_command "$side" VELMORA_ENDPOINTS="$held_endpoints" <"$work/out/$side.held.in" \
      >"$work/out/$side.held.out" 2>"$work/out/$side.held.err" 3>&-
  ) &
  held_pid=$!
  background_pids+=("$held_pid")
  if ! wait_for_line "$work/out/$side.held.out" '"event":"download","message":"nvngx_dlssnr.dll: ' "$held_pid"; then
    failed "held folder: the $side install never reached the model's download"
    cat "$work/out/$side.held.out"
  fi
  run_engine "$side" held-second-install '{"operation":"install","target":"@GAME@"}' \
    VELMORA_ENDPOINTS="$held_endpoints"
  run_engine "$side" held-second-restore '{"operation":"restore","target":"@GAME@"}'
  kill -KILL "$held_pid"
  held_rc=0
  { wait "$held_pid"; } 2>/dev/null || held_rc=$?
  echo "$held_rc" >"$work/out/$side.held.rc"
done
for name in held-second-install held-second-restore; do
  compare "$name"
  expect_end "$name" error "Another RUZA5 engine is already changing the game folder"
done
compare held killed
compare_folders held-killed
run_both interrupted-restore '{"operation":"restore","target":"@GAME@"}'
compare interrupted-restore
expect_end interrupted-restore error "Setup was interrupted before its file inventory finished."
run_both interrupted-install '{"operation":"install","target":"@GAME@"}'
compare interrupted-install
expect_end interrupted-install error "An existing graphics integration is present."
run_both interrupted-diagnose '{"operation":"diagnose","target":"@GAME@"}'
compare interrupted-diagnose
expect_end interrupted-diagnose result "Setup or restoration did not finish."
compare_folders interrupted-after
stop_standin
case_done "held folder, then interrupted"

# --- TLS refusals -----------------------------------------------------------------
# Certificates made with RSA keys for the run: another certificate authority,
# a self-signed server for the approved names, and a server the other
# authority signed for a name that is none of them.
tls=$work/tls
mkdir -p "$tls"
make_tls() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Other Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$tls/other-ca.key" -out "$tls/other-ca.pem" 2>/dev/null
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=github.com" \
    -addext "subjectAltName=$1" -keyout "$tls/self.key" -out "$tls/self.pem" 2>/dev/null
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=wrong-host.invalid" \
    -keyout "$tls/wrong-host.key" -out "$tls/wrong-host.csr" 2>/dev/null
  printf 'subjectAltName=DNS:wrong-host.invalid\nextendedKeyUsage=serverAuth\n' >"$tls/wrong-host.ext"
  openssl x509 -req -in "$tls/wrong-host.csr" -CA "$tls/other-ca.pem" -CAkey "$tls/other-ca.key" \
    -CAcreateserial -days 2 -extfile "$tls/wrong-host.ext" -out "$tls/wrong-host.pem" 2>/dev/null
}
# A TLS server on 127.0.0.1 that completes a handshake when the client
# accepts it and answers 404; it prints its port.
tls_server() {  # cert key
  exec python3 -u -c '
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1])
while True:
    connection, _ = listener.accept()
    try:
        with context.wrap_socket(connection, server_side=True) as tls:
            tls.recv(65536)
            tls.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    except (ssl.SSLError, OSError):
        connection.close()
' "$1" "$2"
}
start_tls_server() {  # name cert key: sets tls_port
  # Not holding the stand-in's input open (fd 3), which would keep it running.
  tls_server "$2" "$3" >"$tls/$1.port" 2>"$tls/$1.err" 3>&- &
  background_pids+=("$!")
  tls_port=
  for _ in $(seq 300); do
    tls_port=$(head -n 1 "$tls/$1.port")
    if [ -n "$tls_port" ]; then break; fi
    sleep 0.1
  done
  if [ -z "$tls_port" ]; then
    echo "run-wine-engine-cases: the TLS server $1 did not start" >&2
    exit 1
  fi
}

start_standin
make_tls "$(python3 -c 'import json,sys; print(",".join("DNS:" + e.split(":")[0] for e in json.load(open(sys.argv[1]))["connect_to"]))' "$endpoints")"
start_tls_server self-signed "$tls/self.pem" "$tls/self.key"
self_port=$tls_port
start_tls_server wrong-host "$tls/wrong-host.pem" "$tls/wrong-host.key"
wrong_host_port=$tls_port
standin_endpoints=$endpoints
tls_case() {  # name port-or-empty
  endpoints=$work/tls/$1-linux.json
  edit_endpoints "$standin_endpoints" "$endpoints" "$tls/other-ca.pem" ${2:+"$2"}
  win_endpoints=$work/tls/$1-windows.json
  edit_endpoints "$standin_endpoints" "$win_endpoints" "$(side_file win "$tls/other-ca.pem")" ${2:+"$2"}
  fresh_case
  # Each side waits out the engine's retries of a TLS failure (2, 4 and 6
  # seconds, for the lookup and the download): both sides at once.
  run_engine lin "$1" '{"operation":"install","target":"@GAME@"}' VELMORA_ENDPOINTS="$endpoints" &
  local lin_job=$!
  run_engine win "$1" '{"operation":"install","target":"@GAME@"}' VELMORA_ENDPOINTS="$(side_file win "$win_endpoints")"
  wait "$lin_job"
  compare "$1" tls
  expect_end "$1" error "Connect error: TLS handshake failed: "
  expect_end "$1" error "Original files were restored automatically."
  expect_sample "$1"
  case_done "$1"
}
tls_case tls-wrong-ca ""
tls_case tls-self-signed "$self_port"
tls_case tls-wrong-host "$wrong_host_port"
stop_standin

# --- A proxy ------------------------------------------------------------------------
# An install through a tunnelling proxy on 127.0.0.1 (build/tests/connect_proxy,
# one per side, each with its log), with an endpoints file without
# connect_to, so that the approved host names are asked of the proxy. The
# Windows engine takes it from the Internet Settings of its prefix
# (ProxyEnable, ProxyServer), the Linux engine, which has no such settings,
# from https_proxy. Both proxies must have carried the same CONNECTs.
start_proxy() {  # side: sets proxy_port
  mkfifo "$work/proxy-$1.in"
  # Its input stays open through fd 4 or 5 until the end of the run.
  "$repo/build/tests/connect_proxy" --endpoints "$standin_endpoints" --log "$work/out/$1.proxy.log" \
    <"$work/proxy-$1.in" >"$work/proxy-$1.out" 2>"$work/proxy-$1.err" 3>&- &
  proxy_pids+=("$!")
  if [ "$1" = lin ]; then exec 4>"$work/proxy-$1.in"; else exec 5>"$work/proxy-$1.in"; fi
  proxy_port=
  for _ in $(seq 300); do
    proxy_port=$(sed -n 's/^port //p' "$work/proxy-$1.out")
    if [ -n "$proxy_port" ]; then break; fi
    sleep 0.1
  done
  if [ -z "$proxy_port" ]; then
    echo "run-wine-engine-cases: the proxy did not start" >&2
    cat "$work/proxy-$1.err" >&2
    exit 1
  fi
}
start_standin
standin_endpoints=$endpoints
without_connect_to() {  # from to ca_file
  python3 - "$@" <<'EOF2'
import json, sys
endpoints = json.load(open(sys.argv[1]))
del endpoints["connect_to"]
endpoints["ca_file"] = sys.argv[3]
json.dump(endpoints, open(sys.argv[2], "w"), indent=2)
EOF2
}
endpoints=$work/proxy-linux.json
win_endpoints=$work/proxy-windows.json
without_connect_to "$standin_endpoints" "$endpoints" "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ca_file"])' "$standin_endpoints")"
without_connect_to "$standin_endpoints" "$win_endpoints" "$(side_file win "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ca_file"])' "$standin_endpoints")")"
start_proxy lin
lin_proxy=http://127.0.0.1:$proxy_port
start_proxy win
win_proxy=127.0.0.1:$proxy_port
if $under_wine; then
  settings='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
  wine_step run-wine-engine-cases "$wine" reg add "$settings" /v ProxyEnable /t REG_DWORD /d 1 /f
  wine_step run-wine-engine-cases "$wine" reg add "$settings" /v ProxyServer /t REG_SZ /d "$win_proxy" /f
  win_proxy_env=()
else
  win_proxy_env=(https_proxy="http://$win_proxy")
fi
fresh_case
run_engine lin proxy '{"operation":"install","target":"@GAME@"}' VELMORA_ENDPOINTS="$endpoints" https_proxy="$lin_proxy"
run_engine win proxy '{"operation":"install","target":"@GAME@"}' VELMORA_ENDPOINTS="$(side_file win "$win_endpoints")" \
  "${win_proxy_env[@]}"
compare proxy
expect_end proxy result "Setup installed."
for side in lin win; do
  if ! grep -q '^CONNECT github.com:443 ' "$work/out/$side.proxy.log"; then
    failed "proxy: the $side engine's requests did not go through the proxy"
  fi
done
if ! diff -u --label "linux proxy log" --label "windows proxy log" "$work/out/lin.proxy.log" "$work/out/win.proxy.log"; then
  failed "proxy: the proxies carried different requests"
fi
echo "proxy: the Windows engine's CONNECTs: $(sort -u "$work/out/win.proxy.log" | paste -sd'|')"
stop_standin
case_done proxy

# --- The binary to ship --------------------------------------------------------
# Windows side only: the Linux release binary has checks of its own
# (scripts/check-release-endpoints.sh).
if [ -n "$release_engine" ]; then
  fresh_case
  test_engine=$windows_engine
  windows_engine=$release_engine
  run_engine win release-inspect '{"operation":"inspect","target":"@GAME@"}' \
    VELMORA_ENDPOINTS="$(side_file win "$win_endpoints")"
  run_engine win release-install '{"operation":"install","target":"@GAME@"}' \
    VELMORA_ENDPOINTS="$(side_file win "$win_endpoints")"
  windows_engine=$test_engine
  for name in release-inspect release-install; do
    if grep -q $'\r' "$work/out/win.$name.out" "$work/out/win.$name.err"; then
      failed "$name: the release engine's output holds a carriage return"
    fi
  done
  if ! tail -n 1 "$work/out/win.release-inspect.out" | grep -qF '"event":"result"'; then
    failed "release-inspect: the release engine did not answer inspect"
  fi
  last=$(tail -n 1 "$work/out/win.release-install.out")
  if ! grep -qF '"event":"error"' <<<"$last" ||
    ! grep -qF 'VELMORA_ENDPOINTS is not honoured by this build: approved sources are fixed in the shipped engine.' <<<"$last"; then
    failed "release-install: the release engine did not refuse the override"
    tail -n 3 "$work/out/win.release-install.out" | sed 's/^/    /'
  fi
  if grep -q '"event":"download"' "$work/out/win.release-install.out"; then
    failed "release-install: the release engine downloaded something"
  fi
  if ! diff -r --exclude='.corvane-ruza5-restored-*' examples/sample-game "$work/win/game" >"$work/out/win.release.folder"; then
    failed "release-install: the game folder differs from the sample"
    cat "$work/out/win.release.folder"
  fi
  case_done release
fi

echo
compare_all
echo
if [ ${#failures[@]} -eq 0 ]; then
  echo "run-wine-engine-cases: every case gave the same lines on both sides ($((SECONDS - started)) s)"
  exit 0
fi
echo "run-wine-engine-cases: ${#failures[@]} failure(s) ($((SECONDS - started)) s):"
printf '  %s\n' "${failures[@]}"
exit 1
