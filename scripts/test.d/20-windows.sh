# The Windows build: cross-compiles the Windows files with mingw-w64 as a compile check.
# Sourced by scripts/test (uses configure_and_build and fail_step).
windows_dirs="src/observer;src/platform"
if ! configure_and_build build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQUELLMAR_WERROR=ON -DQUELLMAR_BUILD_TESTS=OFF \
  -DQUELLMAR_WITH_SHELL=OFF -DQUELLMAR_WITH_UI=OFF "-DQUELLMAR_SUBDIRS=$windows_dirs"; then
  fail_step "the Windows build"
fi
