#!/usr/bin/env python3
"""The Win32 window under Wine on a virtual X server (Xvfb).

Starts bitmap-cache-demo.exe in a temporary folder of samples written by make-samples.exe, with
BCD_WINDOW_PROBE naming a file where the program reports its layout, fonts, tab order, the log
after each command, its error boxes and the timer periods left at the end. xdotool types into the
log, presses the buttons (Tab and space, and mouse clicks at the places the program reports),
resizes the window, answers the error box and closes the window with Alt+F4.

The test has a Wine prefix of its own (--wine-prefix, made on the first run): Wine's desktop process
lives as long as the prefix's wineserver and stays on the X display it first found, so a prefix that
other programs use, or a server left from an earlier run whose Xvfb is gone, would have no display
for the window. The test stops that prefix's wineserver before and after it runs.

Fonts: IPAGothic and IPAPGothic (fonts-ipafont-gothic) stand in for the two MS fonts, through
Wine's font replacements in the registry of the prefix (written here, idempotent).

Usage: window_test.py --program EXE --make-samples EXE --wine-run SCRIPT --wine-prefix DIR
                      [--screenshot OUT.png]
Every wait has a deadline; a failure prints what the test saw.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

# Waits, in seconds. A first start of Wine in a prefix can take long on a loaded machine.
START_TIMEOUT = 90
STEP_TIMEOUT = 30

WS_CAPTION, WS_THICKFRAME, WS_SYSMENU = 0xC00000, 0x40000, 0x80000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_VSCROLL, WS_HSCROLL, WS_TABSTOP = 0x20000, 0x10000, 0x200000, 0x100000, 0x10000
ES_MULTILINE, ES_AUTOHSCROLL, ES_READONLY, ES_WANTRETURN = 0x4, 0x80, 0x800, 0x1000
SHIFTJIS_CHARSET = 128


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Run:
    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="bcd-win32-window-")
        self.probe = os.path.join(self.tmp, "probe.jsonl")
        self.events = []
        self.read_bytes = 0
        self.xvfb = None
        self.program = None
        self.program_log = os.path.join(self.tmp, "program.log")
        self.env = dict(os.environ, LC_ALL="C.UTF-8", WINEPREFIX=args.wine_prefix)

    # --- processes -------------------------------------------------------------------------
    def start_xvfb(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + STEP_TIMEOUT
        os.set_blocking(read_fd, False)
        while not number.endswith(b"\n"):
            check(time.monotonic() < deadline and self.xvfb.poll() is None, "Xvfb did not start")
            try:
                number += os.read(read_fd, 16)
            except BlockingIOError:
                time.sleep(0.05)
        os.close(read_fd)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def wine(self, *command, cwd=None, timeout=START_TIMEOUT):
        done = subprocess.run([self.args.wine_run, *command], cwd=cwd or self.tmp, env=self.env, timeout=timeout,
                              capture_output=True, text=True)
        check(done.returncode == 0, f"{' '.join(command)} exited with {done.returncode}: {done.stderr.strip()}")

    def xdotool(self, *command):
        done = subprocess.run(["xdotool", *command], env=self.env, timeout=STEP_TIMEOUT, capture_output=True, text=True)
        return done.stdout.strip() if done.returncode == 0 else None

    def screenshot(self, path):
        """The screen as a PNG (ImageMagick's import) or, without it, an X window dump (xwd)."""
        if shutil.which("import"):
            command = ["import", "-window", "root", path]
        elif shutil.which("xwd"):
            path = os.path.splitext(path)[0] + ".xwd"
            command = ["xwd", "-root", "-silent", "-out", path]
        else:
            return None
        done = subprocess.run(command, env=self.env, timeout=STEP_TIMEOUT, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        return path if done.returncode == 0 else None

    def stop_wineserver(self):
        # The server of the test's own prefix only, with every Wine process in it.
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=STEP_TIMEOUT, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def stop(self):
        # Only the processes this test started, by their ids.
        for process in (self.program, self.xvfb):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait(timeout=STEP_TIMEOUT)
        self.stop_wineserver()

    # --- what the program reports ----------------------------------------------------------
    def poll_events(self):
        if os.path.exists(self.probe):
            with open(self.probe, "rb") as f:
                f.seek(self.read_bytes)
                data = f.read()
            end = data.rfind(b"\n") + 1  # a line still being written waits for the next poll
            for line in data[:end].decode("utf-8").splitlines():
                self.events.append(json.loads(line))
            self.read_bytes += end

    def wait_for(self, what, match, timeout=STEP_TIMEOUT, since=0):
        """The first event from index since on for which match is true."""
        deadline = time.monotonic() + timeout
        while True:
            self.poll_events()
            for event in self.events[since:]:
                if match(event):
                    return event
            check(self.program.poll() is None or what == "destroyed",
                  f"the program ended (exit {self.program.returncode}) while waiting for {what}")
            check(time.monotonic() < deadline, f"no {what} within {timeout} s")
            time.sleep(0.1)

    def command(self, button, press):
        since = len(self.events)
        press()
        return self.wait_for(f"the end of {button}",
                             lambda e: e["event"] == "command" and e["button"] == button, since=since)

    def click(self, layout, name):
        x, y, w, h = layout["controls"][name]["screen"]
        # By a corner of the button, so that there is always a move to wait for (--sync waits long
        # for a pointer that is already in place).
        for point in ((x + 2, y + 2), (x + w // 2, y + h // 2)):
            check(self.xdotool("mousemove", "--sync", *map(str, point)) is not None, "mousemove failed")
        self.xdotool("click", "1")

    def describe(self):
        lines = [f"test folder: {self.tmp}", "events the program reported:"]
        lines += ["  " + json.dumps(e, ensure_ascii=False)[:400] for e in self.events[-8:]] or ["  none"]
        windows = self.xdotool("search", "--name", ".")
        if windows:
            names = [f"{w}:{self.xdotool('getwindowname', w)!r}" for w in windows.split()]
            lines.append("X windows: " + ", ".join(names))
        if os.path.exists(self.probe) and os.path.getsize(self.probe) == 0:
            lines.append("the program opened its report file and wrote nothing to it")
        if os.path.exists(self.program_log):
            with open(self.program_log, errors="replace") as f:
                tail = f.read()[-2000:]
            if tail.strip():
                lines.append("program output:\n" + tail)
        return "\n".join(lines)


def time_line(line):
    prefix, suffix = "所要時間：", " ms"
    if not (line.startswith(prefix) and line.endswith(suffix)):
        return None
    number = line[len(prefix):-len(suffix)]
    return int(number) if number.lstrip("-").isdigit() else None


def report(log):
    """(memory line, [(key, kb, hits, life)]) of the last contents report in log."""
    heading = max(i for i, line in enumerate(log) if line == "■キャッシュ情報")
    entries = []
    for line in log[heading + 2:]:
        key, sep, rest = line.partition("：")
        fields = rest.replace(" KB :", "|").replace(" HIT :", "|").replace(" LIFE", "").split("|")
        if not sep or len(fields) != 3 or len(key) < 16:
            break
        entries.append((key.strip(), *(int(f) for f in fields)))
    return log[heading + 1], entries


def check_layout(layout, client_width, client_height):
    form, controls = layout["form"], layout["controls"]
    check(form["client"] == [0, 0, client_width, client_height], f"client area {form['client']}")
    check(form["caption"] == "Form1", f"caption {form['caption']!r}")
    check(form["codepage"] == 65001, f"code page {form['codepage']}: the manifest's UTF-8 is not in force")
    style = form["style"]
    for bit, name in ((WS_CAPTION, "caption"), (WS_THICKFRAME, "sizeable border"), (WS_SYSMENU, "system menu"),
                      (WS_MINIMIZEBOX, "minimise button"), (WS_MAXIMIZEBOX, "maximise button")):
        check(style & bit == bit, f"the window has no {name}")
    memo_height = client_height - 99
    expected = {
        "Memo1": ("Form1", [0, 0, client_width, memo_height], None),  # the log: checked on its own
        "GroupBox1": ("Form1", [0, memo_height, client_width, 99], "操作"),
        "Button1": ("GroupBox1", [24, 24, 129, 25], "通常読込"),
        "Button2": ("GroupBox1", [176, 24, 129, 25], "キャッシュ読み込み"),
        "Button3": ("GroupBox1", [24, 56, 129, 25], "キャッシュ内容表示"),
        "Button4": ("GroupBox1", [176, 56, 129, 25], "キャッシュクリア"),
    }
    for name, (parent, rect, text) in expected.items():
        control = controls[name]
        if text is None:
            text = control["text"]
        check((control["parent"], control["rect"], control["text"]) == (parent, rect, text),
              f"{name}: parent {control['parent']}, rect {control['rect']}, text {control['text']!r}; "
              f"expected {parent}, {rect}, {text!r}")


def check_controls(layout):
    controls = layout["controls"]
    memo = controls["Memo1"]
    check(memo["class"].lower() == "edit", f"Memo1 is a {memo['class']}")
    style = memo["style"]
    check(style & ES_MULTILINE and style & ES_WANTRETURN, "Memo1 is not a multi-line EDIT that takes Enter")
    check(not style & (WS_VSCROLL | WS_HSCROLL), "Memo1 has scroll bars")
    check(not style & ES_AUTOHSCROLL, "Memo1 does not wrap long lines")
    check(not style & ES_READONLY, "Memo1 is read-only")
    font = memo["font"]
    # The face is the name asked for (Wine's replacement keeps it); a fixed pitch with these
    # advances is IPAGothic's, where a fall-back font would draw every character alike.
    check((font["face"], font["em"], font["charset"], font["fixed"]) == ("ＭＳ ゴシック", 13, SHIFTJIS_CHARSET, True),
          f"Memo1's font: {font}")
    # The report's columns line up only if a double-width character is two ASCII cells.
    advances = font["advances"]
    cell = advances["0"]
    check(cell > 0 and advances["i"] == cell and advances["W"] == cell and advances["漢"] == 2 * cell
          and advances["："] == 2 * cell and advances["キャッシュメモリ"] == 16 * cell, f"Memo1's advances: {advances}")
    for name in ("GroupBox1", "Button1", "Button2", "Button3", "Button4"):
        font = controls[name]["font"]
        check((font["face"], font["em"], font["charset"], font["fixed"]) == ("ＭＳ Ｐゴシック", 12, SHIFTJIS_CHARSET, False),
              f"{name}'s font: {font}")
    for name in ("Memo1", "Button1", "Button2", "Button3", "Button4"):
        check(controls[name]["style"] & WS_TABSTOP, f"{name} is no tab stop")
    check(layout["tab"] == ["Memo1", "Button1", "Button2", "Button3", "Button4", "Memo1"],
          f"tab order {layout['tab']}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--make-samples", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--wine-prefix", required=True)
    parser.add_argument("--screenshot", help="a picture of the screen after the contents report")
    args = parser.parse_args()
    for name in ("program", "make_samples", "wine_run", "wine_prefix", "screenshot"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    missing = [tool for tool in ("Xvfb", "xdotool", "wineserver") if shutil.which(tool) is None]
    if missing:
        print(f"window test: {', '.join(missing)} missing (bash scripts/install-deps.sh windows)", file=sys.stderr)
        return 1

    run = Run(args)
    try:
        run.stop_wineserver()
        run.start_xvfb()
        for face, font in (("ＭＳ ゴシック", "IPAGothic"), ("ＭＳ Ｐゴシック", "IPAPGothic")):
            run.wine("reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", face, "/t", "REG_SZ", "/d", font, "/f")
        run.wine(args.make_samples, ".")
        for n in range(4):
            check(os.path.getsize(os.path.join(run.tmp, f"sample{n}.bmp")) > 0, f"make-samples wrote no sample{n}.bmp")

        run.env["BCD_WINDOW_PROBE"] = "Z:" + run.probe
        with open(run.program_log, "w") as log:
            run.program = subprocess.Popen([args.wine_run, args.program], cwd=run.tmp, env=run.env, stdout=log,
                                           stderr=subprocess.STDOUT)
        shown = run.wait_for("the window", lambda e: e["event"] == "layout" and e["when"] == "shown",
                             timeout=START_TIMEOUT)
        check(shown["form"]["window"][:2] == [354, 249], f"the window opened at {shown['form']['window'][:2]}")
        check_layout(shown, 509, 371)
        check(shown["controls"]["Memo1"]["text"] == "", f"the log starts with {shown['controls']['Memo1']['text']!r}")
        check_controls(shown)

        window = None
        deadline = time.monotonic() + STEP_TIMEOUT
        while not window:
            check(time.monotonic() < deadline, "no X window named Form1")
            window = (run.xdotool("search", "--name", "^Form1$") or "").split()
            time.sleep(0.1)
        window = window[0]
        run.xdotool("windowfocus", "--sync", window)

        # Memo1 has the focus first and takes typing; Esc leaves it as it is (an EDIT among dialog
        # keys would close the window), Tab goes on to Button1, space presses it.
        run.xdotool("type", "--delay", "30", "note")
        lines = run.command("Button1", lambda: run.xdotool("key", "--delay", "50", "Escape", "Tab", "space"))["log"]
        check(lines[:3] == ["note", "", "■通常読込"] and len(lines) == 4 and time_line(lines[3]) is not None,
              f"log after the normal read: {lines}")
        event = run.command("Button2", lambda: run.xdotool("key", "--delay", "50", "Tab", "space"))
        lines = event["log"]
        check(event["focus"] == "Button2", f"the focus is on {event['focus']}")
        check(lines[4:6] == ["", "■キャッシュ読込"] and len(lines) == 7 and time_line(lines[6]) is not None,
              f"log after the cache read: {lines}")

        lines = run.command("Button3", lambda: run.click(shown, "Button3"))["log"]
        check(lines[7:9] == ["", "■キャッシュ情報"], f"log after the report: {lines}")
        memory, first = report(lines)
        check(memory.startswith("キャッシュメモリ：") and memory.endswith("/32768 KB"), f"memory line {memory!r}")
        check(1 <= len(first) <= 4 and len(lines) == 10 + len(first), f"report {lines[7:]}")
        check({e[0] for e in first} <= {f"sample{n}.bmp" for n in range(4)}, f"report keys {first}")
        check(sum(e[2] for e in first) == 200 and first[0][3] == 4094 and all(e[3] < 4094 for e in first[1:]),
              f"report entries {first}")
        if args.screenshot:
            check(run.screenshot(args.screenshot) == args.screenshot, f"no screenshot at {args.screenshot}")

        lines = run.command("Button3", lambda: run.click(shown, "Button3"))["log"]
        _, second = report(lines)
        check([(k, kb, h, life + 1) for k, kb, h, life in second] == first, f"second report {second} after {first}")
        run.command("Button4", lambda: run.click(shown, "Button4"))
        lines = run.command("Button3", lambda: run.click(shown, "Button3"))["log"]
        check(lines[-5:] == ["", "■キャッシュをクリアしました。", "", "■キャッシュ情報", "キャッシュメモリ：0/32768 KB"],
              f"log after clearing: {lines[-5:]}")

        # Resizing: Memo1 takes the whole change, GroupBox1 keeps its height along the bottom.
        for width, height in ((700, 500), (400, 300)):
            since = len(run.events)
            run.xdotool("windowsize", window, str(width), str(height))
            resized = run.wait_for(f"the layout at {width} x {height}",
                                   lambda e: e["event"] == "layout" and e["form"]["client"][2:] == [width, height],
                                   since=since)
            check_layout(resized, width, height)

        # A sample that is not a bitmap: the error box names it, the command appends nothing and
        # the window goes on once the box is closed.
        with open(os.path.join(run.tmp, "sample3.bmp"), "wb") as f:
            f.write(b"BM" + bytes(18))
        before = lines
        since = len(run.events)
        run.click(run.events[-1] if run.events[-1]["event"] == "layout" else shown, "Button1")
        box = run.wait_for("the error box", lambda e: e["event"] == "box", since=since)
        check("sample3.bmp" in box["text"], f"the box says {box['text']!r}")
        boxes = None
        deadline = time.monotonic() + STEP_TIMEOUT
        while not boxes:
            check(time.monotonic() < deadline, "no X window named bitmap-cache-demo for the error box")
            boxes = (run.xdotool("search", "--name", "^bitmap-cache-demo$") or "").split()
            time.sleep(0.1)
        run.xdotool("windowfocus", "--sync", boxes[0])
        run.xdotool("key", "Return")
        event = run.wait_for("the end of the failed command",
                             lambda e: e["event"] == "command" and e["button"] == "Button1", since=since)
        check(event["log"] == before, "the failed command appended to the log")
        run.xdotool("windowfocus", "--sync", window)
        layout = [e for e in run.events if e["event"] == "layout"][-1]
        lines = run.command("Button3", lambda: run.click(layout, "Button3"))["log"]
        check(lines[-2:] == ["■キャッシュ情報", "キャッシュメモリ：0/32768 KB"], f"log after the box: {lines[-3:]}")

        # Alt+F4 closes the window, which ends the program; the timer period is given back.
        run.xdotool("key", "alt+F4")
        destroyed = run.wait_for("destroyed", lambda e: e["event"] == "destroyed")
        check(destroyed["periods"] == 0, f"{destroyed['periods']} timer periods left")
        check(run.program.wait(timeout=STEP_TIMEOUT) == 0, f"the program exited with {run.program.returncode}")
        print("window test: layout, fonts, tab order, the four commands, resizing, the error box and closing pass")
        shutil.rmtree(run.tmp, ignore_errors=True)
        return 0
    except (Failure, OSError, subprocess.TimeoutExpired, KeyError, ValueError) as error:
        shot = None
        if run.xvfb is not None and run.xvfb.poll() is None:
            shot = run.screenshot(os.path.join(run.tmp, "failure.png"))
        print(f"window test: {error}\n{run.describe()}", file=sys.stderr)
        if shot:
            print(f"the screen at the failure: {shot}", file=sys.stderr)
        return 1
    finally:
        run.stop()


if __name__ == "__main__":
    sys.exit(main())
