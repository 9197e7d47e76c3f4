#!/usr/bin/env python3
"""Generate text/code_pairs.inc, the compiled-in Shift_JIS X 0213 <-> Unicode pair list.

Input
-----
Python 3's built-in `shift_jisx0213` codec (CJKCodecs, Modules/cjkcodecs/_codecs_jp.c).
It implements the Shift_JIS encoding of JIS X 0213:2000, planes 1 and 2, without the ten
characters added in the 2004 edition (87 9F, 88 9E, 98 73, 98 9E, EA A5, EF F8-EF FC), and
decodes FC 5A to U+9B1D and 82 F5 to U+304B U+309A. The script checks those facts before it
uses the codec, so a different edition on another machine is refused instead of producing a
silently different table. Every single byte and every lead/trail pair is decoded strictly;
undecodable codes have no entry.

The program's table differs from the codec as follows (the changes are applied here):
  * single bytes 00-80 are themselves (5C is U+005C, 7E is U+007E, 80 is U+0080);
  * A0, FD, FE, FF are U+F8F0-U+F8F3;
  * eight codes take the code page 932 value: 81 5C U+2015, 81 5F U+FF3C, 81 60 U+FF5E,
    81 61 U+2225, 81 7C U+FF0D, 81 91 U+FFE0, 81 92 U+FFE1, 81 CA U+FFE2;
  * ten codes empty in JIS X 0213 take their code page 932 values (87 90 ... 87 9C);
  * 81 D4 is U+FF5F and 81 D5 U+FF60;
  * the two-byte code FE FF is U+FEFF, so a byte-order mark converts back to FE FF;
  * twenty codes decoded as a base character plus a combining character keep the base;
  * five codes decoded as two code points with no single-character reading, and twelve
    supplementary-plane codes, have no entry.

Output order
------------
The tables are filled by storing the pairs in list order, a later pair overwriting an
earlier one in both directions. Where several codes produce one code point, the reverse
table must hold the lowest code (a single byte before any double-byte code, then by lead
byte and trail byte). The list therefore starts with the pairs whose code is not the lowest
for its code point, then the seven reverse-only pairs (code page 932's and the standard's
choice both convert back; their forward entries are overwritten later), then every other
pair in code order. The script replays the list and checks the resulting tables.

Code values are the program's packing: first byte lowest (82 A0 is 0xA082).

Usage: tools/gen_code_pairs.py [OUTPUT]   (default: text/code_pairs.inc beside this tool)
"""

import os
import sys

CODEC = "shift_jisx0213"

LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))

CP932_REPLACEMENTS = {
    (0x81, 0x5C): 0x2015, (0x81, 0x5F): 0xFF3C, (0x81, 0x60): 0xFF5E,
    (0x81, 0x61): 0x2225, (0x81, 0x7C): 0xFF0D, (0x81, 0x91): 0xFFE0,
    (0x81, 0x92): 0xFFE1, (0x81, 0xCA): 0xFFE2,
}
CP932_ADDITIONS = {
    (0x87, 0x90): 0x2252, (0x87, 0x91): 0x2261, (0x87, 0x92): 0x222B,
    (0x87, 0x94): 0x2211, (0x87, 0x95): 0x221A, (0x87, 0x96): 0x22A5,
    (0x87, 0x97): 0x2220, (0x87, 0x9A): 0x2235, (0x87, 0x9B): 0x2229,
    (0x87, 0x9C): 0x222A,
}
OTHER_CHANGES = {
    (0x81, 0xD4): 0xFF5F, (0x81, 0xD5): 0xFF60,
    (0xFE, 0xFF): 0xFEFF,
}
BASE_ONLY = [
    (0x82, 0xF5), (0x82, 0xF6), (0x82, 0xF7), (0x82, 0xF8), (0x82, 0xF9),
    (0x83, 0x97), (0x83, 0x98), (0x83, 0x99), (0x83, 0x9A), (0x83, 0x9B),
    (0x83, 0x9C), (0x83, 0x9D), (0x83, 0x9E), (0x83, 0xF6),
    (0x86, 0x63), (0x86, 0x67), (0x86, 0x69), (0x86, 0x6B), (0x86, 0x6D),
    (0x86, 0x86),
]
NO_ENTRY = [
    (0x86, 0x68), (0x86, 0x6A), (0x86, 0x6C), (0x86, 0x6E), (0x86, 0x85),
    (0xF3, 0xBB), (0xF4, 0x62), (0xF4, 0xDD), (0xF7, 0x5D), (0xF9, 0x40),
    (0xF9, 0x41), (0xF9, 0x85), (0xF9, 0xA8), (0xFA, 0x9F), (0xFA, 0xCE),
    (0xFA, 0xE4), (0xFA, 0xF0),
]
# The standard's code point for each code of CP932_REPLACEMENTS, kept as a reverse-only
# entry (U+005C is left out: it belongs to the single byte 5C).
REVERSE_ONLY = {
    0x00A2: (0x81, 0x91), 0x00A3: (0x81, 0x92), 0x00AC: (0x81, 0xCA),
    0x2014: (0x81, 0x5C), 0x2016: (0x81, 0x61), 0x2212: (0x81, 0x7C),
    0x301C: (0x81, 0x60),
}
EDITION_2004 = [
    (0x87, 0x9F), (0x88, 0x9E), (0x98, 0x73), (0x98, 0x9E), (0xEA, 0xA5),
    (0xEF, 0xF8), (0xEF, 0xF9), (0xEF, 0xFA), (0xEF, 0xFB), (0xEF, 0xFC),
]

