// A stand-in for the web view inside the Windows window, so that the shell runs whole without a
// WebView2 runtime: it records what the shell asks of it and lets a test play the page's part.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/view_win32.h"

namespace quellmar {

struct WebViewHost::State {
  HWND parent = nullptr;
  WebViewHostSettings settings;
  Events events;
  bool started = false;
  std::vector<RECT> bounds;
  int focused = 0;
  int parent_moves = 0;
  std::vector<std::pair<std::string, std::string>> notices;
  int closes = 0;
};

namespace fake_web_view {

// What the next start answers: an error text, or none for a web view that starts.
inline std::optional<std::string> start_error;
// The host the shell made last, while it lives.
inline WebViewHost::State* current = nullptr;
// Runs when the shell closes the web view, with the host's state.
inline std::function<void(WebViewHost::State&)> on_close;

}  // namespace fake_web_view

}  // namespace quellmar
