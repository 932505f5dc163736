#pragma once

// The page's focus on its own document, for a screen reader.
//
// WebKitGTK reports a focused accessible object only for a focused element:
// a page that has loaded with nothing focused in it gives a screen reader no
// focus inside the document, and Orca, whose focus then stays on the view's
// own panel, does not read the page ("Finished loading" and nothing more)
// and sends its page keys to the page as text. Moving the page's focus onto
// its document gives the engine a focused element to report.

#include <webkit/webkit.h>

namespace platform::gtk {

// Once a top-frame page of `view` has loaded: when nothing in it has the
// focus (its active element is the body), the page's focus goes to its main
// landmark, or else its body, made focusable with tabindex -1 until the
// focus moves on. A page that focused an element itself, or that the user
// has clicked into (or that the history brings back with one), keeps its
// focus there, focused anew (blur, then focus, as when the window loses and
// regains the focus) so that the engine reports it.
void focus_document(WebKitWebView* view);

}  // namespace platform::gtk