FORWARD_COUNT = 11413
REVERSE_COUNT = 11388
SHARED_COUNT = 32


def fail(message):
    sys.exit("gen_code_pairs: " + message)


def decode(code_bytes):
    try:
        return [ord(ch) for ch in bytes(code_bytes).decode(CODEC)]
    except UnicodeDecodeError:
        return None


def check_codec():
    if decode((0xFC, 0x5A)) != [0x9B1D]:
        fail("the codec does not decode FC 5A to U+9B1D")
    if decode((0x82, 0xF5)) != [0x304B, 0x309A]:
        fail("the codec does not decode 82 F5 to U+304B U+309A")
    for code in EDITION_2004:
        if decode(code) is not None:
            fail("the codec has the 2004 character %02X %02X" % code)


def forward_table():
    """The program's forward mapping: byte tuple -> code point."""
    table = {}
    for b in range(0x81):
        table[(b,)] = b
    for b, cp in zip((0xA0, 0xFD, 0xFE, 0xFF), range(0xF8F0, 0xF8F4)):
        table[(b,)] = cp
    for b in range(0xA1, 0xE0):
        cps = decode((b,))
        if cps is None or len(cps) != 1:
            fail("single byte %02X does not decode to one code point" % b)
        table[(b,)] = cps[0]

    base_only = set(BASE_ONLY)
    no_entry = set(NO_ENTRY)
    for lead in LEADS:
        for trail in TRAILS:
            code = (lead, trail)
            cps = decode(code)
            if cps is None or code in no_entry:
                continue
            if len(cps) == 1:
                table[code] = cps[0]
            elif code in base_only:
                table[code] = cps[0]
            else:
                fail("%02X %02X decodes to %d code points and is not listed" % (code + (len(cps),)))
    for code in base_only:
        if len(decode(code) or []) != 2:
            fail("%02X %02X is not a base plus combining character" % code)

    for code, cp in CP932_REPLACEMENTS.items():
        if code not in table:
            fail("%02X %02X has no standard value to replace" % code)
        table[code] = cp
    for code, cp in CP932_ADDITIONS.items():
        if code in table:
            fail("%02X %02X is not empty in the standard" % code)
        table[code] = cp
    table.update(OTHER_CHANGES)
    return table


def order_key(code):
    """Byte order, lead byte first: a single byte before any double-byte code."""
    return (len(code),) + code


def packed(code):
    value = 0
    for i, b in enumerate(code):
        value |= b << (8 * i)
    return value


def reverse_table(forward):
    reverse = {}
    for code in sorted(forward, key=order_key):
        reverse.setdefault(forward[code], code)
    for cp, code in REVERSE_ONLY.items():
        if cp in reverse:
            fail("U+%04X is produced by the forward table" % cp)
        reverse[cp] = code
    return reverse


def pair_list(forward, reverse):
    lowest = {}
    for code in sorted(forward, key=order_key):
        lowest.setdefault(forward[code], code)
    shadowed = [c for c in sorted(forward, key=order_key) if lowest[forward[c]] != c]
    main = [c for c in sorted(forward, key=order_key) if lowest[forward[c]] == c]
    pairs = [(c, forward[c]) for c in shadowed]
    pairs += [(code, cp) for cp, code in sorted(REVERSE_ONLY.items())]
    pairs += [(c, forward[c]) for c in main]
    return pairs, len(shadowed)


def replay(pairs):
    fwd, rev = {}, {}
    for code, cp in pairs:
        fwd[packed(code)] = cp
        rev[cp] = packed(code)
    return fwd, rev


def main():
    check_codec()
    forward = forward_table()
    reverse = reverse_table(forward)
    pairs, shared = pair_list(forward, reverse)

    if len(forward) != FORWARD_COUNT:
        fail("forward table has %d entries, expected %d" % (len(forward), FORWARD_COUNT))
    if len(reverse) != REVERSE_COUNT:
        fail("reverse table has %d entries, expected %d" % (len(reverse), REVERSE_COUNT))
    if shared != SHARED_COUNT:
        fail("%d code points have several codes, expected %d" % (shared, SHARED_COUNT))
    fwd, rev = replay(pairs)
    if fwd != {packed(c): cp for c, cp in forward.items()}:
        fail("replaying the list does not give the forward table")
    if rev != {cp: packed(c) for cp, c in reverse.items()}:
        fail("replaying the list does not give the reverse table")

    here = os.path.dirname(os.path.abspath(__file__))
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(os.path.join(here, "..", "text", "code_pairs.inc"))
    lines = [
        "// Generated by tools/gen_code_pairs.py from Python's shift_jisx0213 codec. Do not edit.",
        "// {code, code point}: code with its first byte lowest; stored in this order.",
    ]
    per_line = 6
    for i in range(0, len(pairs), per_line):
        chunk = pairs[i:i + per_line]
        lines.append(" ".join("{0x%04X, 0x%05X}," % (packed(c), cp) for c, cp in chunk))
    with open(out_path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    print("%s: %d pairs, %d forward and %d reverse entries" % (out_path, len(pairs), len(fwd), len(rev)))


if __name__ == "__main__":
    main()
