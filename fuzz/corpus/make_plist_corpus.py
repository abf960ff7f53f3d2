#!/usr/bin/env python3
"""Rebuilds the plistlib-written files of the defaults store's fuzz corpus:

  fuzz/corpus/make_plist_corpus.py

Each case of tests/settings/plistlib_files.py (UIDs up to 2^64-1, NUL in keys and strings, -0.0
and NaN, 4-byte reals, 128-bit integers, dates, data, ISO-8859-1 and UTF-16 XML, deep nesting,
shared objects) becomes fuzz/corpus/defaults_store/plistlib_<case>, except those over 64 KiB,
which would only slow every run down.
"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tests', 'settings'))
import plistlib_files  # noqa: E402

corpus = os.path.join(here, 'defaults_store')
for name, data in plistlib_files.CASES.items():
    if len(data) > 64 * 1024:
        continue
    with open(os.path.join(corpus, 'plistlib_' + name), 'wb') as f:
        f.write(data)
