// Puts a function of the test's own in place of one that the test program imports from a system
// DLL, through the program's import table, for as long as the hook lives: a test sees calls whose
// effect Wine does not show (the desktop window manager's frame and theme).
#pragma once

#include <windows.h>

#include <cstring>

namespace quellmar {

class ImportHook {
 public:
  ImportHook(const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
         ++entry) {
      if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
        slot_ = reinterpret_cast<void**>(&slots->u1.Function);
        original_ = swap(replacement);
        return;
      }
    }
  }
  ~ImportHook() {
    if (slot_ != nullptr) swap(original_);
  }
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  // False when the program does not import the function by that name.
  [[nodiscard]] bool installed() const { return slot_ != nullptr; }

 private:
  void* swap(void* value) {
    DWORD was = 0;
    VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &was);
    void* old = *slot_;
    *slot_ = value;
    VirtualProtect(slot_, sizeof(void*), was, &was);
    return old;
  }
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

}  // namespace quellmar
