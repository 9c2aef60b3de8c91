// The shell on GTK 3 and WebKitGTK 4.1: a window without decorations, resizable
// from its edges, with one web view that loads our page from the "quellmar"
// scheme and talks to the application through a script message handler.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "shell/assets.h"
#include "shell/shell.h"
#include "shell/window_actions.h"

namespace quellmar {

namespace {

constexpr const char* SCHEME = "quellmar";
constexpr std::string_view ORIGIN = "quellmar://localhost/";
constexpr const char* CHANNEL = "quellmar";
// How far into the window an edge press resizes instead of reaching the page.
constexpr int RESIZE_BORDER = 6;
constexpr int RESIZE_CORNER = 14;

// One call's way back to its promise. Copies of the page's ShellReply share it;
// the first answer wins, and a call that nobody answered is rejected when the
// last copy goes away, so the page never waits for ever.
class ReplyChannel {
 public:
  ReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context, std::string command)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        command_(std::move(command)) {}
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
    JSCContext* context;
    std::string text;
  };

  static gboolean send_on_main(gpointer data) {
    auto* delivery = static_cast<Delivery*>(data);
    auto* text = new std::string(std::move(delivery->text));
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    JSCValue* value = jsc_value_new_string_from_bytes(delivery->context, bytes);
    webkit_script_message_reply_return_value(delivery->reply, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
    webkit_script_message_reply_unref(delivery->reply);
    g_object_unref(delivery->context);
    delete delivery;
    return G_SOURCE_REMOVE;
  }

  void deliver(std::string text) {
    auto* delivery = new Delivery{std::exchange(reply_, nullptr), std::exchange(context_, nullptr), std::move(text)};
    if (g_main_context_is_owner(g_main_context_default())) {
      send_on_main(delivery);
    } else {
      g_main_context_invoke(nullptr, send_on_main, delivery);
    }
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

ShellReply make_reply(std::shared_ptr<ReplyChannel> channel) {
  return [channel = std::move(channel)](bool ok, std::string json_text) { channel->answer(ok, json_text); };
}

std::string as_json_text(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

struct Shell::Impl {
  Shell* owner = nullptr;
  ShellSettings settings;
  CommandHandler command_handler;
  SetupStep setup_step;
  WindowEventHandler window_event_handler;

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string policy;

  struct Press {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
    bool valid = false;
  } press;

  bool maximized = false;
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool resize_notice_queued = false;
  bool loop_running = false;
  std::atomic<bool> exit_requested{false};
  std::atomic<int> exit_code{0};
  std::optional<std::string> setup_failure;

  ~Impl() {
    window_event_handler = nullptr;
    if (window != nullptr) {
      gtk_widget_destroy(window);
    }
    if (content != nullptr) {
      g_object_unref(content);
    }
    if (context != nullptr) {
      g_object_unref(context);
    }
  }

  void notify(WindowEvent event) const {
    if (window_event_handler) {
      window_event_handler(settings.window.label, event);
    }
  }

  [[nodiscard]] bool page_is_ours() const {
    const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    return uri != nullptr && std::string_view(uri).starts_with(ORIGIN);
  }

  void dispatch(ShellCall& call) {
    if (is_shell_call(call.name)) {
      window_call(call);
      return;
    }
    if (command_handler && command_handler(call)) {
      return;
    }
    call.reply(false, as_json_text(command_not_found(call.name)));
  }

  void window_call(ShellCall& call) {
    auto action = parse_window_action(call.name);
    if (!action) {
      call.reply(false, as_json_text(action.error()));
      return;
    }
    auto label = call.args.find("label");
    if (label != call.args.end() && (!label->is_string() || label->get<std::string>() != settings.window.label)) {
      call.reply(false, as_json_text("Window " + (label->is_string() ? label->get<std::string>() : label->dump()) +
                                     " not found"));
      return;
    }
    if (window == nullptr) {
      call.reply(false, as_json_text("Window " + settings.window.label + " not found"));
      return;
    }
    GtkWindow* gtk_window = GTK_WINDOW(window);
    switch (*action) {
      case WindowAction::minimize:
        gtk_window_iconify(gtk_window);
        call.reply(true, "null");
        return;
      case WindowAction::toggle_maximize:
        toggle_maximize();
        call.reply(true, "null");
        return;
      case WindowAction::is_maximized:
        call.reply(true, maximized ? "true" : "false");
        return;
      case WindowAction::close:
        call.reply(true, "null");
        gtk_window_close(gtk_window);  // goes through delete-event like the window manager's close
        return;
      case WindowAction::start_dragging:
        if (!press.valid) {
          call.reply(false, as_json_text("There is no pointer press to move the window from."));
          return;
        }
        press.valid = false;  // the release may never reach us once the move starts
        gtk_window_begin_move_drag(gtk_window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                                   static_cast<gint>(press.y_root), press.time);
        call.reply(true, "null");
        return;
    }
  }

  void toggle_maximize() {
    if (maximized) {
      gtk_window_unmaximize(GTK_WINDOW(window));
    } else {
      gtk_window_maximize(GTK_WINDOW(window));
    }
  }

  // Coalesces a burst of size changes into one notice for the page.
  void queue_resize_notice() {
    if (resize_notice_queued) {
      return;
    }
    resize_notice_queued = true;
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          self->resize_notice_queued = false;
          if (self->view == nullptr || !self->page_is_ours()) {
            return G_SOURCE_REMOVE;
          }
          int scale = gtk_widget_get_scale_factor(self->window);
          std::string script = "window.dispatchEvent(new CustomEvent('quellmar:window-resized',{detail:{width:" +
                               std::to_string(self->width * scale) + ",height:" + std::to_string(self->height * scale) +
                               "}}));";
          webkit_web_view_evaluate_javascript(self->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
          return G_SOURCE_REMOVE;
        },
        this);
  }

  [[nodiscard]] std::optional<GdkWindowEdge> edge_at(double px, double py) const {
    if (maximized) {
      return std::nullopt;
    }
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (gdk_window != nullptr && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
      return std::nullopt;
    }
    int w = gtk_widget_get_allocated_width(window);
    int h = gtk_widget_get_allocated_height(window);
    bool left = px < RESIZE_BORDER;
    bool right = px >= w - RESIZE_BORDER;
    bool top = py < RESIZE_BORDER;
    bool bottom = py >= h - RESIZE_BORDER;
    bool near_left = px < RESIZE_CORNER;
    bool near_right = px >= w - RESIZE_CORNER;
    bool near_top = py < RESIZE_CORNER;
    bool near_bottom = py >= h - RESIZE_CORNER;
    if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
    if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
    if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
  }
};

namespace {

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
  }
  return "default";
}

// --- the page's files --------------------------------------------------------

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  const char* uri_text = webkit_uri_scheme_request_get_uri(request);
  GUri* uri = g_uri_parse(uri_text, G_URI_FLAGS_NONE, nullptr);
  const char* host = uri != nullptr ? g_uri_get_host(uri) : nullptr;
  std::string path = uri != nullptr ? g_uri_get_path(uri) : "";
  bool ours = host != nullptr && std::string_view(host) == "localhost";
  if (uri != nullptr) {
    g_uri_unref(uri);
  }
  char* unescaped = g_uri_unescape_string(path.c_str(), nullptr);
  if (unescaped != nullptr) {
    path = unescaped;
    g_free(unescaped);
  }
  const EmbeddedAsset* asset = ours ? find_asset(impl->settings.page_files, path) : nullptr;
  if (asset == nullptr) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of Quellmar", uri_text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto body = decompress_asset(*asset);
  if (!body) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, body.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* owned = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  std::string content_type(asset->content_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", impl->policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers over
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- the command channel -----------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  auto reject = [&](const std::string& name, const std::string& text) {
    ReplyChannel(reply, jsc_value_get_context(value), name).answer(false, as_json_text(text));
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
  auto channel = std::make_shared<ReplyChannel>(reply, jsc_value_get_context(value), name);
  ShellCall call{std::move(name), std::move(args), make_reply(std::move(channel))};
  impl->dispatch(call);
  return TRUE;
}

// --- navigation and windows --------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && std::string_view(uri).starts_with(ORIGIN)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;  // responses keep the default
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) {
    return FALSE;
  }
  if (auto edge = impl->edge_at(event->x, event->y)) {
    impl->press.valid = false;
    gtk_window_begin_resize_drag(GTK_WINDOW(impl->window), *edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }
  impl->press = {event->button, event->x_root, event->y_root, event->time, true};
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == GDK_BUTTON_PRIMARY) {
    static_cast<Shell::Impl*>(data)->press.valid = false;
  }
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr || (event->state & GDK_BUTTON1_MASK) != 0) {
    return FALSE;
  }
  auto edge = impl->edge_at(event->x, event->y);
  if (!edge) {
    return FALSE;
  }
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), cursor_name(*edge));
  gdk_window_set_cursor(gdk_window, cursor);
  if (cursor != nullptr) {
    g_object_unref(cursor);
  }
  return TRUE;  // the page would put its own cursor back at once
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Shell::Impl*>(data)->notify(WindowEvent::close_requested);
  return FALSE;  // the close always goes on
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  impl->window = nullptr;
  impl->view = nullptr;
  impl->notify(WindowEvent::destroyed);
  if (impl->loop_running) {
    gtk_main_quit();  // it was the only window
  }
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  if (event->width != impl->width || event->height != impl->height) {
    impl->width = event->width;
    impl->height = event->height;
    impl->notify(WindowEvent::resized);
    impl->queue_resize_notice();
  }
  if (event->x != impl->x || event->y != impl->y) {
    impl->x = event->x;
    impl->y = event->y;
    impl->notify(WindowEvent::moved);
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (maximized != impl->maximized) {
    impl->maximized = maximized;
    impl->queue_resize_notice();
  }
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<Shell::Impl*>(data)->notify(WindowEvent::focus_changed);
  return FALSE;
}

