# Sourced by the scripts that run programs under Wine: each step of setting
# up a prefix or running a program there goes through `wine_step`, so that a
# failing step names its command, its exit code and what it printed instead
# of ending the run without a word.
#
#   wine_step WHO [--stdout FILE] COMMAND...
#
# WHO prefixes the report ("run-wine-tests"). With --stdout, the command's
# standard output goes to FILE (and is shown too on a failure); its standard
# error is kept aside either way. A step reads nothing: its standard input
# is /dev/null, so a loop feeding the script's own lines is never drained.

wine_step() {
  local who=$1 stdout=
  shift
  if [ "$1" = --stdout ]; then
    stdout=$2
    shift 2
  fi
  local log rc=0
  log=$(mktemp)
  if [ -n "$stdout" ]; then
    "$@" </dev/null >"$stdout" 2>"$log" || rc=$?
  else
    "$@" </dev/null >"$log" 2>&1 || rc=$?
  fi
  if [ "$rc" -ne 0 ]; then
    {
      echo "$who: this command failed with exit code $rc:"
      printf '   '
      printf ' %q' "$@"
      echo
      if [ -n "$stdout" ] && [ -s "$stdout" ]; then
        echo "  its standard output:"
        sed 's/^/    /' "$stdout"
      fi
      if [ -s "$log" ]; then
        echo "  what it printed:"
        sed 's/^/    /' "$log"
      else
        echo "  it printed nothing"
      fi
    } >&2
  fi
  rm -f "$log"
  return "$rc"
}

# A new prefix, its set-up finished: `wineboot --init` returns while the
# prefix's own programs are still writing it, and a program started then can
# fail; `wineserver -w` waits until they and the server have ended.
wine_new_prefix() {  # who wine wineserver
  wine_step "$1" "$2" wineboot --init
  wine_step "$1" "$3" -w
}
