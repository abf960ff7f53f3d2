#!/usr/bin/env python3
"""Property-list files as Python's plistlib writes them, for the preferences store's tests and
its fuzz corpus, and the check that a file the store rewrote still holds what plistlib read.

  plistlib_files.py write FOLDER          one file a case in FOLDER, named after the case
  plistlib_files.py compare KEY VALUE ORIGINAL REWRITTEN [ORIGINAL REWRITTEN ...]
      for each pair: plistlib reads both; every key of ORIGINAL is in REWRITTEN with the same
      value (reals by their bits, types exact), and KEY is there as the integer VALUE, and
      nothing else. Prints one line per pair that differs; exits 1 if any does.
"""

import datetime
import math
import os
import plistlib
import struct
import sys

sys.setrecursionlimit(100000)

UID = plistlib.UID


def nested(depth, leaf):
    value = leaf
    for level in range(depth):
        value = [value] if level % 2 else {'k': value, 'n': level}
    return value


def binary(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_BINARY)


def xml(value, encoding='UTF-8'):
    text = plistlib.dumps(value, fmt=plistlib.FMT_XML).decode('utf-8')
    if encoding == 'UTF-8':
        return text.encode('utf-8')
    text = text.replace('encoding="UTF-8"', f'encoding="{encoding}"', 1)
    if encoding == 'UTF-16':
        return text.encode('utf-16')  # with a byte-order mark
    return text.encode(encoding, 'xmlcharrefreplace')


def with_float32(value):
    """The binary form of value, with the 8-byte real 1.5 rewritten as a 4-byte one: plistlib
    never writes that form but reads it."""
    data = bytearray(binary(value))
    eight = b'\x23' + struct.pack('>d', 1.5)
    at = data.index(eight)
    data[at:at + 9] = b'\x22' + struct.pack('>f', -2.5) + b'\0\0\0\0'
    return bytes(data)


def wide_integer(value):
    """A binary file of Count, Other and an integer object of 32 bytes under Wide: plistlib
    reads that form (and writes nothing wider than 16 bytes)."""
    objects = [bytes([0xD3, 1, 2, 3, 4, 5, 6]), b'\x55Count', b'\x55Other', b'\x54Wide',
               b'\x10\x03', b'\x54kept', b'\x15' + value.to_bytes(32, 'big', signed=True)]
    data, offsets = b'bplist00', []
    for obj in objects:
        offsets.append(len(data))
        data += obj
    table = len(data)
    data += bytes(offsets)
    return data + struct.pack('>6xBBQQQ', 1, 1, len(objects), 0, table)


BESIDE = {'Other': 'kept', 'Count': 3}

