#!/usr/bin/env bash
# Mutation run: puts each small defect of tools/mutants.txt into a scratch
# copy of the tree, rebuilds it incrementally, and runs the fast tests (all
# but the wall-clock ones) and the scenario explorer's CI range against it.
# A mutant is killed when a test or an invariant fails (a time-out counts);
# it survives when everything passes. Prints a table (mutant, killed by,
# seconds) and closes with "N mutants, K survived". Takes long: not part of
# test.sh.
#
#   tools/mutate.sh [--only REGEX] [--jobs N] [--check] [--list]
#
#   --only REGEX  run the mutants whose names match (grep -E)
#   --jobs N      build and test jobs (default 2)
#   --check       only check that every mutant's snippets are found, each once
#   --list        print the mutants' names
#
# The scratch copy and its build live in build-mutate/ (ORV_MUTATE_DIR to
# move it); the copy follows the working tree, so uncommitted changes count.
# ORV_MUTATE_EXCLUDE, a ctest -E pattern, leaves tests out (none by default).
# Exit status 0 when every mutant builds and every survivor is marked
# equivalent in the list, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
list=$root/tools/mutants.txt
work=${ORV_MUTATE_DIR:-$root/build-mutate}
only=""
jobs=2
exclude=()
[ -z "${ORV_MUTATE_EXCLUDE:-}" ] || exclude=(-E "$ORV_MUTATE_EXCLUDE")
mode=run
while [ $# -gt 0 ]; do
  case $1 in
    --only) only=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --check) mode=check; shift ;;
    --list) mode=list; shift ;;
    *) echo "usage: tools/mutate.sh [--only REGEX] [--jobs N] [--check] [--list]" >&2; exit 2 ;;
  esac
done

