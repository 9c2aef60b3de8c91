// The network block: content rules that drop every request the engine itself
// would send off the computer, whatever the page or a bug in it asks for.
#include <string>

#include "shell/gtk/shell_gtk_internal.h"

namespace quellmar {

namespace {

// Keeps the engine itself off the network: every request to these schemes is
// dropped before it leaves, whatever the page or a bug in it asks for.
constexpr const char* NETWORK_BLOCK_RULES = R"([
  {"trigger":{"url-filter":"^https?:"},"action":{"type":"block"}},
  {"trigger":{"url-filter":"^wss?:"},"action":{"type":"block"}},
  {"trigger":{"url-filter":"^ftp:"},"action":{"type":"block"}},
  {"trigger":{"url-filter":"^file:"},"action":{"type":"block"}}
])";

}  // namespace

std::expected<WebKitUserContentFilter*, std::string> compile_network_block(const std::string& store_folder) {
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_folder.c_str());
  struct Outcome {
    bool done = false;
    WebKitUserContentFilter* filter = nullptr;
    std::string error;
  } outcome;
  GBytes* rules = g_bytes_new_static(NETWORK_BLOCK_RULES, std::char_traits<char>::length(NETWORK_BLOCK_RULES));
  webkit_user_content_filter_store_save(
      store, "quellmar-network-block", rules, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        out->filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        if (error != nullptr) {
          out->error = error->message;
          g_error_free(error);
        }
        out->done = true;
      },
      &outcome);
  while (!outcome.done) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_bytes_unref(rules);
  g_object_unref(store);
  if (outcome.filter == nullptr) {
    return std::unexpected(outcome.error);
  }
  return outcome.filter;
}

}  // namespace quellmar