std::string base64_sha256(std::string_view text) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  char* encoded = g_base64_encode(digest, length);
  std::string result = encoded;
  g_free(encoded);
  return result;
}

// Keeps the engine itself off the network: every request to these schemes is
// dropped before it leaves, whatever the page or a bug in it asks for.
constexpr const char* NETWORK_BLOCK_RULES = R"([
  {"trigger":{"url-filter":"^https?:"},"action":{"type":"block"}},
  {"trigger":{"url-filter":"^wss?:"},"action":{"type":"block"}},
  {"trigger":{"url-filter":"^ftp:"},"action":{"type":"block"}},
  {"trigger":{"url-filter":"^file:"},"action":{"type":"block"}}
])";

std::expected<WebKitUserContentFilter*, std::string> compile_network_block(const std::string& store_folder) {
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_folder.c_str());
  struct Outcome {
    bool done = false;
    WebKitUserContentFilter* filter = nullptr;
    std::string error;
  } outcome;
  GBytes* rules = g_bytes_new_static(NETWORK_BLOCK_RULES, std::char_traits<char>::length(NETWORK_BLOCK_RULES));
  webkit_user_content_filter_store_save(
      store, "quellmar-network-block", rules, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        out->filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        if (error != nullptr) {
          out->error = error->message;
          g_error_free(error);
        }
        out->done = true;
      },
      &outcome);
  while (!outcome.done) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_bytes_unref(rules);
  g_object_unref(store);
  if (outcome.filter == nullptr) {
    return std::unexpected(outcome.error);
  }
  return outcome.filter;
}

