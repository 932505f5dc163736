#!/usr/bin/python3
"""Orca as /usr/bin/orca starts it, with each debug line written out at once
(Orca buffers its debug file, and a killed Orca would lose the end), and
without reading each loaded page from the top by itself: Orca 48 can keep
reading a page whose objects are gone (its program ended, or the engine
kept it aside in its page cache), asking the dead objects over and over,
and then hears nothing more. The test's keys read what it checks."""
import runpy
import sys

from orca import debug, settings

settings.sayAllOnLoad = False

_print_text = debug._print_text


def _flushed(*args, **kwargs):
    _print_text(*args, **kwargs)
    if debug.debugFile:
        debug.debugFile.flush()


debug._print_text = _flushed
sys.argv[0] = "/usr/bin/orca"
runpy.run_path("/usr/bin/orca", run_name="__main__")
