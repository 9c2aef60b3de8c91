// The web view's behaviour: it shows only our own page and opens no other window,
// offers no browser navigation in its context menu, asks its questions in the
// program's own dialog, and brings the page back when the page's process dies.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/shell_gtk_internal.h"

namespace quellmar {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && std::string_view(uri).starts_with(ORIGIN)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;  // responses keep the default
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A desktop program's context menu: the editing items of a text field or a
// selection, and nothing that navigates (Back, Forward, Stop and Reload would
// throw an unsaved interview away without a word).
constexpr std::array EDITING_ACTIONS{
    WEBKIT_CONTEXT_MENU_ACTION_CUT,           WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,         WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
};

bool is_editing_item(WebKitContextMenuItem* item) {
  WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
  for (WebKitContextMenuAction editing : EDITING_ACTIONS) {
    if (action == editing) {
      return true;
    }
  }
  return false;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  std::vector<WebKitContextMenuItem*> kept;
  bool separate = false;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      separate = !kept.empty();
    } else if (is_editing_item(item)) {
      if (separate) {
        kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(webkit_context_menu_item_new_separator())));
        separate = false;
      }
      kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
    }
  }
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : kept) {  // each held by us once; the menu takes its own reference
    webkit_context_menu_append(menu, item);
    g_object_unref(item);
  }
  return kept.empty() ? TRUE : FALSE;  // TRUE: no menu at all
}

// alert() and confirm() in the program's own dialog, titled like its other
// messages; Return answers OK, Escape Cancel. Other kinds keep the engine's.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    return FALSE;
  }
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWindow* parent = impl->window != nullptr ? GTK_WINDOW(impl->window) : nullptr;
  // The text goes in as an argument, never as the format: the page's text may hold a '%'.
  auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* box = gtk_message_dialog_new(parent, flags, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), "Quellmar");
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK)) {
    gtk_widget_grab_focus(ok);
  }
  gint response = gtk_dialog_run(GTK_DIALOG(box));  // Escape and the window's close give another response
  gtk_widget_destroy(box);
  if (confirm) {
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  }
  return TRUE;
}

// The page's process ended without being asked to (a crash, the system's memory
// killer, someone's kill): load the page again. The workspace lives on the native
// side, so the page shows it again at once; only an unsaved interview is gone.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    return;
  }
  std::fprintf(stderr, "quellmar: the page's process ended unexpectedly (%s); loading the page again\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
  std::string page_uri = std::string(ORIGIN) + impl->settings.window.page;
  webkit_web_view_load_uri(view, page_uri.c_str());
}

}  // namespace

void connect_view_behaviour(Shell::Impl& impl) {
  g_signal_connect(impl.view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
  g_signal_connect(impl.view, "create", G_CALLBACK(on_create), &impl);
  g_signal_connect(impl.view, "context-menu", G_CALLBACK(on_context_menu), &impl);
  g_signal_connect(impl.view, "script-dialog", G_CALLBACK(on_script_dialog), &impl);
  g_signal_connect(impl.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &impl);
}

}  // namespace quellmar
