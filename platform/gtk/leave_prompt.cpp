// The prompt a page's beforeunload handler asks for, before the page is
// closed, reloaded or left. The engine's own prompt answers Return with
// "Leave Page" wherever the focus is, which loses what the user typed to a
// key pressed to get rid of a dialog; this one only leaves when the user
// chooses "Leave Page", and Return and Escape stay.

#include "leave_prompt.hpp"

#include <memory>
#include <vector>

#include "gobject.hpp"

namespace platform::gtk {
namespace {

constexpr const char* kTitle = "Leave this page?";
constexpr const char* kDetail = "Changes you made may not be saved.";

// The engine's question, answered exactly once: by a button, or as "stay"
// when the prompt goes any other way (Escape, the window manager, its
// parent window being destroyed). The prompt owns it.
struct LeaveQuestion {
  WebKitScriptDialog* dialog;
  GtkWindow* prompt;
  bool answered = false;
  std::vector<SignalGuard> signals;

  LeaveQuestion(WebKitScriptDialog* asked, GtkWindow* shown)
      : dialog(webkit_script_dialog_ref(asked)), prompt(shown) {}
  LeaveQuestion(const LeaveQuestion&) = delete;
  LeaveQuestion& operator=(const LeaveQuestion&) = delete;
  ~LeaveQuestion() { webkit_script_dialog_unref(dialog); }

  void answer(bool leave) {
    if (answered) return;
    answered = true;
    webkit_script_dialog_confirm_set_confirmed(dialog, leave ? TRUE : FALSE);
    webkit_script_dialog_close(dialog);
  }

  static void on_leave(GtkButton*, LeaveQuestion* self) {
    self->answer(true);
    gtk_window_destroy(self->prompt);
  }
  static void on_stay(GtkButton*, LeaveQuestion* self) {
    self->answer(false);
    gtk_window_destroy(self->prompt);
  }
  static void on_prompt_destroyed(GtkWidget*, LeaveQuestion* self) { self->answer(false); }
};

GtkWidget* wide_button(const char* mnemonic) {
  // The marked label is the button's child rather than its label: GTK 4.8
  // would read a button's label with its marker and then the text again
  // ("_Leave Page Leave Page") to a screen reader.
  GtkWidget* button = gtk_button_new();
  GtkWidget* label = gtk_label_new_with_mnemonic(mnemonic);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), button);
  gtk_button_set_child(GTK_BUTTON(button), label);
  gtk_widget_set_hexpand(button, TRUE);
  return button;
}

}  // namespace

void ask_before_leaving(GtkWindow* parent, WebKitScriptDialog* dialog) {
  auto* prompt = GTK_WINDOW(
      g_object_new(GTK_TYPE_WINDOW, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT_DIALOG, nullptr));
  gtk_window_set_title(prompt, kTitle);
  gtk_window_set_transient_for(prompt, parent);
  gtk_window_set_modal(prompt, TRUE);
  gtk_window_set_destroy_with_parent(prompt, TRUE);
  gtk_window_set_resizable(prompt, FALSE);
  gtk_accessible_update_property(GTK_ACCESSIBLE(prompt), GTK_ACCESSIBLE_PROPERTY_LABEL, kTitle,
                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, kDetail, -1);
  auto* question =
      attach_data(prompt, "leave-question", std::make_unique<LeaveQuestion>(dialog, prompt));
  question->signals.push_back(
      connect<&LeaveQuestion::on_prompt_destroyed>(prompt, "destroy", question));

  GtkWidget* heading = gtk_label_new(kTitle);
  gtk_widget_add_css_class(heading, "title-4");
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  GtkWidget* detail = gtk_label_new(kDetail);
  gtk_label_set_xalign(GTK_LABEL(detail), 0);
  GtkWidget* leave = wide_button("_Leave Page");
  GtkWidget* stay = wide_button("_Stay on Page");
  question->signals.push_back(connect<&LeaveQuestion::on_leave>(leave, "clicked", question));
  question->signals.push_back(connect<&LeaveQuestion::on_stay>(stay, "clicked", question));
  gtk_widget_add_css_class(stay, "suggested-action");
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
  gtk_box_append(GTK_BOX(buttons), leave);
  gtk_box_append(GTK_BOX(buttons), stay);
  gtk_widget_set_margin_top(buttons, 12);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_margin_top(column, 18);
  gtk_widget_set_margin_bottom(column, 18);
  gtk_widget_set_margin_start(column, 18);
  gtk_widget_set_margin_end(column, 18);
  gtk_box_append(GTK_BOX(column), heading);
  gtk_box_append(GTK_BOX(column), detail);
  gtk_box_append(GTK_BOX(column), buttons);
  gtk_window_set_child(prompt, column);

  // Return answers the default button, which stays; Escape closes the
  // prompt, which stays too.
  gtk_window_set_default_widget(prompt, stay);
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, static_cast<GdkModifierType>(0)),
                       gtk_named_action_new("window.close")));
  gtk_widget_add_controller(GTK_WIDGET(prompt), keys);
  gtk_window_present(prompt);
  gtk_widget_grab_focus(stay);
}

}  // namespace platform::gtk
