/* The floor of the start-up comparison: the least a GTK 4 program can do to
 * show a page with WebKitGTK. One window, one web view, the page loaded
 * directly, no boot page, no policy, no bridge, no persistent website data.
 * Whatever the shell costs above this window is the shell's own.
 *
 * Usage: floor URL
 */
#include <gtk/gtk.h>
#include <webkit/webkit.h>

static void on_activate(GtkApplication *app, gpointer url) {
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget *view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
  if (argc != 2) {
    g_printerr("usage: floor URL\n");
    return 2;
  }
  /* No application id and no uniqueness: every start is a fresh process,
   * like the first launch of the program it is compared with. */
  GtkApplication *app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), argv[1]);
  char *program_only[] = {argv[0], NULL};
  int status = g_application_run(G_APPLICATION(app), 1, program_only);
  g_object_unref(app);
  return status;
}
