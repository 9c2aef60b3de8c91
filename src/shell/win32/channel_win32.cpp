// The command channel over chrome.webview: a message from our page names its call and an id; the
// answer goes back as {"id":ID,"envelope":ENVELOPE}, once, and always from the window's thread,
// which is the only one the web view takes messages on.
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/channel_protocol.h"
#include "shell/win32/view_win32_internal.h"

namespace quellmar {

namespace {

// The way back to the page for one call. It holds the host only weakly and the ledger strongly: a
// reply may come from any thread, long after the page or the host are gone.
std::shared_ptr<ReplyOnce> reply_channel(WebViewHost::State& state, std::string command, const std::string& id) {
  std::weak_ptr<WebViewHost::State> host = state.weak_from_this();
  auto post = state.settings.post_to_ui;
  std::string prefix = R"({"id":)" + json_string(id) + R"(,"envelope":)";
  return std::make_shared<ReplyOnce>(
      std::move(command), [host, post, prefix = std::move(prefix), ledger = state.ledger](std::string envelope) {
        if (!post) return;
        std::wstring message = widen(prefix + envelope + "}");
        post([host, message = std::move(message)] {
          if (auto state = host.lock(); state && state->web_view) {
            (void)state->web_view->PostWebMessageAsJson(message.c_str());
          }
        });
      });
}

}  // namespace

HRESULT take_message(WebViewHost::State& state, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Source(&raw))) return S_OK;
  // Only our own page's top document may call us; the web view raises this event for it alone.
  if (!is_our_uri(take_co_text(raw))) return S_OK;
  raw = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw))) {
    CoTaskMemFree(raw);
    return S_OK;  // the bridge only ever sends text
  }
  const std::string text = narrow(take_co_text(raw));
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  const auto id = message.is_object() ? message.find("id") : message.end();
  if (id == message.end() || !id->is_string()) return S_OK;  // nowhere to send an answer to

  auto parsed = parse_call(text);
  if (!parsed) {
    reply_channel(state, parsed.error().name, id->get<std::string>())->answer(false, json_string(parsed.error().text));
    return S_OK;
  }
  std::string name = parsed->name;
  ShellCall call = make_shell_call(std::move(*parsed), reply_channel(state, std::move(name), id->get<std::string>()),
                                   *state.ledger);
  if (state.events.call) state.events.call(call);
  return S_OK;
}

}  // namespace quellmar
