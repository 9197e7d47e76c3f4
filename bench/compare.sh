#!/usr/bin/env bash
# Side-by-side timings of tarnel-cli and the tools users would pick for the same job, on
# the same generated files. Every tool runs on a fresh copy of the tree, the tools take
# turns within each round, and the table shows medians. A tool whose output differs from
# tarnel-cli's where their jobs are the same is marked, so a fast wrong answer cannot win.
#
#   bench/compare.sh
#
# Environment (defaults in brackets):
#   BENCH_DIR      scratch folder, emptied first [/tmp/tarnel-bench]
#   BENCH_ROUNDS   rounds per case [5]
#   BENCH_TREE_MB  size of the mixed and the Shift_JIS trees [200]
#   BENCH_BIG_MB   size of the one large file [1024]
#   BENCH_NAMES    files of the renaming case [10000]
#   BENCH_PAIRS    pairs of the list case [1000]
#   BENCH_CASES    cases to run [one bracket list convert names big]
# tarnel-cli keeps its undo journal in BENCH_DIR/state; tarnel_noundo is the same run with
# --no-undo (no journal), for the journal's cost. tarnel runs contents on every hardware
# thread (at least two); tarnel_1 is the same run on one (TARNEL_CONTENT_WORKERS=1).
# The journal store is emptied before each tool, untimed, as the copy a tool worked on
# before is removed untimed: each run is a first run. tarnel_full runs with a store held
# at its limit (1 GB of kept originals), so every one of its runs also forgets the oldest
# run kept, freeing that many blocks while it runs.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${BENCH_DIR:-/tmp/tarnel-bench}
# Single rounds of the same tool on this kind of shared machine differ by a third: five
# keep one slow or fast round from deciding a median.
ROUNDS=${BENCH_ROUNDS:-5}
TREE_MB=${BENCH_TREE_MB:-200}
BIG_MB=${BENCH_BIG_MB:-1024}
NAMES=${BENCH_NAMES:-10000}
PAIRS=${BENCH_PAIRS:-1000}
CASES=${BENCH_CASES:-one bracket list convert names big}

# ---- peers, from Debian's packages ----
need() {  # command package
  command -v "$1" >/dev/null 2>&1 && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing $2 (for $1)" >&2
  $sudo apt-get install -y -q "$2" >/dev/null
}
need sed sed
need perl perl
need sd sd
need iconv libc-bin
need nkf nkf
need file-rename rename
need python3 python3
[ -x /usr/bin/time ] || need /usr/bin/time time

# ---- tarnel-cli, the project's optimised build (-O2) ----
# What the build needs (compiler, CMake, libraries) comes from the project's own list.
"$ROOT/scripts/install-deps.sh" --cli >&2
BUILD=$ROOT/build/bench
cmake -S "$ROOT" -B "$BUILD" -DTARNEL_GUI=OFF -DTARNEL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target tarnel-cli >/dev/null
TARNEL=$BUILD/cli/tarnel-cli
NOSYNC=$BUILD/nosync.so
cc -shared -fPIC -O2 -o "$NOSYNC" "$ROOT/bench/nosync.c"

# ---- data ----
rm -rf "$WORK"
mkdir -p "$WORK/src" "$WORK/run"
export XDG_STATE_HOME=$WORK/state
GEN="python3 $ROOT/bench/gen_tree.py"
RESULTS=$WORK/results.txt
: >"$RESULTS"

hexbytes() { printf "$(printf '%s' "$1" | sed 's/../\\x&/g')"; }

# The pair 検索 -> 置換 in each encoding, and the pair list, from the generator.
$GEN pairs "$WORK/src/pairs" "$PAIRS"
read -r S_SJ S_EUC S_U8 R_SJ R_EUC R_U8 <"$WORK/src/pairs/pairs.hex"
SED_ONE=$WORK/one.sed
{ echo "s/$(hexbytes "$S_SJ")/$(hexbytes "$R_SJ")/g"
  echo "s/$(hexbytes "$S_EUC")/$(hexbytes "$R_EUC")/g"
  echo "s/$(hexbytes "$S_U8")/$(hexbytes "$R_U8")/g"; } >"$SED_ONE"
