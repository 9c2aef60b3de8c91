#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "platform/message_box.h"

namespace quellmar {

void show_message(std::string_view text) {
  const std::string message(text);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s: %s\n", std::string(MESSAGE_CAPTION).c_str(), message.c_str());
    return;
  }
  // The text goes in as an argument, never as the format: a cause may hold a '%'.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(MESSAGE_CAPTION).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let the dialog leave the screen before the caller goes on (and usually ends the process).
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace quellmar
