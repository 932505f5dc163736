/* The floor of the start-up comparison: the least a GTK 4 program can do to
 * show a page with WebKitGTK. One window, one web view, the page loaded
 * directly, no boot page, no policy, no bridge, no persistent website data.
 * Whatever the shell costs above this window is the shell's own.
 *
 * Usage: floor [--software] URL
 *   --software  draws as the program does where OpenGL is software: the
 *               window with cairo, the page without OpenGL.
 */
#include <gtk/gtk.h>
#include <webkit/webkit.h>

static gboolean software = FALSE;

static void on_activate(GtkApplication *app, gpointer url) {
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget *view = webkit_web_view_new();
  if (software) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
  software = argc == 3 && g_strcmp0(argv[1], "--software") == 0;
  if (argc != (software ? 3 : 2)) {
    g_printerr("usage: floor [--software] URL\n");
    return 2;
  }
  /* Read by GTK when it makes the window's renderer. */
  if (software) g_setenv("GSK_RENDERER", "cairo", TRUE);
  /* No application id and no uniqueness: every start is a fresh process,
   * like the first launch of the program it is compared with. */
  GtkApplication *app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), argv[argc - 1]);
  char *program_only[] = {argv[0], NULL};
  int status = g_application_run(G_APPLICATION(app), 1, program_only);
  g_object_unref(app);
  return status;
}
