// The page's files, served from the compiled-in table at our origin with the content security
// policy. Every other request is refused here, so nothing the page asks for reaches the network
// or a server on this computer (our origin's name resolves to loopback).
#include <string>
#include <string_view>

#include "core/text.h"
#include "shell/assets.h"
#include "shell/win32/view_win32_internal.h"

namespace quellmar {

namespace {

// The path of a URI at our origin: without query or fragment, its %XX escapes decoded.
std::string request_path(std::wstring_view uri) {
  std::string text = narrow(uri.substr(WEBVIEW2_ORIGIN.size() - 1));  // keeps the path's leading '/'
  text = text.substr(0, text.find_first_of("?#"));
  std::string path;
  path.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
      path += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      path += text[i];
    }
  }
  return path;
}

ComRef<ICoreWebView2WebResourceResponse> make_response(WebViewHost::State& state, int status, const wchar_t* reason,
                                                       const std::wstring& headers, std::string_view body) {
  ComRef<IStream> content;
  ComRef<ICoreWebView2WebResourceResponse> response;
  if (!body.empty()) {
    content = memory_stream(body);
    if (!content) return response;
  }
  if (FAILED(state.environment->CreateWebResourceResponse(content.get(), status, reason, headers.c_str(),
                                                          response.put()))) {
    response.reset();
  }
  return response;
}

// A request without a response goes on to the network (for our origin: to whatever listens on
// this computer), so one whose answer cannot be made is refused instead, never let through.
HRESULT respond(WebViewHost::State& state, ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                const wchar_t* reason, const std::wstring& headers, std::string_view body) {
  auto response = make_response(state, status, reason, headers, body);
  if (!response) response = state.refusal;
  return response ? args->put_Response(response.get()) : E_FAIL;
}

}  // namespace

HRESULT serve_request(WebViewHost::State& state, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  LPWSTR raw_uri = nullptr;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&raw_uri))) {
    return respond(state, args, 403, L"Forbidden", L"", {});
  }
  const std::wstring uri = take_co_text(raw_uri);
  // data: and blob: addresses are the page's own bytes; they never leave the process.
  if (uri.starts_with(L"data:") || uri.starts_with(L"blob:")) return S_OK;
  if (!is_our_uri(uri)) return respond(state, args, 403, L"Forbidden", L"", {});

  const std::wstring policy = L"Content-Security-Policy: " + widen(state.settings.policy);
  const EmbeddedAsset* asset = find_asset(state.settings.page_files, request_path(uri));
  if (asset == nullptr) return respond(state, args, 404, L"Not Found", policy, {});
  auto body = decompress_asset(*asset);
  if (!body) return respond(state, args, 500, L"Internal Server Error", policy, {});
  const std::wstring headers = L"Content-Type: " + widen(asset->content_type) + L"\r\n" + policy +
                               L"\r\nX-Content-Type-Options: nosniff\r\nCache-Control: " +
                               widen(cache_control_for(*asset));
  return respond(state, args, 200, L"OK", headers, *body);
}

}  // namespace quellmar
