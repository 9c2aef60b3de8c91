// The command channel: the page's calls arrive as script messages with a reply,
// go to the window actions or the application, and each is answered exactly once.
#include <memory>
#include <string>
#include <utility>

#include "shell/channel_protocol.h"
#include "shell/gtk/shell_gtk_internal.h"

namespace quellmar {

namespace {

// Every answer is the envelope's text as the reply's error message, which the bridge
// reads back. No script value is made for a reply: the engine reads the page's messages
// in one shared script context that it drops after some seconds without a message, and a
// value made in a context it no longer holds corrupts its heap. A reply may wait on the
// network for minutes, so it holds no context.
struct Delivery {
  WebKitScriptMessageReply* reply;
  std::string text;
};

// The engine takes a reply on the main thread only.
gboolean send_on_main(gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  webkit_script_message_reply_return_error_message(delivery->reply, delivery->text.c_str());
  webkit_script_message_reply_unref(delivery->reply);
  return G_SOURCE_REMOVE;
}

std::shared_ptr<ReplyOnce> reply_channel(WebKitScriptMessageReply* reply, std::string command) {
  WebKitScriptMessageReply* held = webkit_script_message_reply_ref(reply);
  return std::make_shared<ReplyOnce>(std::move(command), [held](std::string text) {
    auto* delivery = new Delivery{held, std::move(text)};
    if (g_main_context_is_owner(g_main_context_default())) {
      send_on_main(delivery);
    } else {
      g_main_context_invoke(nullptr, send_on_main, delivery);
    }
  });
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  auto reject = [&](const std::string& name, const std::string& text) {
    reply_channel(reply, name)->answer(false, json_string(text));
  };
  if (!impl->page_is_ours()) {
    reject("", "Only Quellmar's own page may call Quellmar.");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    reject("", "A call must be one JSON text.");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto parsed = parse_call(text);
  g_free(text);
  if (!parsed) {
    reject(parsed.error().name, parsed.error().text);
    return TRUE;
  }
  std::string name = parsed->name;
  ShellCall call = make_shell_call(std::move(*parsed), reply_channel(reply, std::move(name)), impl->ledger);
  impl->dispatch(call);
  return TRUE;
}

}  // namespace

void Shell::Impl::dispatch(ShellCall& call) {
  route_call(call, [this](ShellCall& shell_call) { window_call(shell_call); }, command_handler);
}

std::expected<void, std::string> open_command_channel(Shell::Impl& impl) {
  std::string script(bridge_script());
  const char* allow[] = {"quellmar://localhost/*", nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(impl.content, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(impl.content, "script-message-with-reply-received::quellmar", G_CALLBACK(on_script_message),
                   &impl);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(impl.content, CHANNEL, nullptr)) {
    return std::unexpected("The command channel cannot be opened.");
  }
  return {};
}

}  // namespace quellmar