void set_window_icon(GtkWindow* window, const AssetTable& icons) {
  const EmbeddedAsset* png = nullptr;
  for (const EmbeddedAsset& asset : icons.files) {
    if (asset.path == "/icon.png") {
      png = &asset;
    }
  }
  if (png == nullptr) {
    return;
  }
  auto bytes = decompress_asset(*png);
  if (!bytes) {
    return;
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) {
    return;
  }
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
      gtk_window_set_icon(window, pixbuf);
    }
  }
  g_object_unref(loader);
}

}  // namespace

// --- Shell -------------------------------------------------------------------

Shell::Shell() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

Shell::~Shell() = default;

void* Shell::find_state(std::type_index kind) const {
  auto found = states_.find(kind);
  if (found == states_.end()) {
    std::fprintf(stderr, "quellmar: no state of kind %s is managed by the shell\n", kind.name());
    std::abort();
  }
  return found->second.state;
}

void Shell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void Shell::set_setup_step(SetupStep step) { impl_->setup_step = std::move(step); }
void Shell::set_window_event_handler(WindowEventHandler handler) { impl_->window_event_handler = std::move(handler); }

std::expected<void, std::string> Shell::build(ShellSettings settings) {
  Impl& impl = *impl_;
  if (impl.window != nullptr) {
    return std::unexpected("The window exists already.");
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected("No display is available.");
  }
  impl.settings = std::move(settings);
  const WindowSettings& ws = impl.settings.window;
  g_set_prgname(impl.settings.application_id.c_str());
  g_set_application_name("Quellmar");
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  impl.policy = content_security_policy(base64_sha256(bridge_script()));

  std::string profile = impl.settings.profile_folder.string();
  if (g_mkdir_with_parents(profile.c_str(), 0700) != 0) {
    return std::unexpected("The web view's profile folder " + profile + " cannot be created.");
  }
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", (impl.settings.profile_folder / "data").c_str(), "base-cache-directory",
      (impl.settings.profile_folder / "cache").c_str(), nullptr);
  webkit_website_data_manager_set_itp_enabled(data_manager, FALSE);
  impl.context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(impl.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_spell_checking_enabled(impl.context, FALSE);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
  webkit_web_context_register_uri_scheme(impl.context, SCHEME, serve, &impl, nullptr);

  impl.content = webkit_user_content_manager_new();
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
  auto filter = compile_network_block((impl.settings.profile_folder / "content-filters").string());
  if (!filter) {
    return std::unexpected("The network block cannot be set up: " + filter.error());
  }
  webkit_user_content_manager_add_filter(impl.content, *filter);
  webkit_user_content_filter_unref(*filter);

  WebKitSettings* view_settings = webkit_settings_new();
  // Older engines prefetch names from links; newer ones never do and ignore this.
  g_object_set(view_settings, "enable-dns-prefetching", FALSE, nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(view_settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(view_settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(view_settings, FALSE);
  webkit_settings_set_enable_page_cache(view_settings, FALSE);
  webkit_settings_set_enable_developer_extras(view_settings, FALSE);
  webkit_settings_set_enable_webrtc(view_settings, FALSE);

  impl.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(impl.window);
  gtk_widget_set_name(impl.window, ws.label.c_str());
  gtk_window_set_title(window, ws.title.c_str());
  gtk_window_set_role(window, ws.label.c_str());
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_default_size(window, ws.width, ws.height);
  GdkGeometry hints{};
  hints.min_width = ws.min_width;
  hints.min_height = ws.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_window_icon(window, impl.settings.icons);

  GdkRGBA background{((ws.background_rgb >> 16) & 0xff) / 255.0, ((ws.background_rgb >> 8) & 0xff) / 255.0,
                     (ws.background_rgb & 0xff) / 255.0, 1.0};
  char* rgba_css = gdk_rgba_to_string(&background);
  std::string css = std::string("window { background-color: ") + rgba_css + "; }";
  g_free(rgba_css);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(impl.window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);

  impl.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context, "user-content-manager",
                                           impl.content, "settings", view_settings, nullptr));
  g_object_unref(view_settings);
  webkit_web_view_set_background_color(impl.view, &background);
  GtkWidget* view_widget = GTK_WIDGET(impl.view);
  gtk_widget_add_events(view_widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(impl.view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
  g_signal_connect(impl.view, "create", G_CALLBACK(on_create), &impl);
  g_signal_connect(view_widget, "button-press-event", G_CALLBACK(on_button_press), &impl);
  g_signal_connect(view_widget, "button-release-event", G_CALLBACK(on_button_release), &impl);
  g_signal_connect(view_widget, "motion-notify-event", G_CALLBACK(on_motion), &impl);
  gtk_container_add(GTK_CONTAINER(impl.window), view_widget);

  g_signal_connect(impl.window, "delete-event", G_CALLBACK(on_delete), &impl);
  g_signal_connect(impl.window, "destroy", G_CALLBACK(on_destroy), &impl);
  g_signal_connect(impl.window, "configure-event", G_CALLBACK(on_configure), &impl);
  g_signal_connect(impl.window, "window-state-event", G_CALLBACK(on_window_state), &impl);
  g_signal_connect(impl.window, "focus-in-event", G_CALLBACK(on_focus), &impl);
  g_signal_connect(impl.window, "focus-out-event", G_CALLBACK(on_focus), &impl);

  std::string page_uri = std::string(ORIGIN) + ws.page;
  webkit_web_view_load_uri(impl.view, page_uri.c_str());
  gtk_widget_show_all(impl.window);
  gtk_window_present(window);  // shown with the focus
  return {};
}

std::expected<int, std::string> Shell::run(ExitHandler on_exit) {
  Impl& impl = *impl_;
  if (impl.window == nullptr) {
    return std::unexpected("The window does not exist.");
  }
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        if (self->setup_step) {
          auto outcome = self->setup_step(*self->owner);
          if (!outcome) {
            self->setup_failure = outcome.error();
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          }
        }
        if (self->exit_requested.load()) {
          gtk_main_quit();
        }
        return G_SOURCE_REMOVE;
      },
      &impl, nullptr);
  impl.loop_running = true;
  gtk_main();
  impl.loop_running = false;
  if (impl.setup_failure) {
    return std::unexpected(*impl.setup_failure);
  }
  if (on_exit) {
    on_exit(*this);
  }
  if (impl.window != nullptr) {
    gtk_widget_destroy(impl.window);
  }
  return impl.exit_code.load();
}

void Shell::request_exit(int code) {
  impl_->exit_code.store(code);
  impl_->exit_requested.store(true);
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        if (self->loop_running) {
          gtk_main_quit();
        }
        return G_SOURCE_REMOVE;
      },
      impl_.get());
}

bool Shell::hide_window(std::string_view label) {
  if (label != impl_->settings.window.label || impl_->window == nullptr) {
    return true;  // no such window: nothing to hide
  }
  gtk_widget_hide(impl_->window);
  return !gtk_widget_get_visible(impl_->window);
}

}  // namespace quellmar
