// The foreground as an EWMH window manager publishes it: the root window's _NET_ACTIVE_WINDOW, the
// process of the client that owns that window as the X server knows it (the X-Resource extension's
// client ids), and /proc/PID/exe. A window's own _NET_WM_PID is only a claim, which any client can
// make for any process, so it is asked only of a server without the extension. The title
// (_NET_WM_NAME, else WM_NAME) is read only when the caller asks for it, which it does only for an
// allowed application.
//
// XCB rather than Xlib: its errors are values, so a window that vanishes between two requests or an X
// server that goes away gives the empty sample instead of reaching a process-wide error handler.
//
// The sampler runs while the workspace lock is held, so an X server that stalls (stopped, swapped
// out, hung) must not stall it. Every reply is awaited with poll() on the connection against one
// deadline for the whole sample; a reply that does not come in time gives the empty sample and
// drops the connection, whose request stream is then out of step. The library's own connection
// handshake waits without any bound, so connections are made on a thread of their own and kept
// between samples; a sample waits for a new one only until its deadline.
#include <poll.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "observer/foreground_reader.h"
#include "observer/sampler.h"
#include "core/utf16.h"

namespace quellmar {
namespace {

using Clock = std::chrono::steady_clock;

// A healthy server answers in well under a millisecond; a busy machine gets ample room, and a
// stalled server costs each sample at most this much of the workspace lock.
constexpr auto SAMPLE_DEADLINE = std::chrono::milliseconds(500);

// 1024 bytes hold any 256 UTF-16 units: no UTF-8 or Latin-1 byte yields more than one unit.
constexpr std::uint32_t TITLE_READ_LONGS = 256;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The library marks a connection broken only once a read or write fails, so a server that has gone
// (and one started since under the same display name) would cost the next sample: what the socket
// holds is read first, without waiting, and its end marks the connection. Events, which this
// connection never asks for, are dropped.
bool still_connected(xcb_connection_t* connection) {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
  return xcb_connection_has_error(connection) == 0;
}

// The connection kept between samples, and the one attempt at making it that may be under way.
// Only the observation thread samples; the lock hands a finished connection over from its maker.
class ConnectionSlot {
 public:
  struct Held {
    xcb_connection_t* connection = nullptr;
    int screen = 0;
  };

  // The connection to `display`, made if need be; nothing when there is none by `deadline`. A sample
  // that finds an attempt of an earlier sample still under way does not wait for it.
  static Held get(const std::string& display, Clock::time_point deadline) {
    const auto slot = instance();
    std::unique_lock lock(slot->mutex_);
    if (slot->held_.connection != nullptr && slot->display_ != display) slot->close_locked();
    if (slot->held_.connection != nullptr && !still_connected(slot->held_.connection)) slot->close_locked();
    if (slot->held_.connection != nullptr) return slot->held_;
    if (slot->connecting_) return {};
    slot->connecting_ = true;
    slot->display_ = display;
    const std::uint64_t attempt = ++slot->attempts_;
    std::thread([slot, display, attempt] { slot->connect(display, attempt); }).detach();
    slot->changed_.wait_until(lock, deadline, [&] { return !slot->connecting_ || slot->attempts_ != attempt; });
    return slot->held_;
  }

  // Gives up the connection after a failure or a reply that came too late.
  static void drop() {
    const auto slot = instance();
    std::scoped_lock lock(slot->mutex_);
    slot->close_locked();
  }

 private:
  // Shared with the connecting threads, which may outlive any sample.
  static std::shared_ptr<ConnectionSlot> instance() {
    static const auto slot = std::make_shared<ConnectionSlot>();
    return slot;
  }

  void connect(const std::string& display, std::uint64_t attempt) {
    int screen = 0;
    xcb_connection_t* made = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
    if (made != nullptr && !xcb_connection_has_error(made)) {
      // Asked for now, answered with the first reply awaited, so no later call blocks on it.
      xcb_prefetch_extension_data(made, &xcb_res_id);
    }
    std::scoped_lock lock(mutex_);
    connecting_ = false;
    const bool wanted = attempt == attempts_ && display == display_ && held_.connection == nullptr;
    if (wanted && made != nullptr && !xcb_connection_has_error(made)) {
      held_ = {made, screen};
    } else if (made != nullptr) {
      xcb_disconnect(made);
    }
    changed_.notify_all();
  }

  void close_locked() {
    if (held_.connection != nullptr) xcb_disconnect(held_.connection);
    held_ = {};
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Held held_;
  std::string display_;
  bool connecting_ = false;
  std::uint64_t attempts_ = 0;
};

class X11ForegroundReader final : public ForegroundReader {
 public:
  ~X11ForegroundReader() override {
    if (failed_) ConnectionSlot::drop();
  }

  std::optional<std::string> image_path() override {
    const char* display = std::getenv("DISPLAY");
    const auto held = ConnectionSlot::get(display != nullptr ? display : "", deadline_);
    connection_ = held.connection;
    if (connection_ == nullptr) return std::nullopt;
    const xcb_window_t root = root_window(held.screen);
    if (root == XCB_WINDOW_NONE) return std::nullopt;

    intern_atoms();
    if (failed_) return std::nullopt;
    const auto active = property_u32(root, atoms_[NET_ACTIVE_WINDOW], XCB_ATOM_WINDOW);
    if (!active || *active == XCB_WINDOW_NONE) return std::nullopt;
    window_ = *active;
    const auto pid = owner_pid(window_);
    if (!pid || *pid == 0) return std::nullopt;

    std::error_code error;
    const std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", error);
    if (error || exe.empty()) return std::nullopt;
    // Executables here carry no extension; a scope names applications as Windows does ("firefox.exe").
    return to_valid_utf8(exe.native()) + ".exe";
  }

