#!/usr/bin/env bash
# The tests under the sanitizers, each in a build folder of its own:
#   build-tsan:      the core and platform tests under ThreadSanitizer;
#   build-asan-core: the core, platform and util tests under AddressSanitizer,
#                    UndefinedBehaviorSanitizer and LeakSanitizer (a small build);
#   build-asan:      every test under those three.
# Every group of tests runs even when one before it fails; the failures are
# listed at the end and the exit status is 1 when there is any.
# Usage: scripts/sanitize.sh [tsan|asan-core|asan]...   (tsan and asan when none is given)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${ZELK_JOBS:-$(nproc)}
failures=()

configure() {  # folder, flags
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" >/dev/null
}

# Runs one group; a failure is noted, with the names of the tests ctest saw
# fail, and the next group runs.
group() {  # name, command...
  local name=$1 failed=Testing/Temporary/LastTestsFailed.log
  shift
  rm -f "$failed"
  echo "== $name"
  if "$@"; then return 0; fi
  if [ -s "$failed" ]; then
    failures+=("$name: $(cut -d: -f2- "$failed" | paste -sd' ')")
  else
    failures+=("$name")
  fi
}

report() {
  if [ ${#failures[@]} -eq 0 ]; then
    echo "== sanitizers: every group passed"
    return 0
  fi
  echo "== sanitizers: ${#failures[@]} group(s) failed" >&2
  printf '   %s\n' "${failures[@]}" >&2
  return 1
}

# Runs a test binary straight from its folder, as ctest would.
test_binary() {  # prefix..., binary
  (cd tests && QT_QPA_PLATFORM=offscreen "$@")
}

asan_options() {
  # Qt WebEngine's Chromium frees some of its objects through a base without
  # a virtual destructor; that is its own, and no option narrows the check to
  # one library (our code builds with -Wdelete-non-virtual-dtor instead).
  export ASAN_OPTIONS="detect_leaks=1 abort_on_error=1 new_delete_type_mismatch=0"
  export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
}
asan_flags="-fsanitize=address,undefined -fno-sanitize-recover=all"

run_tsan() {
  configure build-tsan "-fsanitize=thread"
  cmake --build build-tsan --parallel "$jobs" --target test_core test_platform
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
  # GCC 12's ThreadSanitizer cannot place its shadow memory under the address
  # randomisation of newer kernels: run without it where that is allowed.
  local norand=()
  if setarch -R true 2>/dev/null; then norand=(setarch -R); fi
  cd build-tsan
  for t in test_platform test_core; do
    group "tsan $t" test_binary "${norand[@]}" "./$t"
  done
  cd "$root"
}

run_asan_core() {
  configure build-asan-core "$asan_flags"
  cmake --build build-asan-core --parallel "$jobs" --target test_core test_platform test_util
  asan_options
  cd build-asan-core
  for t in test_platform test_core test_util; do
    group "asan $t" test_binary "./$t"
  done
  cd "$root"
}

run_asan() {
  configure build-asan "$asan_flags"
  cmake --build build-asan --parallel "$jobs"
  asan_options
  # Under the sanitizer the web view's GPU thread gets no command buffer and
  # the page is never laid out; Chromium's software path draws it.
  export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
  # On a real X server OpenGL loads Mesa's driver, which keeps its blocks in
  # its own globals and is unloaded before the leak check: kept loaded, those
  # blocks stay reachable. (Not into the script test: its shell and X server
  # are not ours.)
  local mesa script='^browser_single_instance$'
  mesa=$(ls /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so 2>/dev/null || true)
  cd build-asan
  source "$root/scripts/display.sh"
  group "asan tests without X" \
    ctest --output-on-failure --parallel "$jobs" --timeout 600 -LE xvfb
  group "asan tests on X" env LD_PRELOAD="$mesa" \
    ASAN_OPTIONS="$ASAN_OPTIONS verify_asan_link_order=0" \
    ctest --output-on-failure --parallel "$jobs" --timeout 600 -L xvfb -E "$script"
  group "asan script test" ctest --output-on-failure --timeout 600 -R "$script"
  cd "$root"
}

modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(tsan asan)
for mode in "${modes[@]}"; do
  case "$mode" in
    tsan | asan-core | asan) ;;
    *) echo "usage: $0 [tsan|asan-core|asan]..." >&2; exit 2 ;;
  esac
done
for mode in "${modes[@]}"; do
  case "$mode" in
    tsan) run_tsan ;;
    asan-core) run_asan_core ;;
    asan) run_asan ;;
  esac
done
report
