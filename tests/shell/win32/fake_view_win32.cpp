#include "fake_view_win32.h"

#include "shell/sha256.h"

namespace quellmar {

WebViewHost::WebViewHost(HWND parent, WebViewHostSettings settings, Events events)
    : state_(std::make_shared<State>()) {
  state_->parent = parent;
  state_->settings = std::move(settings);
  state_->events = std::move(events);
  fake_web_view::current = state_.get();
}

WebViewHost::~WebViewHost() {
  if (fake_web_view::current == state_.get()) fake_web_view::current = nullptr;
}

std::expected<void, std::string> WebViewHost::start() {
  if (fake_web_view::start_error) return std::unexpected(*fake_web_view::start_error);
  state_->started = true;
  return {};
}

void WebViewHost::start_with(ICoreWebView2Environment*) { state_->started = true; }
void WebViewHost::set_bounds(RECT bounds) { state_->bounds.push_back(bounds); }
void WebViewHost::focus() { ++state_->focused; }
void WebViewHost::parent_moved() { ++state_->parent_moves; }
void WebViewHost::close() {
  ++state_->closes;
  if (fake_web_view::on_close) fake_web_view::on_close(*state_);
}
void WebViewHost::notify_page(std::string_view event, std::string_view payload_json) {
  state_->notices.emplace_back(std::string(event), std::string(payload_json));
}

// The shell names the bridge script's hash in its policy; which hash does not matter here.
std::string base64_sha256(std::string_view bytes) { return "hash-of-" + std::to_string(bytes.size()); }

}  // namespace quellmar
