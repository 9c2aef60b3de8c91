# The Windows build: cross-compiled with mingw-w64 (cmake/mingw-w64-x86_64.cmake), its suites run
# under Wine in a fresh prefix inside the build folder, on a private Xvfb display for the window tests.
# The whole program is built, quellmar.exe with its window, its page packed by the Linux build's tool.
# Sourced by scripts/test (uses configure_and_build, run_ctest, fail_step and linux_built).
windows_build=build-windows
windows_dirs="src/core;src/observer;src/platform;src/ai;src/shell;src/main"
windows_test_dirs="core;observer;platform;ai;main;shell"
linux_build=$root/build
windows_prefix=$root/$windows_build/wine-prefix
# The prefixes of the suites' own: cases that change a setting of the whole prefix (the scale, the
# screen's size).
windows_own_prefixes=("$root/$windows_build/wine-prefix-high-dpi" "$root/$windows_build/wine-prefix-small-screen")
wineserver=/usr/lib/wine/wineserver
# Cases whose premise is Linux's: the system's own error texts ("Is a directory (os error 21)") and
# symbolic links (the Windows forms are covered by core_os_windows_tests), and a file name of bytes
# that are no text (a Windows path is UTF-16: "\xff" arrives as U+00FF).
windows_skip='^(WorkspaceFile\.SystemFailuresGiveTheSystemText'
windows_skip+='|WorkspaceRootText\.BytesThatAreNoTextBecomeTheReplacementCharacter)$'

windows_stop_wine() {
  local prefix
  for prefix in "$windows_prefix" "${windows_own_prefixes[@]}"; do
    WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
    WINEPREFIX=$prefix "$wineserver" -w 2>/dev/null || true
  done
}

windows_run_suites() {
  # Processes that listed the tests during the build ran without a display; start over with one.
  windows_stop_wine
  local xdir display xpid
  xdir=$(mktemp -d)
  mkfifo "$xdir/fd"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$xdir/fd" 2>"$xdir/xvfb.log" &
  xpid=$!
  if read -r -t 20 display <"$xdir/fd"; then
    # One program first, so the suites do not all wait at once for Wine's desktop to come up.
    DISPLAY=":$display" "$root/cmake/wine-run" "$windows_prefix" cmd.exe /c exit >/dev/null 2>&1
    DISPLAY=":$display" run_ctest "$windows_build" -E "$windows_skip"
  else
    cat "$xdir/xvfb.log"
    fail_step "Xvfb for the Windows suites"
  fi
  windows_stop_wine
  kill "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
  rm -rf "$xdir"
}

windows_stop_wine
for windows_each_prefix in "$windows_prefix" "${windows_own_prefixes[@]}"; do
  rm -rf "$windows_each_prefix" "$windows_each_prefix.lock" "$windows_each_prefix.ready"
done
if ((linux_built == 0)); then
  echo "scripts/test: the Windows build needs the Linux build's page and packing tool in $linux_build, which did not build"
  fail_step "the Windows build"
elif configure_and_build "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DQUELLMAR_WERROR=ON -DQUELLMAR_WITH_SHELL=ON -DQUELLMAR_WITH_UI=OFF \
  "-DQUELLMAR_SUBDIRS=$windows_dirs" "-DQUELLMAR_TEST_SUBDIRS=$windows_test_dirs" \
  "-DQUELLMAR_EMBED_ASSETS_TOOL=$linux_build/src/shell/quellmar_embed_assets" \
  "-DQUELLMAR_DIST_DIR=$linux_build/dist" "-DQUELLMAR_DIST_STAMP=$linux_build/dist.stamp"; then
  windows_run_suites
else
  fail_step "the Windows build"
fi