# [0-9*]年 (digits, then 年) for sed, one expression per encoding.
SED_BRACKET=$WORK/bracket.sed
{ for y in 944e c7af e5b9b4; do echo "s/[0-9]+$(hexbytes "$y")/#$(hexbytes "$y")/g"; done; } >"$SED_BRACKET"
perl_bytes() { printf '%s' "$1" | sed 's/../\\x&/g'; }
PERL_ONE="s/$(perl_bytes "$S_SJ")/$(perl_bytes "$R_SJ")/g; s/$(perl_bytes "$S_EUC")/$(perl_bytes "$R_EUC")/g; s/$(perl_bytes "$S_U8")/$(perl_bytes "$R_U8")/g"
# All pairs as one alternation per encoding; the first pair that matches at the leftmost
# position wins, as in tarnel-cli. Each file gets its own encoding's forms (the generator
# marks it in the name): with all three forms at once, perl also matches the bytes of one
# encoding inside the characters of another, and its output is then plainly wrong.
PERL_LIST='BEGIN { open my $f, "<", $ENV{PAIRS_HEX} or die; my %alt;
  while (<$f>) { my @x = map { pack "H*", $_ } split; for my $i (0..2) {
    next if exists $h[$i]{$x[$i]}; $h[$i]{$x[$i]} = $x[$i+3]; push @{$alt{$i}}, quotemeta $x[$i]; } }
  for my $i (0..2) { my $a = join "|", @{$alt{$i}}; $re[$i] = qr/($a)/; } }
  my $i = $ARGV =~ /-e\.txt$/ ? 1 : $ARGV =~ /-u\.txt$/ ? 2 : 0;
  s/$re[$i]/$h[$i]{$1}/g;'
export PAIRS_HEX=$WORK/src/pairs/pairs.hex TARNEL NOSYNC SED_ONE SED_BRACKET PERL_ONE PERL_LIST WORK

# ---- measuring ----
# run LABEL DIR CMD...: times CMD once (wall clock, peak RSS) and appends it to the results.
run_timed() {
  local case=$1 tool=$2
  shift 2
  local t0 t1 rss
  t0=$(date +%s%N)
  # The peak is that of the largest process the command started.
  /usr/bin/time -f %M -o "$WORK/rss" bash -c "$(declare -f); \"\$@\"" _ "$@" \
    >/dev/null 2>"$WORK/err" || {
    echo "  $tool failed:" >&2; head -5 "$WORK/err" >&2; }
  t1=$(date +%s%N)
  rss=$(tail -1 "$WORK/rss")
  echo "$case $tool $(( (t1 - t0) / 1000000 )) $rss" >>"$RESULTS"
}

# Signature of a tree: names and bytes of its files (those matching a name pattern).
signature() {
  (cd "$1" && find . -type f -name "${2:-*}" -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum) | md5sum | cut -c1-12
}

# case_run CASE SOURCE PREFIX TOOL...: each round copies SOURCE afresh for every tool and
# runs tool_PREFIXTOOL DIR SOURCE on the copy. After the last round each output is
# compared with tarnel-cli's.
# The first run of a round can be slower on the virtual machines this runs on (the large
# file's case, either tarnel-cli run put first: 10-25% slower than second): each round
# begins one tool further on, so that no tool always pays it.
case_run() {
  local case=$1 src=$2 prefix=$3
  shift 3
  local tools=("$@") round i tool dir
  for round in $(seq 1 "$ROUNDS"); do
    for i in "${!tools[@]}"; do
      tool=${tools[(i + round - 1) % ${#tools[@]}]}
      dir=$WORK/run/$tool
      rm -rf "$dir" "$XDG_STATE_HOME"
      case $tool in cp|cpsync) ;; *) cp -a "$src" "$dir" ;; esac
      sync
      run_timed "$case" "$tool" "tool_$prefix$tool" "$dir" "$src"
    done
  done
  local ref
  for tool in "$@"; do
    dir=$WORK/run/$tool
    case $tool in
      # Copies, and runs of another job (the one pair beside the patterns), are not compared.
      cp|cpsync|pair|alpha) echo "$case $tool same -" >>"$RESULTS" ;;
      sd) local a b
          a=$(signature "$WORK/run/tarnel" '*-u.txt'); b=$(signature "$dir" '*-u.txt')
          echo "$case $tool same $([ "$a" = "$b" ] && echo "yes (UTF-8 files)" || echo NO)" >>"$RESULTS" ;;
      *)  ref=$(signature "$WORK/run/tarnel"); local s; s=$(signature "$dir")
          echo "$case $tool same $([ "$ref" = "$s" ] && echo yes || echo NO)" >>"$RESULTS" ;;
    esac
  done
  for tool in "$@"; do rm -rf "$WORK/run/$tool"; done
}

each_file() { find "$1" -type f -exec "${@:2}" {} +; }

