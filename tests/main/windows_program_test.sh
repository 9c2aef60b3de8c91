#!/usr/bin/env bash
# quellmar.exe as a Windows user gets it: its folder holds exactly the program, the WebView2 loader
# and the SDK's licence notice; the program is a GUI program that needs no DLL beyond the system's
# (its C++ runtime linked in, the loader loaded at run time) and carries its resources: the version
# block, the icon group and the manifest with per-monitor DPI awareness.
#   windows_program_test.sh QUELLMAR_EXE OBJDUMP WINDRES SDK_LOADER SDK_LICENSE
set -euo pipefail
exe=$1 objdump=$2 windres=$3 sdk_loader=$4 sdk_license=$5
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

folder=$(dirname "$exe")
listing=$(cd "$folder" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
[[ $listing == 'WebView2-LICENSE.txt WebView2Loader.dll quellmar.exe ' ]] ||
  fail "the folder $folder holds: $listing"
cmp -s "$folder/WebView2Loader.dll" "$sdk_loader" || fail "WebView2Loader.dll is not the SDK's loader $sdk_loader"
cmp -s "$folder/WebView2-LICENSE.txt" "$sdk_license" || fail "WebView2-LICENSE.txt is not the SDK's notice $sdk_license"

headers=$("$objdump" -p "$exe")
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not a GUI-subsystem program: $(grep '^Subsystem' <<<"$headers")"
grep -Eq '^Magic[[:space:]]+020b' <<<"$headers" || fail "not a 64-bit (PE32+) program"

# DLLs that every 64-bit Windows 10 and later has. Anything else (the toolchain's runtime DLLs, the
# loader, which is loaded by its full path at run time) would have to sit beside the program.
declare -A system_dll
for dll in advapi32 bcrypt comctl32 crypt32 dwmapi gdi32 kernel32 msvcrt ntdll ole32 oleaut32 shcore shell32 \
  shlwapi user32 uxtheme version winhttp ws2_32; do
  system_dll[$dll.dll]=1
done
imports=$(sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p' <<<"$headers" | tr 'A-Z' 'a-z')
[[ -n $imports ]] || fail "no imports read from $exe"
for dll in $imports; do
  [[ -n ${system_dll[$dll]:-} ]] || fail "imports $dll, which a clean Windows does not have"
done

# The resources as linked into the program, read back from its .rsrc section.
resources=$("$windres" -i "$exe" -J coff -O rc 2>&1) || fail "windres cannot read the resources of $exe: $resources"
expected=(
  '^32512 14 /\* RT_GROUP_ICON \*/'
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
  '^1 24 /\* RT_MANIFEST \*/'
)
for line in "${expected[@]}"; do
  grep -Eq "$line" <<<"$resources" || fail "resources: missing $line"
done
[[ $(grep -Ec '^[0-9]+ 14 /\* RT_GROUP_ICON \*/' <<<"$resources") == 1 ]] || fail "resources: not exactly one icon group"
[[ $(grep -Ec ' 24 /\* RT_MANIFEST \*/' <<<"$resources") == 1 ]] || fail "resources: not exactly one manifest"

# windres writes the manifest as a block of quoted pieces (a quote doubled); join them back into its text.
manifest=$(sed -n '/ 24 \/\* RT_MANIFEST \*\//,/^END/p' <<<"$resources" | sed -nE 's/^[[:space:]]*"(.*)"[[:space:]]*$/\1/p' |
  tr -d '\n' | sed -E 's/\\r|\\n|\\t/ /g; s/""/"/g')
for needle in \
  'name="Microsoft.Windows.Common-Controls"' 'version="6.0.0.0"' \
  '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>' \
  '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>' \
  '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'; do
  [[ $manifest == *"$needle"* ]] || fail "manifest: missing $needle"
done

((failures == 0)) && echo "quellmar.exe and its folder are what a Windows user copies"
exit $((failures > 0))
