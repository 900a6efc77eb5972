#!/usr/bin/env python3
"""Start-time benchmark of the windowed program: the time from starting `corvena` (no -b) to
its first window being up, under Xvfb when it is installed, else on Qt's offscreen platform.

The program quits by itself once the start-up window is shown (CORVENA_QUIT_AFTER_START), so
each run measures the launch: the batch program, the windowed program it starts, Qt, the
user defaults and the first window. The first start in a new home also copies the examples
and the library; it is reported apart from the later starts.

    bench/startup.py [--corvena build/src/app/corvena] [--reps 10]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corvena", default=os.path.join(HERE, "..", "build", "src", "app", "corvena"))
    parser.add_argument("--reps", type=int, default=10)
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix="corvena-start")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config",
               XDG_DATA_HOME=home + "/.local/share", XDG_DOCUMENTS_DIR=home + "/Documents",
               CORVENA_QUIT_AFTER_START="1")
    xvfb = None
    try:
        if shutil.which("Xvfb"):
            display = ":%d" % (90 + os.getpid() % 100)
            xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
            env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
            platform = "Xvfb"
        else:
            env.update(QT_QPA_PLATFORM="offscreen")
            env.pop("DISPLAY", None)
            platform = "offscreen"

        def one():
            t = time.perf_counter()
            r = subprocess.run([args.corvena], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=60)
            if r.returncode != 0:
                raise SystemExit("corvena exited with %d" % r.returncode)
            return time.perf_counter() - t

        first = one()
        later = [one() for _ in range(args.reps)]
        print("platform: %s" % platform)
        print("first start (copies examples and library): %.3f s" % first)
        print("later starts: median %.3f s, min %.3f s, max %.3f s over %d"
              % (statistics.median(later), min(later), max(later), len(later)))
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
