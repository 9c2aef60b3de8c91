# The Windows resources of quellmar.exe (version block, icon group, manifest),
# compiled with mingw-w64's windres, read back and linked into a stub program.
# Sourced by scripts/test (uses fail_step and the pass count).
windows_resources() {
  local out=$root/build-windows-resources
  mkdir -p "$out"
  x86_64-w64-mingw32-windres --include-dir "$root/src/main" --include-dir "$root/icons" -O coff \
    -i "$root/src/main/quellmar.rc" -o "$out/quellmar.res.o" || return 1
  x86_64-w64-mingw32-windres -J coff -i "$out/quellmar.res.o" -O rc >"$out/readback.rc" || return 1
  local expected=(
    '32512 14 /\* RT_GROUP_ICON \*/'
    'Has 6 elements'
    '"\\020\\020\\000\\000", 1, 32,'
    '"\\030\\030\\000\\000", 1, 32,'
    '"\\040\\040\\000\\000", 1, 32,'
    '"\\060\\060\\000\\000", 1, 32,'
    '"\\100\\100\\000\\000", 1, 32,'
    '"\\000\\000\\000\\000", 1, 32,'
    'FILEVERSION 0, 1, 5, 0'
    'PRODUCTVERSION 0, 1, 5, 0'
    'BLOCK "000004b0"'
    'VALUE "FileVersion", "0.1.5"'
    'VALUE "ProductVersion", "0.1.5"'
    'VALUE "ProductName", "Quellmar"'
    'VALUE "FileDescription", "Quellmar"'
    'VALUE "CompanyName", "quellmar"'
    '1 24 /\* RT_MANIFEST \*/'
  )
  local line
  for line in "${expected[@]}"; do
    grep -Eq "$line" "$out/readback.rc" || { echo "windows resources: missing $line"; return 1; }
  done
  grep -q 'name="Microsoft.Windows.Common-Controls"' "$root/src/main/quellmar.manifest" &&
    grep -q 'version="6.0.0.0"' "$root/src/main/quellmar.manifest" &&
    grep -q '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
      "$root/src/main/quellmar.manifest" || return 1
  printf 'int main(void) { return 0; }\n' >"$out/stub.c"
  x86_64-w64-mingw32-gcc -mwindows "$out/stub.c" "$out/quellmar.res.o" -o "$out/stub.exe" || return 1
}
if windows_resources; then
  passed=$((passed + 1))
else
  fail_step "the Windows resources"
fi
