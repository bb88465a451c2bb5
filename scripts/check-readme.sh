#!/usr/bin/env bash
# Runs the commands that README.md shows, in the order a reader meets them, in a fresh copy of
# this checkout (its tracked and new files, no build folders), so that each is known to work as
# written from a fresh clone. Part of scripts/test.sh. Usage: bash scripts/check-readme.sh
#
# The commands run as a reader without a display runs them, so no window opens: the run command
# ends in the program's one-line message and the Xvfb commands use Xvfb's virtual screen. Where
# a command is not run exactly as written, for a reason:
#   bash scripts/test.sh              not run: it is what runs this check
#   cmake --preset win64 && ...       not run: scripts/test.sh runs it for both Windows targets
#   bash scripts/build-windows.sh     not run: scripts/test.sh runs it after the Windows tests
#   xvfb-run -a bash scripts/run.sh   stopped after 10 seconds, with the window still open (as is
#                                     the command that the run command's message gives)
#   build/release/bench/...           with --benchmark_min_time=0.001: every benchmark once, briefly
#   DIR                               a temporary folder
# The install also runs right after the run command, as a reader who installs what they have
# just run would do.
set -euo pipefail
cd "$(dirname "$0")/.."

# The README's commands: the lines of its code blocks, and the code spans of its text that are
# commands (they begin with bash, cmake, ctest, xvfb-run or build/), paragraph by paragraph so
# that a span broken across two lines is found too. A block that shows a session (lines that
# begin with "$ ") holds its commands on those lines and their output on the others; a line that
# ends in a backslash goes on on the next. A block that names its language (```cmake, ```cpp,
# ```sh) is an example for another project, not a command for this checkout.
mapfile -t commands < <(awk '
  function spans(text,   code) {
    while (match(text, /`[^`]+`/)) {
      code = substr(text, RSTART + 1, RLENGTH - 2)
      if (code ~ /^(bash|cmake|ctest|xvfb-run) / || code ~ /^build\//) print code
      text = substr(text, RSTART + RLENGTH)
    }
  }
  function flush(   i, session, line, command) {
    session = 0
    for (i = 1; i <= lines; i++) if (text[i] ~ /^\$ /) session = 1
    command = ""
    for (i = 1; i <= lines; i++) {
      line = text[i]
      if (command == "") {
        if (session) { if (line !~ /^\$ /) continue; line = substr(line, 3) }
        if (line == "") continue
      }
      if (line ~ /\\$/) { command = command substr(line, 1, length(line) - 1); continue }
      print command line
      command = ""
    }
    lines = 0
  }
  /^```/ {
    if (block) { if (commands) flush(); else lines = 0 }
    else { spans(paragraph); paragraph = ""; commands = ($0 == "```") }
    block = !block; next
  }
  block { text[++lines] = $0; next }
  /^$/ { spans(paragraph); paragraph = ""; next }
  { paragraph = paragraph " " $0 }
  END { spans(paragraph) }' README.md)
[ ${#commands[@]} -gt 0 ] || { echo "check-readme: README.md shows no commands" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bcd-readme-XXXXXX")
trap 'rm -rf "$work"' EXIT
clone=$work/clone
mkdir "$clone"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar -cf - --null -T - | tar -xf - -C "$clone"
else
  tar -cf - --exclude=./build --exclude=./run . | tar -xf - -C "$clone"
fi
cd "$clone"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

install_command=
for c in "${commands[@]}"; do
  case "$c" in "cmake --install "*) install_command=$c ;; esac
done

failed=0
step=0
# check DESCRIPTION EXPECTED-STATUS COMMAND: runs COMMAND in the clone with its output in a log,
# and reports a status other than the expected one with the end of the log.
check() {
  local what=$1 expected=$2 command=$3 status=0 started=$SECONDS
  step=$((step + 1))
  local log=$work/step-$step.log
  bash -c "$command" </dev/null >"$log" 2>&1 || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "check-readme: FAILED $what: exit status $status, expected $expected; the end of its output:" >&2
    tail -n 20 "$log" >&2
    failed=1
    return 1
  fi
  echo "check-readme: ok   $what ($((SECONDS - started)) s)"
  last_log=$log
}
# The command with the placeholder DIR (a whole word) replaced by a fresh folder.
with_folder() { printf '%s' "$1" | sed "s|\\bDIR\\b|$work/prefix-$step|g"; }

for c in "${commands[@]}"; do
  case "$c" in
    "bash scripts/test.sh")
      echo "check-readme: skip $c (it runs this check)"
      ;;
    "cmake --preset win64 && "*)
      # The same commands as scripts/test.sh's Windows step, which runs them for both targets
      # right after this check; run here too, they would only double the time under Wine.
      echo "check-readme: skip $c (scripts/test.sh runs it for win32 and win64)"
      ;;
    "bash scripts/bench-parity.sh")
      # Needs the default, win32 and win64 builds, which scripts/test.sh has made by then.
      echo "check-readme: skip $c (scripts/test.sh runs it after the Windows tests)"
      ;;
    "bash scripts/build-windows.sh")
      # Both Windows targets again, optimised, and their zips: scripts/test.sh runs it after the
      # Windows tests, in the checkout itself.
      echo "check-readme: skip $c (scripts/test.sh runs it after the Windows tests)"
      ;;
    "bash scripts/run.sh")
      # No display: the build, the samples and the program's one line, exit status 1.
      if check "$c" 1 "$c"; then
        grep -q '^bitmap-cache-demo: no display' "$last_log" && [ -f run/sample3.bmp ] ||
          { echo "check-readme: FAILED $c: no samples in ./run or no one-line message" >&2; failed=1; }
        # The command that the message gives works where the reader typed the run command: it
        # starts the window on Xvfb, which is still open after 10 seconds.
        hint=$(sed -n 's/^bitmap-cache-demo: no display.*virtual X server: //p' "$last_log")
        if [ -z "$hint" ]; then
          echo "check-readme: FAILED $c: its message gives no command" >&2
          failed=1
        else
          check "the message's command, $hint" 124 "timeout 10 bash -c $(printf %q "$hint")" || true
        fi
      fi
      if [ -n "$install_command" ]; then
        check "$install_command (right after the run command)" 0 "$(with_folder "$install_command")" || true
      fi
      ;;
    "xvfb-run "*)
      # Still running after 10 seconds (timeout's status 124), after writing the samples.
      if check "$c" 124 "timeout 10 $c"; then
        grep -q 'run/sample3.bmp' "$last_log" ||
          { echo "check-readme: FAILED $c: it did not get as far as the samples" >&2; failed=1; }
      fi
      ;;
    build/release/bench/*)
      check "$c" 0 "$c --benchmark_min_time=0.001" || true
      ;;
    *)
      check "$c" 0 "$(with_folder "$c")" || true
      ;;
  esac
done
if [ "$failed" -ne 0 ]; then
  echo "check-readme: some of the README's commands do not work as written" >&2
  exit 1
fi
echo "check-readme: all ${#commands[@]} commands of README.md work in order from a fresh copy"
