// What a window's pages are granted (permission_requests.hpp).

#include "permission_requests.hpp"

namespace platform::gtk {
namespace {

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, WebKitWebView*) {
  if (!WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return FALSE;
  webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

SignalGuard answer_permission_requests(WebKitWebView* view) {
  return connect<&on_permission_request>(view, "permission-request", view);
}

}  // namespace platform::gtk
