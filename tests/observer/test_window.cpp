// A real X11 client for the sampler's tests: maps one window with the properties given on the command
// line, prints its id, and lives until its standard input closes.
//   test_window [--net-wm-name UTF8] [--wm-name-latin1 BYTES] [--wm-name-utf8 UTF8] [--no-pid | --pid N]
// --pid N claims another process's id in _NET_WM_PID, as any client may.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::string_view text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, static_cast<uint32_t>(text.size()), text.data());
}

}  // namespace

int main(int argc, char** argv) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "test_window: no display\n");
    return 2;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
  bool with_pid = true;
  auto pid = static_cast<uint32_t>(getpid());
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--no-pid") {
      with_pid = false;
    } else if (i + 1 < argc && arg == "--pid") {
      pid = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (i + 1 < argc && arg == "--net-wm-name") {
      set_text(c, w, intern(c, "_NET_WM_NAME"), utf8, argv[++i]);
    } else if (i + 1 < argc && arg == "--wm-name-latin1") {
      set_text(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, argv[++i]);
    } else if (i + 1 < argc && arg == "--wm-name-utf8") {
      set_text(c, w, XCB_ATOM_WM_NAME, utf8, argv[++i]);
    } else {
      std::fprintf(stderr, "test_window: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (with_pid) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  xcb_map_window(c, w);
  // A round trip, so every request above has reached the server before the test is told the id.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::printf("%u\n", w);
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  xcb_disconnect(c);
  return 0;
}
