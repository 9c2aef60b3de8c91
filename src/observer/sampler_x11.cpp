// The foreground as an EWMH window manager publishes it: the root window's _NET_ACTIVE_WINDOW, that
// window's _NET_WM_PID, and /proc/PID/exe. The title (_NET_WM_NAME, else WM_NAME) is read only when the
// caller asks for it, which it does only for an allowed application.
//
// XCB rather than Xlib: its errors are values, so a window that vanishes between two requests or an X
// server that goes away gives the empty sample instead of reaching a process-wide error handler.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "observer/foreground_reader.h"
#include "observer/sampler.h"
#include "observer/utf16.h"

namespace quellmar {
namespace {

// 1024 bytes hold any 256 UTF-16 units: no UTF-8 or Latin-1 byte yields more than one unit.
constexpr std::uint32_t TITLE_READ_LONGS = 256;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionCloser {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

class X11ForegroundReader final : public ForegroundReader {
 public:
  std::optional<std::string> image_path() override {
    int screen_number = 0;
    connection_.reset(xcb_connect(nullptr, &screen_number));
    if (!connection_ || xcb_connection_has_error(connection_.get())) return std::nullopt;
    const xcb_window_t root = root_window(screen_number);
    if (root == XCB_WINDOW_NONE) return std::nullopt;

    const auto active = property_u32(root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!active || *active == XCB_WINDOW_NONE) return std::nullopt;
    window_ = *active;
    const auto pid = property_u32(window_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (!pid || *pid == 0) return std::nullopt;

    std::error_code error;
    const std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", error);
    if (error || exe.empty()) return std::nullopt;
    // Executables here carry no extension; a scope names applications as Windows does ("firefox.exe").
    return to_valid_utf8(exe.native()) + ".exe";
  }

  std::optional<std::string> window_title() override {
    if (const auto name = property_bytes(window_, atom("_NET_WM_NAME"))) {
      if (name->type == atom("UTF8_STRING")) return cut_to_utf16_units(name->bytes, MAX_TITLE_UNITS);
    }
    const auto name = property_bytes(window_, XCB_ATOM_WM_NAME);
    if (!name) return std::nullopt;
    if (name->type == XCB_ATOM_STRING) return cut_to_utf16_units(latin1_to_utf8(name->bytes), MAX_TITLE_UNITS);
    if (name->type == atom("UTF8_STRING")) return cut_to_utf16_units(name->bytes, MAX_TITLE_UNITS);
    // Compound text without escape sequences is Latin-1; with them it would need the full ISO 2022
    // decoder, and an unreadable title is simply absent.
    if (name->type == atom("COMPOUND_TEXT") && name->bytes.find('\x1b') == std::string::npos) {
      return cut_to_utf16_units(latin1_to_utf8(name->bytes), MAX_TITLE_UNITS);
    }
    return std::nullopt;
  }

 private:
  struct PropertyBytes {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string bytes;
  };

  xcb_window_t root_window(int screen_number) const {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_.get()));
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    return it.rem > 0 ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
  }

  // Only atoms the server already knows: a property under an unknown atom cannot be set on any window.
  xcb_atom_t atom(const char* name) const {
    const auto cookie = xcb_intern_atom(connection_.get(), 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_.get(), cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  std::optional<std::uint32_t> property_u32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    const auto cookie = xcb_get_property(connection_.get(), 0, window, property, type, 0, 1);
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_.get(), cookie, nullptr));
    if (!reply || reply->type != type || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
  }

  std::optional<PropertyBytes> property_bytes(xcb_window_t window, xcb_atom_t property) const {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    const auto cookie = xcb_get_property(connection_.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                         TITLE_READ_LONGS);
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_.get(), cookie, nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length < 0) return std::nullopt;
    return PropertyBytes{reply->type,
                         std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                     static_cast<std::size_t>(length))};
  }

  std::unique_ptr<xcb_connection_t, ConnectionCloser> connection_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
};

}  // namespace

ForegroundSample sample_foreground(std::span<const std::string> allowed_apps, TitleCapture titles) {
  X11ForegroundReader reader;
  return sample_with(reader, allowed_apps, titles);
}

}  // namespace quellmar
