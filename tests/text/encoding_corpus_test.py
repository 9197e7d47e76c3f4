#!/usr/bin/env python3
"""The encoding guess on real Japanese text from Debian packages, against Python's codecs
and nkf --guess.

The corpus: the Japanese manual pages (manpages-ja and others, UTF-8) and the SKK
dictionary (skkdic, EUC-JP) cut into pieces. Every text is written in each encoding that
can hold it (Python's utf-8, shift_jisx0213 and euc_jisx0213 codecs); the encoding it was
written in is the truth. Prints the agreement with the truth and with nkf; fails when the
guess agrees with the truth on fewer than 99% of the files. Exits 77 (skipped) when the
corpus or nkf is missing.
"""
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
SKIP = 77
CODECS = {"UTF-8": "utf-8", "Shift_JIS": "shift_jisx0213", "EUC-JP": "euc_jisx0213"}
NKF_NAMES = {"UTF-8": "UTF-8", "Shift_JIS": "Shift_JIS", "CP932": "Shift_JIS", "EUC-JP": "EUC-JP",
             "CP51932": "EUC-JP", "eucJP-ms": "EUC-JP", "EUC-JISX0213": "EUC-JP",
             "Shift_JISX0213": "Shift_JIS", "ASCII": "ASCII", "BINARY": "BINARY"}


def texts():
    for path in sorted(glob.glob("/usr/share/man/ja/**/*.gz", recursive=True)):
        try:
            yield path, gzip.open(path).read().decode("utf-8")
        except (OSError, UnicodeDecodeError):
            continue
    skk = "/usr/share/skk/SKK-JISYO.L"
    if os.path.exists(skk):
        lines = open(skk, "rb").read().decode("euc_jisx0213", errors="replace").splitlines(True)
        # Pieces of 400 lines: a dictionary file of ordinary size.
        for i in range(0, len(lines), 400):
            piece = "".join(lines[i:i + 400])
            if "\ufffd" not in piece:
                yield f"{skk}:{i}", piece


def main():
    if shutil.which("nkf") is None:
        print("skipped: nkf is not installed (scripts/install-deps.sh installs it)")
        return SKIP
    samples = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in texts():
            for label, codec in CODECS.items():
                try:
                    data = text.encode(codec)
                except UnicodeEncodeError:
                    continue
                truth = "ASCII" if max(data, default=0) < 0x80 else label
                path = os.path.join(tmp, f"{len(samples)}")
                with open(path, "wb") as f:
                    f.write(data)
                samples.append((name, label, truth, path))
        if len(samples) < 100:
            print("skipped: no Japanese corpus (manpages-ja and skkdic install one)")
            return SKIP
        ours = []
        for i in range(0, len(samples), 200):
            out = subprocess.run([TOOL] + [s[3] for s in samples[i:i + 200]], check=True,
                                 capture_output=True, text=True).stdout.split("\n")
            ours += out[:len(samples[i:i + 200])]
        nkf = [NKF_NAMES.get(subprocess.run(["nkf", "--guess", s[3]], capture_output=True, text=True)
                             .stdout.split(" ")[0].strip(), "?") for s in samples]
    agree_truth = sum(o == s[2] for o, s in zip(ours, samples))
    agree_nkf = sum(o == n for o, n in zip(ours, nkf))
    nkf_truth = sum(n == s[2] for n, s in zip(nkf, samples))
    total = len(samples)
    for label in list(CODECS) + ["ASCII"]:
        picked = [(o, n, s) for o, n, s in zip(ours, nkf, samples) if s[2] == label]
        if picked:
            print(f"{label}: {len(picked)} files, guess right {sum(o == s[2] for o, _, s in picked)},"
                  f" nkf right {sum(n == s[2] for _, n, s in picked)},"
                  f" guess = nkf {sum(o == n for o, n, _ in picked)}")
    print(f"all: {total} files; guess agrees with the codec {agree_truth / total:.4%},"
          f" with nkf {agree_nkf / total:.4%}; nkf with the codec {nkf_truth / total:.4%}")
    for o, n, s in zip(ours, nkf, samples):
        if o != s[2]:
            print(f"  differs: {s[0]} written as {s[1]}: guess {o}, nkf {n}")
    return 0 if agree_truth >= 0.99 * total else 1


if __name__ == "__main__":
    sys.exit(main())
