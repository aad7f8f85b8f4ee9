#!/usr/bin/env bash
# Builds the libFuzzer targets of the core with clang (address and undefined-behaviour
# sanitizers) into build/fuzz, and seeds their corpora from the examples and the C++ tests.
# Not part of scripts/test. Run a target with, for example:
#   build/fuzz/fuzz_compile_run build/fuzz/corpus-compile -dict=tests/fuzz/spec.dict -max_len=4096
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
OUT=${FUZZ_OUT:-$ROOT/build/fuzz}
CXX=${CXX:-$(command -v clang++-19 || command -v clang++)}
JOBS=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
FLAGS=(-std=c++20 -g -O1 -fno-omit-frame-pointer -ffp-contract=off -fsanitize=address,undefined
       -fno-sanitize-recover=undefined -Wno-deprecated-declarations -I"$ROOT" -I/usr/include)
mkdir -p "$OUT/obj" "$OUT/generated"

cmake -DINPUT="$ROOT/core/structural_schema.json" -DOUTPUT="$OUT/generated/schema_text.cpp" \
      -P "$ROOT/tools/embed_schema.cmake"

sources=("$OUT/generated/schema_text.cpp")
while IFS= read -r -d '' file; do sources+=("$file"); done < <(find "$ROOT/core" -name '*.cpp' -print0)
sources+=("$ROOT"/python/cli_*.cpp)  # the command-line parser is plain C++

# Core objects get coverage instrumentation but no fuzzer main.
printf '%s\n' "${sources[@]}" | xargs -P "$JOBS" -I{} sh -c \
  'src="$1"; shift; obj="$0/obj/$(echo "$src" | md5sum | cut -c1-12).o"; \
   [ "$obj" -nt "$src" ] || "$@" -fsanitize=fuzzer-no-link -c "$src" -o "$obj"' "$OUT" {} "$CXX" "${FLAGS[@]}"

for target in fuzz_assess_text fuzz_compile_run fuzz_cli_parser; do
  "$CXX" "${FLAGS[@]}" -fsanitize=fuzzer "$ROOT/tests/fuzz/$target.cpp" "$OUT"/obj/*.o -lexpat -o "$OUT/$target"
done

# Seeds: the examples, tests/fuzz/seeds and every specification written as a raw string in the C++ tests.
python3 - "$ROOT" "$OUT" <<'PY'
import hashlib, pathlib, re, sys
root, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
texts = [p.read_text() for d in ("examples", "tests/fuzz/seeds") for p in (root / d).glob("*.json")]
for test in (root / "tests/cpp").glob("*.cpp"):
    for m in re.finditer(r'R"([a-z]*)\((.*?)\)\1"', test.read_text(), re.S):
        texts.append(m.group(2))
for name in ("corpus-assess", "corpus-compile", "corpus-cli"):
    (out / name).mkdir(exist_ok=True)
for text in texts:
    data = text.encode()
    digest = hashlib.sha1(data).hexdigest()
    (out / "corpus-assess" / digest).write_bytes(data)
    if '"nodes"' in text:
        (out / "corpus-compile" / digest).write_bytes(data + b"\0" + bytes(range(1, 64)))
PY
for args in "assess\0spec.json\0--format\0junit" "diagram\0-h" "help\0assess" "-V" "schema\0extra" "assess\0-fgithub\0x" \
            "--format\0text\0assess\0spec.json" "--\0schema" "assess\0--\0-f"; do
  printf -- "$args" > "$OUT/corpus-cli/$(printf -- "$args" | md5sum | cut -c1-12)"
done
echo "built the fuzz targets in $OUT"
