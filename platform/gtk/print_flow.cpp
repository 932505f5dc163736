// A window's printing (print_flow.hpp).

#include "print_flow.hpp"

#include <gtk/gtkunixprint.h>

namespace platform::gtk {

PrintFlow::PrintFlow(GtkWindow* parent, WebKitWebView* view) : parent_(parent) { follow(view); }

void PrintFlow::follow(WebKitWebView* view) {
  view_ = view;
  page_asks_.reset();
  page_asks_.emplace(connect<&PrintFlow::on_page_asks>(view, "print", this));
}

gboolean PrintFlow::on_page_asks(WebKitWebView*, WebKitPrintOperation*, PrintFlow* self) {
  self->print();
  return TRUE;
}

void PrintFlow::print() {
  // One print dialog per window: asking again (the menu, or a page calling
  // window.print() meanwhile) brings the open one forward, whose answer is
  // still awaited.
  if (dialog_) {
    gtk_window_present(dialog_.get());
    return;
  }
  // The engine's own dialog call returns at once without a dialog on this
  // toolkit version, so the window shows GTK's print dialog itself and
  // hands the user's choices to a print operation of the web view.
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent_);
  auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_embed_page_setup(print_dialog, TRUE);
  gtk_print_unix_dialog_set_manual_capabilities(
      print_dialog,
      static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_PAGE_SET |
                                        GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                        GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE));
  if (settings_) gtk_print_unix_dialog_set_settings(print_dialog, settings_.get());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  response_.emplace(connect<&PrintFlow::on_response>(dialog, "response", this));
  dialog_ = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(dialog));
  gtk_window_present(GTK_WINDOW(dialog));
}

void PrintFlow::on_response(GtkDialog* dialog, int response, PrintFlow* self) {
  auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  if (response == GTK_RESPONSE_OK) {
    self->settings_ = adopt(gtk_print_unix_dialog_get_settings(print_dialog));
    auto operation = adopt(webkit_print_operation_new(self->view_));
    webkit_print_operation_set_print_settings(operation.get(), self->settings_.get());
    webkit_print_operation_set_page_setup(operation.get(),
                                          gtk_print_unix_dialog_get_page_setup(print_dialog));
    // The operation keeps itself alive until the job is sent.
    webkit_print_operation_print(operation.get());
  }
  self->response_.reset();
  self->dialog_ = {};
  gtk_window_destroy(GTK_WINDOW(dialog));
}

}  // namespace platform::gtk
