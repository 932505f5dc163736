// The native bridge: installs window.__OSTREL_NATIVE__ on pages of the
// product origin. The build writes in the shell-kind word and the name of the
// platform's command entry; the shell fills in the origin and the platform
// word when it creates a window, and runs this in the window's top frame at
// document start, before any page script. The
// native side checks every call again; this script only keeps the object off
// other pages and holds its shape fixed.
;(function installOstrelNativeBridge(window, document) {
  'use strict';
  var ORIGIN = "__OSTREL_ORIGIN__";
  var PLATFORM = "__OSTREL_PLATFORM__";
  var SHELL = "@OSTREL_SHELL_KIND@";
  var GLOBAL = '__OSTREL_NATIVE__';
  var ENTRY = "@OSTREL_COMMAND_ENTRY@";

  if (!window || !document) return;
  if (window.location.origin !== ORIGIN) return;
  if (Object.prototype.hasOwnProperty.call(window, GLOBAL)) return;

  // The command entry is looked up at each call, so the order in which the
  // platform's entry and this script were installed does not matter.
  function call(command, args) {
    var entry = window[ENTRY];
    if (!entry || typeof entry.invoke !== 'function') {
      return Promise.reject(new Error('Ostrel app bridge is not ready'));
    }
    return entry.invoke(command, args);
  }

  function notify(input) {
    if (!input || typeof input.title !== 'string') {
      return Promise.reject(new TypeError('notify needs a title string'));
    }
    var request = { title: input.title };
    if (typeof input.body === 'string') request.body = input.body;
    return call('native_notify', { request: request });
  }

  function info() {
    return call('native_info');
  }

  Object.defineProperty(window, GLOBAL, {
    value: Object.freeze({
      shell: SHELL,
      bridgeVersion: 1,
      platform: PLATFORM,
      notify: notify,
      info: info
    }),
    enumerable: false,
    configurable: false,
    writable: false
  });

  function mark() {
    var root = document.documentElement;
    if (!root) return;
    root.setAttribute('data-native-shell', SHELL);
    root.setAttribute('data-native-platform', PLATFORM);
  }

  // At document start the root element may not exist yet, and the parser may
  // replace attributes set before the html element arrived: marking again
  // once the document is parsed makes the markers stick.
  mark();
  document.addEventListener('DOMContentLoaded', mark, { once: true });
})(typeof window === 'undefined' ? undefined : window,
   typeof document === 'undefined' ? undefined : document);
