#!/usr/bin/env python3
"""Deterministic test data for bench/compare.sh.

  gen_tree.py tree  OUT MB ENCODINGS   files of Japanese text, ENCODINGS e.g. sjis,euc,utf8
  gen_tree.py big   OUT MB             one Shift_JIS file of MB megabytes
  gen_tree.py names OUT COUNT          COUNT empty files, half of them named with 検索
  gen_tree.py pairs OUT COUNT          a list file of COUNT pairs (first 検索 -> 置換) and
                                       the same pairs as hex bytes in the three encodings

The text uses hiragana, katakana and level-1 kanji only, with no character whose
Shift_JIS second byte is a regular-expression or escape character: every tool then reads
the same characters at the same places, so their outputs must agree byte for byte.
"""
import os
import random
import sys

SEED = 20261216
SEARCH = "検索"
REPLACE = "置換"
ENCODERS = {"sjis": "shift_jis", "euc": "euc_jp", "utf8": "utf-8"}
SUFFIX = {"sjis": "s", "euc": "e", "utf8": "u"}
UNSAFE_TRAIL = set(b"[\\]^`{|}")


def jis_row(row, cells=94):
    chars = []
    for cell in range(1, cells + 1):
        try:
            ch = bytes([0xA0 + row, 0xA0 + cell]).decode("euc_jp")
        except UnicodeDecodeError:
            continue
        sj = ch.encode("shift_jis")
        if len(sj) == 2 and sj[1] not in UNSAFE_TRAIL:
            chars.append(ch)
    return chars


HIRAGANA = jis_row(4, 83)
KATAKANA = jis_row(5, 86)
KANJI = [c for row in range(16, 48) for c in jis_row(row, 51 if row == 47 else 94)]
ASCII_WORDS = ["data", "file", "text", "2026", "tarnel", "OK", "-", "id=42", "path/to"]


def pair_words(rng, count):
    """count distinct two-kanji words, 検索 first; none of them is 検索's neighbour by accident."""
    words = [SEARCH]
    seen = set(words)
    while len(words) < count:
        w = rng.choice(KANJI) + rng.choice(KANJI)
        if w not in seen:
            seen.add(w)
            words.append(w)
    return words


def make_corpus(rng, size_chars, words):
    """About size_chars characters of lines; every so often a word of the pair list."""
    out = []
    n = 0
    while n < size_chars:
        line = []
        for _ in range(rng.randint(4, 14)):
            r = rng.random()
            if r < 0.35:
                tok = "".join(rng.choice(HIRAGANA) for _ in range(rng.randint(1, 5)))
            elif r < 0.5:
                tok = "".join(rng.choice(KATAKANA) for _ in range(rng.randint(2, 6)))
            elif r < 0.8:
                tok = "".join(rng.choice(KANJI) for _ in range(rng.randint(1, 3)))
            elif r < 0.9:
                tok = " " + rng.choice(ASCII_WORDS) + " "
            elif r < 0.93:
                tok = SEARCH
            else:
                tok = rng.choice(words)
            line.append(tok)
        line.append("。\n")
        s = "、".join(line)
        out.append(s)
        n += len(s)
    return "".join(out)


def corpus_lines(rng, words):
    text = make_corpus(rng, 600_000, words)
    lines = text.splitlines(keepends=True)
    return {enc: [l.encode(codec) for l in lines] for enc, codec in ENCODERS.items()}


def emit_file(path, lines, rng, size):
    # Each file starts with a Japanese line, so a legacy file never reads as UTF-8.
    parts, total = [], 0
    i = rng.randrange(len(lines))
    while total < size:
        parts.append(lines[i])
        total += len(lines[i])
        i = (i + 1) % len(lines)
    with open(path, "wb") as f:
        f.write(b"".join(parts))
    return total


def cmd_tree(out, mb, encodings):
    rng = random.Random(SEED)
    corpus = corpus_lines(rng, pair_words(random.Random(SEED + 1), 1000))
    encs = encodings.split(",")
    budget = int(float(mb) * 1024 * 1024)
    written, index = 0, 0
    while written < budget:
        folder = os.path.join(out, "d%03d" % (index // 100))
        if index % 100 == 0:
            os.makedirs(folder, exist_ok=True)
        enc = encs[index % len(encs)]
        size = min(rng.randint(8 * 1024, 200 * 1024), budget - written)
        name = "f%05d-%s.txt" % (index, SUFFIX[enc])
        written += emit_file(os.path.join(folder, name), corpus[enc], rng, size)
        index += 1


def cmd_big(out, mb):
    rng = random.Random(SEED + 2)
    lines = corpus_lines(rng, pair_words(random.Random(SEED + 1), 1000))["sjis"]
    block = b"".join(lines)
    budget = int(float(mb) * 1024 * 1024)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "big-s.txt"), "wb") as f:
        written = 0
        while written < budget:
            f.write(block)
            written += len(block)


def cmd_names(out, count):
    count = int(count)
    for i in range(count):
        folder = os.path.join(out, "d%03d" % (i // 100))
        if i % 100 == 0:
            os.makedirs(folder, exist_ok=True)
        name = ("%s_%05d.txt" % (SEARCH, i)) if i % 2 == 0 else ("plain_%05d.txt" % i)
        open(os.path.join(folder, name), "wb").close()


def cmd_pairs(out, count):
    words = pair_words(random.Random(SEED + 1), int(count))
    rng = random.Random(SEED + 3)
    reps = [REPLACE] + ["".join(rng.choice(KANJI + HIRAGANA) for _ in range(rng.randint(1, 4)))
                        for _ in words[1:]]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "pairs.txt"), "wb") as f:
        for s, r in zip(words, reps):
            f.write(b"(" + s.encode("shift_jis") + b") (" + r.encode("shift_jis") + b")\r\n")
    with open(os.path.join(out, "pairs.hex"), "w") as f:
        for s, r in zip(words, reps):
            fields = [t.encode(c).hex() for t in (s, r) for c in ENCODERS.values()]
            f.write(" ".join(fields) + "\n")


def main(argv):
    commands = {"tree": cmd_tree, "big": cmd_big, "names": cmd_names, "pairs": cmd_pairs}
    if len(argv) < 3 or argv[1] not in commands:
        sys.stderr.write(__doc__)
        return 2
    commands[argv[1]](*argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