tool_tarnel()        { "$TARNEL" -q --no-names -s 検索 -r 置換 "$1"; }
tool_tarnel_1()      { TARNEL_CONTENT_WORKERS=1 "$TARNEL" -q --no-names -s 検索 -r 置換 "$1"; }
tool_tarnel_noundo() { "$TARNEL" -q --no-undo --no-names -s 検索 -r 置換 "$1"; }
tool_tarnel_nosync() { LD_PRELOAD=$NOSYNC "$TARNEL" -q --no-names -s 検索 -r 置換 "$1"; }
tool_tarnel_full()   { XDG_STATE_HOME=$WORK/state-full "$TARNEL" -q --no-names -s 検索 -r 置換 "$1"; }
# Runs tarnel-cli on copies of a tree with the store of tarnel_full until that store holds
# its limit.
fill_full_store() {
  local i
  for i in $(seq 1 12); do
    [ "$(du -sm "$WORK/state-full" 2>/dev/null | cut -f1 || echo 0)" -ge 1024 ] && return 0
    rm -rf "$WORK/run/fill"
    cp -a "$1" "$WORK/run/fill"
    tool_tarnel_full "$WORK/run/fill" >/dev/null
  done
  rm -rf "$WORK/run/fill"
}
tool_sed()           { each_file "$1" env LC_ALL=C sed -i -f "$SED_ONE"; }
tool_perl()          { each_file "$1" perl -pi -e "$PERL_ONE"; }
tool_sd()            { each_file "$1" sd -s 検索 置換; }
tool_cp()            { cp -r "$2" "$1"; }
# The floor of a run that ends with a sync: the copy held to the same guarantee.
tool_cpsync()        { cp -r "$2" "$1" && sync; }

# Patterns with a bracket and a class, beside the one pair on the same tree.
tool_br_tarnel()     { "$TARNEL" -q --no-names -s '[0-9*]年' -r '#年' "$1"; }
tool_br_alpha()      { "$TARNEL" -q --no-names -s '[:alpha:]*の' -r 'の' "$1"; }
tool_br_pair()       { tool_tarnel "$1"; }
tool_br_sed()        { each_file "$1" env LC_ALL=C sed -E -i -f "$SED_BRACKET"; }

tool_list_tarnel()   { "$TARNEL" -q --no-names --list-file "$WORK/src/pairs/pairs.txt" "$1"; }
tool_list_perl()     { each_file "$1" perl -pi -e "$PERL_LIST"; }

tool_conv_tarnel()   { "$TARNEL" -q -s '[:sjis2utf:]' "$1"; }
tool_conv_iconv()    {
  find "$1" -type f -exec sh -c 'for f; do iconv -f SHIFT_JISX0213 -t UTF-8 "$f" >"$f.u" && mv "$f.u" "$f"; done' sh {} +
}
tool_conv_nkf()      { each_file "$1" nkf -w --overwrite; }

tool_names_tarnel()  { "$TARNEL" -q --no-contents -s 検索 -r 置換 "$1"; }
tool_names_rename()  { find "$1" -type f -name '*検索*' -exec file-rename 's/検索/置換/' {} +; }

conversion_built() {
  mkdir -p "$WORK/probe"
  printf '\x8c\x9f\x8d\xf5\n' >"$WORK/probe/a.txt"
  "$TARNEL" -q -s '[:sjis2utf:]' "$WORK/probe" >/dev/null 2>&1 &&
    [ "$(od -An -tx1 "$WORK/probe/a.txt" | tr -d ' \n')" = e6a49ce7b4a20a ]
}

# The machine may be shared: its load beside the timings.
echo "load - - before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) hardware threads" >>"$RESULTS"
for c in $CASES; do
  case $c in
    bracket)
      [ -d "$WORK/src/mixed" ] || $GEN tree "$WORK/src/mixed" "$TREE_MB" sjis,euc,utf8
      echo "case bracket: [0-9*]年 and [:alpha:]*の beside one pair, ${TREE_MB} MB mixed tree" >&2
      case_run bracket "$WORK/src/mixed" br_ tarnel alpha pair sed ;;
    one|list)
      [ -d "$WORK/src/mixed" ] || $GEN tree "$WORK/src/mixed" "$TREE_MB" sjis,euc,utf8
      if [ "$c" = one ]; then
        echo "case one: one pair, ${TREE_MB} MB mixed tree" >&2
        fill_full_store "$WORK/src/mixed"
        case_run one "$WORK/src/mixed" "" tarnel tarnel_1 tarnel_noundo tarnel_nosync tarnel_full sed perl sd cp cpsync
      else
        echo "case list: ${PAIRS} pairs, ${TREE_MB} MB mixed tree" >&2
        case_run list "$WORK/src/mixed" list_ tarnel perl
      fi ;;
    convert)
      if conversion_built; then
        echo "case convert: [:sjis2utf:], ${TREE_MB} MB Shift_JIS tree" >&2
        $GEN tree "$WORK/src/sjis" "$TREE_MB" sjis
        case_run convert "$WORK/src/sjis" conv_ tarnel iconv nkf
        rm -rf "$WORK/src/sjis"
      else
        echo "convert - - not built: this tarnel-cli does not convert yet" >>"$RESULTS"
      fi ;;
    names)
      echo "case names: renaming ${NAMES} files" >&2
      $GEN names "$WORK/src/names" "$NAMES"
      case_run names "$WORK/src/names" names_ tarnel rename ;;
    big)
      echo "case big: one ${BIG_MB} MB Shift_JIS file" >&2
      rm -rf "$WORK/src/mixed"
      $GEN big "$WORK/src/big" "$BIG_MB"
      case_run big "$WORK/src/big" "" tarnel tarnel_1 sed cp
      rm -rf "$WORK/src/big" ;;
  esac