  std::optional<std::string> window_title() override {
    if (connection_ == nullptr || failed_) return std::nullopt;
    if (const auto name = property_bytes(window_, atoms_[NET_WM_NAME])) {
      if (name->type == atoms_[UTF8_STRING]) return cut_to_utf16_units(name->bytes, MAX_TITLE_UNITS);
    }
    const auto name = property_bytes(window_, XCB_ATOM_WM_NAME);
    if (!name) return std::nullopt;
    if (name->type == XCB_ATOM_STRING) return cut_to_utf16_units(latin1_to_utf8(name->bytes), MAX_TITLE_UNITS);
    if (name->type == atoms_[UTF8_STRING]) return cut_to_utf16_units(name->bytes, MAX_TITLE_UNITS);
    // Compound text without escape sequences is Latin-1; with them it would need the full ISO 2022
    // decoder, and an unreadable title is simply absent.
    if (name->type == atoms_[COMPOUND_TEXT] && name->bytes.find('\x1b') == std::string::npos) {
      return cut_to_utf16_units(latin1_to_utf8(name->bytes), MAX_TITLE_UNITS);
    }
    return std::nullopt;
  }

 private:
  enum AtomIndex { NET_ACTIVE_WINDOW, NET_WM_PID, NET_WM_NAME, UTF8_STRING, COMPOUND_TEXT, ATOM_COUNT };
  static constexpr std::array<const char*, ATOM_COUNT> ATOM_NAMES = {"_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                                                                     "_NET_WM_NAME", "UTF8_STRING", "COMPOUND_TEXT"};

  struct PropertyBytes {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string bytes;
  };

  xcb_window_t root_window(int screen_number) const {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    return it.rem > 0 ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
  }

  // The reply to request `sequence`, or nothing when the server answers with an error, the
  // connection breaks, or the deadline passes first (then the connection is given up).
  void* await(unsigned int sequence) {
    if (failed_) return nullptr;
    if (xcb_flush(connection_) <= 0) {
      failed_ = true;
      return nullptr;
    }
    for (;;) {
      void* reply = nullptr;
      xcb_generic_error_t* error = nullptr;
      if (xcb_poll_for_reply(connection_, sequence, &reply, &error) != 0) {
        std::free(error);
        if (xcb_connection_has_error(connection_)) failed_ = true;
        return reply;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left + 1)) < 0 || (fd.revents & (POLLERR | POLLHUP)) != 0) {
        failed_ = true;
        return nullptr;
      }
    }
  }

  // Only atoms the server already knows: a property under an unknown atom cannot be set on any window.
  // All are asked at once, so the names cost one round trip.
  void intern_atoms() {
    std::array<xcb_intern_atom_cookie_t, ATOM_COUNT> cookies{};
    for (std::size_t i = 0; i < ATOM_COUNT; ++i) {
      cookies[i] = xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(std::strlen(ATOM_NAMES[i])),
                                   ATOM_NAMES[i]);
    }
    for (std::size_t i = 0; i < ATOM_COUNT; ++i) {
      const Reply<xcb_intern_atom_reply_t> reply(static_cast<xcb_intern_atom_reply_t*>(await(cookies[i].sequence)));
      atoms_[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
  }

  // The process of the local client that created the window, as the server knows it from the
  // connection itself. Only a server without X-Resource leaves it to the window's own claim.
  std::optional<std::uint32_t> owner_pid(xcb_window_t window) {
    // Its query was sent with the connection and answered before the atoms were: no wait here.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_res_id);
    if (extension == nullptr || !extension->present) {
      return property_u32(window, atoms_[NET_WM_PID], XCB_ATOM_CARDINAL);
    }
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const auto cookie = xcb_res_query_client_ids(connection_, 1, &spec);
    const Reply<xcb_res_query_client_ids_reply_t> reply(
        static_cast<xcb_res_query_client_ids_reply_t*>(await(cookie.sequence)));
    if (!reply) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
      if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
      if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
      return *xcb_res_client_id_value_value(it.data);
    }
    // A client the server knows no local process of (one across the network) is no program here.
    return std::nullopt;
  }

  std::optional<std::uint32_t> property_u32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    const auto cookie = xcb_get_property(connection_, 0, window, property, type, 0, 1);
    const Reply<xcb_get_property_reply_t> reply(static_cast<xcb_get_property_reply_t*>(await(cookie.sequence)));
    if (!reply || reply->type != type || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
  }

  std::optional<PropertyBytes> property_bytes(xcb_window_t window, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    const auto cookie =
        xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, TITLE_READ_LONGS);
    const Reply<xcb_get_property_reply_t> reply(static_cast<xcb_get_property_reply_t*>(await(cookie.sequence)));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length < 0) return std::nullopt;
    return PropertyBytes{reply->type,
                         std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                     static_cast<std::size_t>(length))};
  }

  const Clock::time_point deadline_ = Clock::now() + SAMPLE_DEADLINE;
  xcb_connection_t* connection_ = nullptr;  // owned by the slot
  bool failed_ = false;
  std::array<xcb_atom_t, ATOM_COUNT> atoms_{};
  xcb_window_t window_ = XCB_WINDOW_NONE;
};

}  // namespace

ForegroundSample sample_foreground(std::span<const std::string> allowed_apps, TitleCapture titles) {
  X11ForegroundReader reader;
  return sample_with(reader, allowed_apps, titles);
}

}  // namespace quellmar
