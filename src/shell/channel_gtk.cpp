// The command channel: the page's calls arrive as script messages with a reply,
// go to the window actions or the application, and each is answered exactly once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "shell/shell_gtk_internal.h"
#include "shell/window_actions.h"

namespace quellmar {

namespace {
// One call's way back to its promise. Copies of the page's ShellReply share it;
// the first answer wins, and a call that nobody answered is rejected when the
// last copy goes away, so the page never waits for ever.
//
// Every answer is the envelope's text as the reply's error message, which the
// bridge reads back. No script value is made for a reply: the engine reads the
// page's messages in one shared script context that it drops after some seconds
// without a message, and a value made in a context it no longer holds corrupts
// its heap. A reply may wait on the network for minutes, so it holds no context.
class ReplyChannel {
 public:
  ReplyChannel(WebKitScriptMessageReply* reply, std::string command)
      : reply_(webkit_script_message_reply_ref(reply)), command_(std::move(command)) {}
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;

  ~ReplyChannel() {
    if (!answered_.exchange(true)) {
      deliver(envelope(false, nlohmann::json("Command " + command_ + " was not answered").dump()));
    }
  }

  void answer(bool ok, const std::string& json_text) {
    if (answered_.exchange(true)) {
      return;  // a call is answered once; later answers are dropped
    }
    deliver(envelope(ok, json_text));
  }

  // A value in pieces: the ledger writes the envelope for what the page holds.
  void answer(PieceLedger& ledger, std::uint64_t held, const ComposedJson& value) {
    if (answered_.exchange(true)) {
      return;
    }
    deliver(ledger.envelope(command_, held, value));
  }

 private:
  static std::string envelope(bool ok, const std::string& json_text) {
    std::string text;
    text.reserve(json_text.size() + 24);
    text += ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    text += json_text.empty() ? "null" : json_text;
    text += '}';
    return text;
  }

  struct Delivery {
    WebKitScriptMessageReply* reply;
    std::string text;
  };

  // The engine takes a reply on the main thread only.
  static gboolean send_on_main(gpointer data) {
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    webkit_script_message_reply_return_error_message(delivery->reply, delivery->text.c_str());
    webkit_script_message_reply_unref(delivery->reply);
    return G_SOURCE_REMOVE;
  }

  void deliver(std::string text) {
    auto* delivery = new Delivery{std::exchange(reply_, nullptr), std::move(text)};
    if (g_main_context_is_owner(g_main_context_default())) {
      send_on_main(delivery);
    } else {
      g_main_context_invoke(nullptr, send_on_main, delivery);
    }
  }

  WebKitScriptMessageReply* reply_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

ShellReply make_reply(std::shared_ptr<ReplyChannel> channel) {
  return [channel = std::move(channel)](bool ok, std::string json_text) { channel->answer(ok, json_text); };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  auto reject = [&](const std::string& name, const std::string& text) {
    ReplyChannel(reply, name).answer(false, as_json_text(text));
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
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  auto command = message.is_object() ? message.find("command") : message.end();
  if (!message.is_object() || command == message.end() || !command->is_string()) {
    reject("", "A call must name its command.");
    return TRUE;
  }
  std::string name = command->get<std::string>();
  nlohmann::json args = nlohmann::json::object();
  if (auto given = message.find("args"); given != message.end() && !given->is_null()) {
    if (!given->is_object()) {
      reject(name, "invalid args for command `" + name + "`: the arguments must be an object");
      return TRUE;
    }
    args = std::move(*given);
  }
  // The reply whose value in pieces the page's bridge holds for this command.
  std::uint64_t held = 0;
  if (auto given = message.find("held"); given != message.end() && given->is_number_unsigned()) {
    held = given->get<std::uint64_t>();
  }
  auto channel = std::make_shared<ReplyChannel>(reply, name);
  ShellPiecesReply pieces = [channel, held, &ledger = impl->ledger](ComposedJson composed) {
    channel->answer(ledger, held, composed);
  };
  ShellCall call{std::move(name), std::move(args), make_reply(std::move(channel)), std::move(pieces)};
  impl->dispatch(call);
  return TRUE;
}

}  // namespace

std::string as_json_text(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

void Shell::Impl::dispatch(ShellCall& call) {
  if (is_shell_call(call.name)) {
    window_call(call);
    return;
  }
  if (command_handler && command_handler(call)) {
    return;
  }
  call.reply(false, as_json_text(command_not_found(call.name)));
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
