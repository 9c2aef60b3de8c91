// A desktop program's context menu: the editing items over a text field or a selection, and
// nothing that navigates, saves, prints, shares or inspects (Reload would throw an unsaved
// interview away without the page's own question). Where nothing is left, no menu opens.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "shell/win32/view_win32_internal.h"

namespace quellmar {

namespace {

// The runtime names its items by their English label in lower camel case.
constexpr std::array<std::wstring_view, 12> EDITING_ITEMS{
    L"cut",      L"copy", L"paste",  L"pasteAndMatchStyle", L"pasteAsPlainText", L"selectAll",
    L"undo",     L"redo", L"delete", L"spellCheck",         L"addToDictionary",  L"emoji",
};

bool is_editing_item(std::wstring_view name) {
  for (std::wstring_view editing : EDITING_ITEMS) {
    if (name == editing) return true;
  }
  return false;
}

bool target_takes_editing(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComRef<ICoreWebView2ContextMenuTarget> target;
  if (FAILED(args->get_ContextMenuTarget(target.put())) || !target) return false;
  BOOL editable = FALSE;
  BOOL selection = FALSE;
  if (FAILED(target->get_IsEditable(&editable))) editable = FALSE;
  if (FAILED(target->get_HasSelection(&selection))) selection = FALSE;
  return editable != FALSE || selection != FALSE;
}

// Which items stay: editing ones, with one separator between two groups of them and none at
// either end. Unreadable items go.
std::vector<bool> items_to_keep(ICoreWebView2ContextMenuItemCollection* items, UINT32 count) {
  std::vector<bool> keep(count, false);
  constexpr UINT32 NONE = UINT32_MAX;
  UINT32 separator = NONE;  // the first separator after the last kept item
  bool kept_any = false;
  for (UINT32 i = 0; i < count; ++i) {
    ComRef<ICoreWebView2ContextMenuItem> item;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    if (FAILED(items->GetValueAtIndex(i, item.put())) || !item || FAILED(item->get_Kind(&kind))) continue;
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) {
      if (kept_any && separator == NONE) separator = i;
      continue;
    }
    LPWSTR name = nullptr;
    if (FAILED(item->get_Name(&name))) {
      CoTaskMemFree(name);
      continue;
    }
    if (!is_editing_item(take_co_text(name))) continue;
    if (separator != NONE) keep[separator] = true;
    separator = NONE;
    keep[i] = true;
    kept_any = true;
  }
  return keep;
}

}  // namespace

HRESULT trim_context_menu(WebViewHost::State&, ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComRef<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  std::vector<bool> keep;
  if (target_takes_editing(args) && SUCCEEDED(args->get_MenuItems(items.put())) && items &&
      SUCCEEDED(items->get_Count(&count))) {
    keep = items_to_keep(items.get(), count);
  }
  bool kept_any = false;
  for (UINT32 i = static_cast<UINT32>(keep.size()); i-- > 0;) {
    if (keep[i]) {
      kept_any = true;
    } else if (FAILED(items->RemoveValueAtIndex(i))) {
      kept_any = false;  // an item that would not go might be anything: no menu at all
      break;
    }
  }
  // Handled without a menu of our own: the runtime shows none.
  if (!kept_any) (void)args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace quellmar
