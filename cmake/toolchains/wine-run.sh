#!/bin/sh
# Runs a Windows program under Wine for CTest and the build (CMAKE_CROSSCOMPILING_EMULATOR): quiet,
# without a window for Wine's own dialogs, in the Wine prefix WINEPREFIX names or a private one.
: "${WINEPREFIX:=${HOME}/.cache/bitmap-cache-demo/wine}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts when Wine makes a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# The prefix's wineserver has to outlive each program. Debian's wineserver wrapper passes -p0: the
# server quits the moment the prefix's last program ends, and a program that starts in that moment
# connects to a server on its way out ("wine client error:0: recvmsg: Connection reset by peer",
# exit 1, before the program runs). CTest's short test programs, one after another or side by
# side, hit that moment often. So a server that stays BCD_WINE_PERSIST seconds after the last
# program is started first (the wrapper's -p0 comes first; the last -p counts), under a lock, so
# that programs started side by side neither start servers of their own nor make a fresh prefix
# at the same time. wineserver exits 2 when the prefix has a server already; that one is kept.
mkdir -p "$WINEPREFIX"
{
  flock 9
  # The server, and the services the first program of its session starts (services.exe, explorer,
  # winedevice), live on after the program and keep whatever it inherited: started with our
  # output, they would hold the pipe CTest reads a test's output from, and CTest waits for them.
  # So both start here, on /dev/null.
  wineserver -p"${BCD_WINE_PERSIST:-30}" </dev/null >/dev/null 2>&1 9>&-
  status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 2 ]; then
    echo "wine-run.sh: cannot start a wineserver for $WINEPREFIX (status $status)" >&2
    exit 1
  fi
  if [ "$status" -eq 0 ] || [ ! -f "$WINEPREFIX/.update-timestamp" ]; then
    if ! wine wineboot --init </dev/null >/dev/null 2>&1 9>&-; then
      echo "wine-run.sh: cannot make the Wine prefix $WINEPREFIX" >&2
      exit 1
    fi
  fi
} 9>"$WINEPREFIX/.wine-run.lock" || exit 1

# Wine 8's 32-bit loader itself can die of SIGSEGV (status 139) when a program ends while a thread it
# has just created is still in Wine's own start-up code: the thread, stopped there, faults in
# Wine's signal handler. Every GoogleTest program on Windows creates such a thread at its start (the
# watcher of its thread-local values), and a test of a millisecond ends before a loaded machine
# has run it. A fault of the Windows program is never that status: Wine turns it into an exception
# and ends the program with it ("wine: Unhandled page fault ...", status 5 for 0xc0000005). So that
# status alone, which none of our programs exits with, runs the program again, at most twice, and
# says so on stderr.
#
# The same start-up race can instead leave a program hung as it exits, its output all written. A
# test that hangs so runs out of time and runs again (the Windows test presets). A listing of a
# test program's cases, which CTest asks for before it runs them and which takes well under a
# second, gets a time limit here: its output is kept until it ends, so that a hung listing is
# run again without doubling the list.
#
# On a busy machine Wine can also fail to start the program at all: its loader hands the file to
# start.exe, which says "Application could not be started, or no application associated with the
# specified file. ShellExecuteEx failed: Internal error." on stdout and exits 1, the status of a
# failed test. So a test program's stdout is also copied aside as it streams, and that message,
# which none of our programs writes, with a failure status, runs the program again too.
listing=0
for argument in "$@"; do
  [ "$argument" = "--gtest_list_tests" ] && listing=1
done
run_once() {
  if [ "$listing" -eq 0 ]; then
    copy=$(mktemp) || return 1
    ended=$(mktemp) || { rm -f "$copy"; return 1; }
    # stdout through tee, to ours and to the copy; the program's status by way of a file, as a
    # pipe keeps only tee's.
    { wine "$@"; echo "$?" >"$ended"; } | tee "$copy"
    ran=$(cat "$ended")
    [ -n "$ran" ] || ran=1
    if [ "$ran" -ne 0 ] && grep -q "ShellExecuteEx failed" "$copy"; then
      ran=201
    fi
    rm -f "$copy" "$ended"
    return "$ran"
  fi
  list=$(mktemp) || return 1
  timeout -k 5 30 wine "$@" >"$list"
  listed=$?
  [ "$listed" -eq 0 ] && cat "$list"
  rm -f "$list"
  if [ "$listed" -eq 124 ] || [ "$listed" -eq 137 ]; then
    return 200
  fi
  return "$listed"
}

tries=0
while :; do
  run_once "$@"
  status=$?
  if { [ "$status" -ne 139 ] && [ "$status" -ne 200 ] && [ "$status" -ne 201 ]; } || [ "$tries" -ge 2 ]; then
    [ "$status" -eq 201 ] && status=1
    exit "$status"
  fi
  tries=$((tries + 1))
  if [ "$status" -eq 201 ]; then
    echo "wine-run.sh: Wine could not start $1 (ShellExecuteEx failed); running it again" >&2
  elif [ "$status" -eq 200 ]; then
    echo "wine-run.sh: the listing of $1's tests hung under Wine; running it again" >&2
  else
    echo "wine-run.sh: Wine died of SIGSEGV after starting $1 (status 139, not the program's own fault); running it again" >&2
  fi
done