# The list's reader and the file surgery, in one small Python program:
#   names              the mutants' names
#   check SRC          every snippet is found exactly once in its file under SRC
#   apply NAME SRC     writes the mutant's file, keeping the original beside
#   restore NAME SRC   writes the original file back
#   equivalent NAME    the reason the list gives, if any
#   sync SRC           copies every tracked file whose content differs and
#                      removes the files the tree no longer has
mutants() {
  python3 - "$list" "$root" "$@" <<'PY'
import os, subprocess, sys

list_path, root, command, *args = sys.argv[1:]

def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == '\\' and i + 1 < len(text):
            out.append({'n': '\n', 't': '\t', '\\': '\\'}.get(text[i + 1], '\\' + text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)

def read_list():
    mutants, current = [], None
    with open(list_path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line.strip() or line.startswith('#'):
                continue
            if line.startswith('[') and line.endswith(']'):
                current = {'name': line[1:-1], 'file': None, 'edits': [], 'equivalent': None,
                           'line': number}
                mutants.append(current)
                continue
            key, sep, value = line.partition(': ')
            if not sep or current is None:
                sys.exit(f'{list_path}:{number}: expected "key: value" inside a [mutant]')
            if key == 'file':
                current['file'] = value
            elif key == 'find':
                current['edits'].append([unescape(value), None])
            elif key == 'into':
                if not current['edits'] or current['edits'][-1][1] is not None:
                    sys.exit(f'{list_path}:{number}: "into" without its "find"')
                current['edits'][-1][1] = unescape(value)
            elif key == 'equivalent':
                current['equivalent'] = value
            else:
                sys.exit(f'{list_path}:{number}: unknown key "{key}"')
    names = set()
    for m in mutants:
        if m['name'] in names:
            sys.exit(f'{list_path}:{m["line"]}: mutant {m["name"]} named twice')
        names.add(m['name'])
        if not m['file'] or not m['edits'] or any(e[1] is None for e in m['edits']):
            sys.exit(f'{list_path}:{m["line"]}: mutant {m["name"]} needs a file and find/into pairs')
    return mutants

def mutant(name):
    for m in read_list():
        if m['name'] == name:
            return m
    sys.exit(f'no mutant named {name}')

def mutated(m, src):
    with open(os.path.join(src, m['file']), encoding='utf-8') as f:
        text = f.read()
    for find, into in m['edits']:
        count = text.count(find)
        if count != 1:
            return None, f'{m["name"]}: {m["file"]}: snippet found {count} times: {find!r}'
        text = text.replace(find, into)
    return text, None

if command == 'names':
    for m in read_list():
        print(m['name'])
elif command == 'check':
    problems = [p for m in read_list() for p in [mutated(m, args[0])[1]] if p]
    for p in problems:
        print(p, file=sys.stderr)
    sys.exit(1 if problems else 0)
elif command == 'apply':
    m = mutant(args[0])
    text, problem = mutated(m, args[1])
    if problem:
        sys.exit(problem)
    path = os.path.join(args[1], m['file'])
    with open(path, 'rb') as f:
        original = f.read()
    with open(path + '.original', 'wb') as f:
        f.write(original)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
elif command == 'restore':
    m = mutant(args[0])
    path = os.path.join(args[1], m['file'])
    if os.path.isfile(path + '.original'):
        with open(path + '.original', 'rb') as f:
            original = f.read()
        # A new modification time, so that the build takes the file again.
        with open(path, 'wb') as f:
            f.write(original)
        os.remove(path + '.original')
elif command == 'equivalent':
    print(mutant(args[0])['equivalent'] or '')
elif command == 'sync':
    src = args[0]
    files = subprocess.run(['git', '-C', root, 'ls-files', '-z'], check=True,
                           capture_output=True).stdout.split(b'\0')
    tracked = set(filter(None, (f.decode() for f in files)))
    for folder, _, names in os.walk(src):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.relpath(path, src) not in tracked:
                os.remove(path)
    for name in sorted(tracked):
        here, there = os.path.join(root, name), os.path.join(src, name)
        if not os.path.isfile(here):
            continue
        with open(here, 'rb') as f:
            content = f.read()
        if os.path.isfile(there):
            with open(there, 'rb') as f:
                if f.read() == content:
                    continue
        os.makedirs(os.path.dirname(there), exist_ok=True)
        with open(there, 'wb') as f:
            f.write(content)
        os.chmod(there, os.stat(here).st_mode)
PY
}

if [ "$mode" = list ]; then
  mutants names
  exit 0
fi

src=$work/src
build=$work/build
mkdir -p "$src"
# A run cut short leaves its mutant in the copy: the copy follows the tree again.
mutants sync "$src"
if ! mutants check "$src"; then
  echo "tools/mutate.sh: fix the snippets above in $list" >&2
  exit 1
fi
if [ "$mode" = check ]; then
  echo "every snippet of $(mutants names | wc -l) mutants is found once"
  exit 0
fi

if [ ! -f "$build/build.ninja" ]; then
  extra=()
  # A faster linker where there is one: every mutant relinks the tests.
  if command -v ld.lld >/dev/null; then
    extra+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
  fi
  if command -v ccache >/dev/null; then
    extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
fi

logs=$work/logs
mkdir -p "$logs"

# Runs the tests; prints what failed first, nothing when all passed. A test
# that fails is run up to twice more: a mutant fails it every time, while a
# test that the busy machine made miss its time passes again.
run_tests() {
  local log=$1
  if ! ctest --test-dir "$build" -j "$jobs" -LE 'wall-clock|explore' "${exclude[@]}" --stop-on-failure \
    --repeat until-pass:3 --timeout 180 --output-on-failure >"$log" 2>&1; then
    first_failure "$log"
    return
  fi
  if ! ctest --test-dir "$build" -L explore --repeat until-pass:3 --timeout 300 \
    --output-on-failure >>"$log" 2>&1; then
    first_failure "$log"
  fi
}

# The first test ctest names as failed; for the explorer also the first
# broken invariant and its seed.
first_failure() {
  local log=$1 test
  test=$(sed -n '/The following tests FAILED:/{n;p;q}' "$log" |
    sed -E 's/^[[:space:]]*[0-9]+ - //; s/ \([A-Za-z ]*\)$//; s/  # GetParam\(\).*//')
  [ -n "$test" ] || test="ctest failed"
  if [ "$test" = explore.ci_range ]; then
    local broke
    broke=$(grep -m1 -E '^seed [0-9]+: .* \| broke: ' "$log" |
      sed -E 's/^seed ([0-9]+): .* \| broke: ([^|]*)( \|.*)?$/seed \1 \2/' | cut -c1-70)
    test="$test: $broke"
  fi
  echo "$test"
}

echo "== baseline: building the copy and running the tests unchanged"
cmake --build "$build" -j "$jobs" >"$logs/baseline-build.log" 2>&1 ||
  { echo "tools/mutate.sh: the unchanged copy does not build ($logs/baseline-build.log)" >&2; exit 1; }
baseline=$(run_tests "$logs/baseline-test.log")
if [ -n "$baseline" ]; then
  echo "tools/mutate.sh: the unchanged copy fails $baseline ($logs/baseline-test.log)" >&2
  exit 1
fi

names=$(mutants names)
[ -z "$only" ] || names=$(grep -E -- "$only" <<<"$names" || true)
total=0 survived=0 unmarked=0 broken=0
results=$work/results.txt
: >"$results"
applied=""
trap '[ -z "$applied" ] || mutants restore "$applied" "$src"' EXIT

printf '%-36s %-64s %s\n' mutant "killed by" seconds | tee -a "$results"
for name in $names; do
  started=$(date +%s)
  applied=$name
  mutants apply "$name" "$src"
  if ! cmake --build "$build" -j "$jobs" >"$logs/$name-build.log" 2>&1; then
    verdict="DOES NOT BUILD ($logs/$name-build.log)"
    broken=$((broken + 1))
  else
    verdict=$(run_tests "$logs/$name-test.log")
    if [ -z "$verdict" ]; then
      survived=$((survived + 1))
      reason=$(mutants equivalent "$name")
      if [ -n "$reason" ]; then
        verdict="survived, equivalent: $reason"
      else
        verdict="SURVIVED"
        unmarked=$((unmarked + 1))
      fi
    fi
  fi
  mutants restore "$name" "$src"
  applied=""
  total=$((total + 1))
  printf '%-36s %-64s %s\n' "$name" "$verdict" $(($(date +%s) - started)) | tee -a "$results"
done

# Leave the copy built as the tree is, for the next run.
cmake --build "$build" -j "$jobs" >/dev/null 2>&1 || true
echo "$total mutants, $survived survived" | tee -a "$results"
[ "$broken" -eq 0 ] || echo "$broken mutants do not build: mend their snippets" | tee -a "$results"
[ "$unmarked" -eq 0 ] || echo "$unmarked survivors are not marked equivalent" | tee -a "$results"
[ "$broken" -eq 0 ] && [ "$unmarked" -eq 0 ]
