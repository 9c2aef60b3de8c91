#include "shell/webview2_host.h"

namespace quellmar {

struct WebViewHost::State {};

WebViewHost::WebViewHost(HWND, WebViewHostSettings, Events) : state_(std::make_shared<State>()) {}
WebViewHost::~WebViewHost() = default;
std::expected<void, std::string> WebViewHost::start() { return std::unexpected("The web view is not built yet."); }
void WebViewHost::start_with(ICoreWebView2Environment*) {}
void WebViewHost::set_bounds(RECT) {}
void WebViewHost::focus() {}
void WebViewHost::parent_moved() {}
void WebViewHost::notify_page(std::string_view, std::string_view) {}

}  // namespace quellmar
