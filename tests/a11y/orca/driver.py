#!/usr/bin/python3
"""The scenario, run under Xvfb and a private session bus: Orca with a debug
log, the program with the product server down (offline screen), Shift+H and
B in it, then the server up and Return on Try again, then the product page
with Where Am I (KP_Enter) and H. Each step's start time goes to steps.txt,
so that extract.py can split Orca's log by step.
Usage: driver.py PROGRAM DEMO_SERVER OUT (run.sh starts it)."""
import datetime
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "e2e"))
from test_e2e import wait_for  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
PROGRAM, SERVER, OUT = (pathlib.Path(arg) for arg in sys.argv[1:4])
WORK = OUT / "folders"
steps = open(OUT / "steps.txt", "w")


def mark(name):
    stamp = datetime.datetime.now().strftime("%H:%M:%S.%f")
    steps.write("%s %s\n" % (stamp, name))
    steps.flush()
    print("%s STEP %s" % (stamp, name), flush=True)


def folders(name):
    env = dict(os.environ, TZ="UTC")
    root = WORK / name
    for variable, folder in {"HOME": "home", "XDG_CONFIG_HOME": "config",
                             "XDG_DATA_HOME": "data", "XDG_CACHE_HOME": "cache",
                             "XDG_STATE_HOME": "state", "XDG_RUNTIME_DIR": "runtime"}.items():
        path = root / folder
        path.mkdir(parents=True, exist_ok=True)
        env[variable] = str(path)
    (root / "runtime").chmod(0o700)
    return env, root


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "120", *keys], check=True)


def windows():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Ostrel Directory$"],
                         capture_output=True, text=True).stdout
    return out.split()


def start_server(env):
    record = OUT / "requests.jsonl"
    server = subprocess.Popen([sys.executable, str(SERVER), "47801", "--record", str(record)],
                              stdout=subprocess.PIPE, stderr=open(OUT / "server.stderr", "w"),
                              text=True, env=env)
    line = server.stdout.readline()
    print("server:", line.strip(), flush=True)
    return server, record


def stop(process, name):
    if process and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            print("%s did not stop on SIGTERM; killed" % name, flush=True)
            process.kill()
            process.wait()
    print("%s ended with %s" % (name, process and process.returncode), flush=True)


def main():
    prog_env, prog_root = folders("program")
    orca_env, orca_root = folders("orca")
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    time.sleep(1)
    mark("orca-start")
    # Orca's speech: speech-dispatcher's dummy module into ALSA's null device.
    (orca_root / "config/speech-dispatcher").mkdir(parents=True)
    shutil.copy(HERE / "speechd.conf", orca_root / "config/speech-dispatcher/speechd.conf")
    shutil.copy(HERE / "asoundrc", orca_root / "home/.asoundrc")
    orca = subprocess.Popen([sys.executable, str(HERE / "orca_flushed.py"),
                             "--debug-file=%s" % (OUT / "orca.log"),
                             "-u", str(orca_root / "prefs")], env=orca_env,
                            stdout=open(OUT / "orca.stdout", "w"), stderr=subprocess.STDOUT)
    time.sleep(6)
    program = server = None
    try:
        mark("1-offline: program launched, product server down")
        program = subprocess.Popen([str(PROGRAM)], env=prog_env, cwd=prog_root,
                                   stdout=open(OUT / "program.stdout", "w"),
                                   stderr=open(OUT / "program.stderr", "w"))
        if not wait_for(windows, 30):
            print("FAIL: no program window", flush=True)
            return 1
        window = windows()[0]
        subprocess.run(["xdotool", "windowactivate", "--sync", window])
        time.sleep(10)
        subprocess.run(["import", "-window", "root", str(OUT / "1-offline.png")])
        mark("1b-offline: Shift+H (previous heading)")
        key("shift+h")
        time.sleep(3)
        mark("1c-offline: B (next button)")
        key("b")
        time.sleep(3)
        server, record = start_server(prog_env)
        time.sleep(1)
        mark("2-try-again: Return (product server up)")
        key("Return")
        loaded = wait_for(lambda: "/dashboard/carriers" in record.read_text(), 30)
        print("product requested:", loaded, flush=True)
        mark("3-product: product page requested from the server")
        time.sleep(10)
        subprocess.run(["import", "-window", "root", str(OUT / "3-product.png")])
        mark("3b-product: KP_Enter (Where Am I)")
        key("KP_Enter")
        time.sleep(4)
        mark("3c-product: H (next heading)")
        key("h")
        time.sleep(4)
        mark("end")
    finally:
        stop(orca, "orca")
        stop(program, "program")
        stop(server, "server")
        manager.terminate()
        manager.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