CASES = {
    'binary_uid_2_32': binary({'Link': UID(2**32), **BESIDE}),
    'binary_uid_max': binary({'Link': UID(2**64 - 1), 'Small': UID(7), 'Wide': UID(70000),
                              **BESIDE}),
    'binary_nul_in_strings': binary({'Ascii': 'a\0b', 'Wide': 'Ö\0x', 'Only': '\0', **BESIDE}),
    'binary_nul_in_keys': binary({'Other\0Key': 1, 'Öther\0Key': 2, **BESIDE}),
    'binary_nul_deep': binary({'List': [1, {'Ö' + 'x' * 20 + '\0': 'v\0'}], **BESIDE}),
    'xml_latin1_key_negative_zero': xml({'Café': -0.0, 'Name': 'abécd', 'Lead': 'été',
                                         'Emoji': 'Grüße 😀', 'List': ['ñ', 1.5],
                                         **BESIDE}, 'ISO-8859-1'),
    'xml_utf16': xml({'Grüße': 'wörld 😀', 'Real': -0.0, 'When': datetime.datetime(2020, 1, 2),
                      **BESIDE}, 'UTF-16'),
    'binary_reals': binary({'NegZero': -0.0, 'NaN': math.nan, 'NegNaN': -math.nan,
                            'Inf': math.inf, 'NegInf': -math.inf, 'Tiny': 5e-324,
                            'Huge': 1.7976931348623157e308, 'Third': 1 / 3, **BESIDE}),
    'xml_reals': xml({'NegZero': -0.0, 'NaN': math.nan, 'Inf': math.inf, 'NegInf': -math.inf,
                      'Tiny': 5e-324, 'Third': 1 / 3, **BESIDE}),
    'binary_float32': with_float32({'Short': 1.5, **BESIDE}),
    'binary_integers': binary({'Min': -2**63, 'Max': 2**63 - 1, 'Past': 2**63,
                               'Top': 2**64 - 1, 'Byte': 255, 'Short': 65535, 'Word': 2**32,
                               'Minus': -1, **BESIDE}),
    'xml_integers': xml({'Min': -2**63, 'Top': 2**64 - 1, 'Minus': -1, **BESIDE}),
    'binary_wide_integer': wide_integer(-2**200 + 12345),
    'binary_dates': binary({'Fraction': datetime.datetime(2020, 1, 2, 3, 4, 5, 250000),
                            'First': datetime.datetime(1, 1, 1),
                            'Last': datetime.datetime(9999, 12, 31, 23, 59, 59), **BESIDE}),
    'xml_dates': xml({'When': datetime.datetime(1969, 7, 20, 20, 17, 40),
                      'Leap': datetime.datetime(2000, 2, 29), **BESIDE}),
    'binary_data': binary({'Empty': b'', 'Bytes': bytes(range(256)) * 3, **BESIDE}),
    'xml_data': xml({'Empty': b'', 'Bytes': bytes(range(256)) * 3, **BESIDE}),
    'binary_deep': binary({'Deep': nested(200, 'bottom'), **BESIDE}),
    'xml_deep': xml({'Deep': nested(400, 'bottom'), **BESIDE}),
    'binary_wide': binary({'Array': list(range(70000)), 'Keys': {str(i): i for i in range(300)},
                           **BESIDE}),
    'binary_shared': binary({'Same': ['x' * 20] * 1000, 'Repeated': [3.5] * 300, **BESIDE}),
    'binary_text': binary({'': 'empty key', 'Grüße': 'wörld 😀', 'Long': 'ü' * 40000,
                           'Controls': 'a\r\nb\tc\x01\x1f\x7f', **BESIDE}),
    'xml_text': xml({'': 'empty key', 'Grüße': 'wörld 😀', 'Escapes': '<&>"\'',
                     'Lines': 'a\nb\tc', **BESIDE}),
    'binary_ours_already': binary({'KelvaryTestKey': 'a string before', **BESIDE}),
}


def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return struct.pack('>d', a) == struct.pack('>d', b)
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def compare(key, value, pairs):
    failed = False
    for original, rewritten in pairs:
        with open(original, 'rb') as f:
            before = plistlib.load(f)
        try:
            with open(rewritten, 'rb') as f:
                after = plistlib.load(f)
        except Exception as error:  # noqa: BLE001 - any refusal is the finding
            print(f'{rewritten}: plistlib cannot read it: {error!r}')
            failed = True
            continue
        expected = dict(before)
        expected[key] = value
        for k in expected:
            if k not in after:
                print(f'{rewritten}: {k!r} is missing')
                failed = True
            elif not same(expected[k], after[k]):
                print(f'{rewritten}: {k!r} was {expected[k]!r:.200}, is {after[k]!r:.200}')
                failed = True
        for k in after:
            if k not in expected:
                print(f'{rewritten}: {k!r} was added')
                failed = True
    return 1 if failed else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == 'write':
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, data in CASES.items():
            with open(os.path.join(sys.argv[2], name), 'wb') as f:
                f.write(data)
        return 0
    if len(sys.argv) >= 6 and sys.argv[1] == 'compare' and len(sys.argv) % 2 == 0:
        files = sys.argv[4:]
        return compare(sys.argv[2], int(sys.argv[3]), list(zip(files[::2], files[1::2])))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main())