done

echo "load - - after: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$RESULTS"

# ---- table ----
python3 - "$RESULTS" <<'EOF'
import statistics, sys
times, rss, same, notes = {}, {}, {}, []
order = []
for line in open(sys.argv[1], encoding="utf-8"):
    f = line.split(maxsplit=3)
    if f[2] == "-":
        notes.append(f"{f[0]}: {f[3].strip()}"); continue
    key = (f[0], f[1])
    if key not in order: order.append(key)
    if f[2] == "same":
        same[key] = f[3].strip()
    else:
        times.setdefault(key, []).append(int(f[2]) / 1000)
        rss.setdefault(key, []).append(int(f[3]) / 1024)
print(f"{'case':8} {'tool':15} {'median s':>9} {'x tarnel':>9} {'peak MB':>8}  same bytes")
med = {k: statistics.median(v) for k, v in times.items()}
for key in order:
    if key not in med: continue
    base = med.get((key[0], "tarnel"))
    ratio = f"{med[key] / base:9.2f}" if base else f"{'':9}"
    print(f"{key[0]:8} {key[1]:15} {med[key]:9.2f} {ratio} {max(rss[key]):8.1f}  {same.get(key, '')}")
for n in notes: print(n)
def m(c, t): return med.get((c, t))
print()
print("bars:")
def bar(text, ok):
    print(f"  {'met ' if ok else 'NOT met'} {text}" if ok is not None else f"  n/a  {text}")
one, sed, cp = m("one", "tarnel"), m("one", "sed"), m("one", "cp")
bar("one pair <= 0.5 x sed", one <= 0.5 * sed if one and sed else None)
# The plain copy is no bar (it leaves the data unsynced): the ratio is shown beside the others.
if one and cp: print(f"       one pair / cp -r: {one / cp:.2f}")
cps = m("one", "cpsync")
bar("one pair <= 2 x durable copy (cp -r, sync)", one <= 2 * cps if one and cps else None)
if one and cps: print(f"       one pair / durable copy: {one / cps:.2f}")
br, al, bp = m("bracket", "tarnel"), m("bracket", "alpha"), m("bracket", "pair")
bar("[0-9*]年 <= 1.5 x one pair", br <= 1.5 * bp if br and bp else None)
bar("[:alpha:]*の <= 1.5 x one pair", al <= 1.5 * bp if al and bp else None)
if bp:
    print(f"       [0-9*]年 / one pair: {br / bp:.2f}; [:alpha:]*の / one pair: {al / bp:.2f}")
print("  with every hardware thread (tarnel; tarnel_1 is one):")
bar("one pair <= 0.25 x sed", one <= 0.25 * sed if one and sed else None)
bar("one pair <= 1.5 x durable copy (cp -r, sync)", one <= 1.5 * cps if one and cps else None)
t1 = m("one", "tarnel_1")
if one and t1: print(f"       one pair, every thread / one thread: {one / t1:.2f}")
# Three places: a ratio just over its bar would otherwise print as the bar itself.
if one and sed: print(f"       one pair / sed: {one / sed:.3f}")
full = m("one", "tarnel_full")
if full and cps and sed:
    print(f"       with the store at its limit (each run also forgets one): / durable copy {full / cps:.2f}, / sed {full / sed:.2f}")
nu = m("one", "tarnel_noundo")
bar("one pair with the journal <= 1.1 x without (--no-undo)", one <= 1.1 * nu if one and nu else None)
lst = m("list", "tarnel")
bar("1,000 pairs <= 2 x one pair", lst <= 2 * one if lst and one else None)
if lst and one: print(f"       1,000 pairs / one pair: {lst / one:.2f}")
cv, ic = m("convert", "tarnel"), m("convert", "iconv")
bar("[:sjis2utf:] <= iconv", cv <= ic if cv and ic else None)
nm, rn = m("names", "tarnel"), m("names", "rename")
bar("renames <= rename", nm <= rn if nm and rn else None)
big = max(rss[("big", "tarnel")]) if ("big", "tarnel") in rss else None
bar("the large file, one pair: peak RSS < 128 MB", big < 128 if big else None)
if big: print(f"       peak RSS: {big:.1f} MB")
EOF
