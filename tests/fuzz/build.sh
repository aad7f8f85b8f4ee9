#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) through
# CMake into build/fuzz, and seeds their corpora from the examples, tests/fuzz/seeds,
# tests/fuzz/seeds-cli and the specifications written as raw strings in the C++ tests.
# scripts/test-fuzz runs each target for a short while; by hand, for example:
#   build/fuzz/fuzz_compile_run build/fuzz/corpus-compile -dict=tests/fuzz/spec.dict -max_len=4096
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
OUT=${FUZZ_OUT:-$ROOT/build/fuzz}
FUZZ_CXX=${FUZZ_CXX:-$(command -v clang++-19 || command -v clang++)}
JOBS=${TOVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}

# -O1 keeps the sanitizers' reports readable and the runs fast; asserts stay on. clang flags
# std::stable_sort's use of get_temporary_buffer in libstdc++ 12 as deprecated: not ours.
cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_CXX_COMPILER="$FUZZ_CXX" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="-Wno-deprecated-declarations" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTOVIK_SANITIZE=ON -DTOVIK_BUILD_FUZZ=ON -DTOVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$OUT" -j "$JOBS" --target fuzz_assess_text fuzz_compile_run fuzz_cli_parser

python3 - "$ROOT" "$OUT" <<'PY'
import hashlib, pathlib, re, shutil, sys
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
        # The bytes after the NUL drive the run: seed, payload, resume order and results.
        (out / "corpus-compile" / digest).write_bytes(data + b"\0" + bytes(range(1, 64)))
for seed in (root / "tests/fuzz/seeds-cli").iterdir():
    shutil.copyfile(seed, out / "corpus-cli" / seed.name)
PY
echo "built the fuzz targets in $OUT"
