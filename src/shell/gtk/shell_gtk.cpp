// The shell on GTK 3 and WebKitGTK 4.1: a window without decorations, resizable
// from its edges, with one web view that loads our page from the "quellmar"
// scheme and talks to the application through a script message handler. This
// file builds the window and runs the loop; each concern has its own file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "shell/gtk/shell_gtk_internal.h"

namespace quellmar {

std::unique_ptr<ShellFront> make_shell_backend() { return std::make_unique<Shell::Impl>(); }

std::expected<void, std::string> Shell::Impl::open_window() {
  Impl& impl = *this;
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected("No display is available.");
  }
  const WindowSettings& ws = impl.settings.window;
  g_set_prgname(impl.settings.application_id.c_str());
  g_set_application_name("Quellmar");
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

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
  register_page_scheme(impl);

  impl.content = webkit_user_content_manager_new();
  if (auto channel = open_command_channel(impl); !channel) {
    return std::unexpected(channel.error());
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
  connect_view_behaviour(impl);
  gtk_container_add(GTK_CONTAINER(impl.window), GTK_WIDGET(impl.view));
  connect_window_chrome(impl);

  std::string page_uri = std::string(ORIGIN) + ws.page;
  webkit_web_view_load_uri(impl.view, page_uri.c_str());
  gtk_widget_show_all(impl.window);
  gtk_window_present(window);  // shown with the focus
  return {};
}

std::expected<int, RunFailure> Shell::Impl::run_loop(ExitHandler on_exit) {
  Impl& impl = *this;
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        if (auto outcome = self->run_setup_step(); !outcome) {
          self->setup_failure = outcome.error();
          gtk_main_quit();
          return G_SOURCE_REMOVE;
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
    return std::unexpected(RunFailure{RunFailureKind::not_started, *impl.setup_failure});
  }
  if (on_exit) {
    on_exit(*owner);
  }
  if (impl.window != nullptr) {
    gtk_widget_destroy(impl.window);
  }
  return impl.exit_code.load();
}

void Shell::Impl::end_loop() {
  exit_requested.store(true);
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        if (self->loop_running) {
          gtk_main_quit();
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

bool Shell::Impl::hide() {
  gtk_widget_hide(window);
  return !gtk_widget_get_visible(window);
}

}  // namespace quellmar
