// The web view inside the Windows window: WebView2 made from an environment, showing our page
// from memory at our own origin, carrying the page's calls and the shell's notices, and kept
// alive when its page's process goes. Everything here runs on the window's thread.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/assets.h"
#include "shell/shell.h"

namespace quellmar {

// The origin the page is served at. A name under .localhost resolves to loopback, so every
// request to it is answered by the program and none reaches a server on this computer.
inline constexpr std::wstring_view WEBVIEW2_ORIGIN = L"https://quellmar.localhost/";

// How the page's policy names its own origin in connect-src: in full, since 'self' would also
// admit wss: to this host, which the request filter never sees (on .localhost, this computer).
inline constexpr std::string_view WEBVIEW2_POLICY_ORIGIN = "https://quellmar.localhost";

// Put before the bridge, so it runs ahead of the page's own scripts in every document. A peer
// connection (WebRTC) or a WebTransport session reaches the network past both the request filter
// and the policy; the page uses neither, so their constructors go.
inline constexpr std::string_view NO_PEER_CONNECTIONS_SCRIPT =
    "for (const name of ['RTCPeerConnection', 'webkitRTCPeerConnection', 'WebTransport']) delete globalThis[name];\n";

struct WebViewHostSettings {
  // The web view's own data (local storage, caches).
  std::wstring user_data_folder;
  AssetTable page_files;
  std::string page = "index.html";
  // The content security policy header sent with every page file.
  std::string policy;
  // Added to every document before the page's own scripts.
  std::string bridge_script;
  std::uint32_t background_rgb = 0x0d0e12;
  // Runs a task on the window's thread from its message loop; safe from any thread. A task
  // posted after the window is gone is dropped.
  std::function<void(std::function<void()>)> post_to_ui;
};

class WebViewHost {
 public:
  struct Events {
    // A call from our page, on the window's thread; its replies may come from any thread.
    std::function<void(ShellCall& call)> call;
    // The web view could not be made, or its browser process is gone: the text says why.
    std::function<void(std::string text)> failed;
  };

  WebViewHost(HWND parent, WebViewHostSettings settings, Events events);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Makes the web view with the system's runtime, through the loader beside the program. An
  // error (nothing made) when the loader or the runtime is missing or refuses at once.
  [[nodiscard]] std::expected<void, std::string> start();
  // What start does once it has an environment; tests hand one of their own.
  void start_with(ICoreWebView2Environment* environment);

  // Where the web view goes in the parent's client area, in pixels.
  void set_bounds(RECT bounds);
  // Keyboard focus into the page.
  void focus();
  // The parent window moved: the web view's pop-ups follow.
  void parent_moved();
  // A notice to the page: {"event":NAME,"payload":PAYLOAD_JSON}.
  void notify_page(std::string_view event, std::string_view payload_json);
  // Closes the web view while its parent is still there (the runtime would close it with the
  // parent, and every call after that fails); nothing reaches it afterwards.
  void close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quellmar
