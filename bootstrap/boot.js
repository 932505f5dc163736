// The boot page: probes the product origin, then hands the window over to the
// product page, or shows the offline screen; with reason=browser-sign-in it
// shows the sign-in help screen instead. The shell also sends a window here
// when a product page could not be shown: reason=offline, insecure or crashed
// show that screen at once, and its button goes back to the path.
"use strict";

(function () {
  // Written at build time from the product origin setting of the shell.
  const PRODUCT_ORIGIN = "@OSTREL_PRODUCT_ORIGIN@";
  const DEFAULT_PATH = "/directory";
  const PROBE_PATH = "/directory/manifest.webmanifest";
  const PROBE_TIMEOUT_MS = 15000;

  // Any page can link to the boot page, so the path is checked again here
  // even though the shell already wrote a valid one.
  function validatedPath(raw) {
    if (raw === null || !raw.startsWith("/") || raw.startsWith("//") || raw.includes("\\")) {
      return DEFAULT_PATH;
    }
    let resolved;
    try {
      resolved = new URL(raw, PRODUCT_ORIGIN);
    } catch {
      return DEFAULT_PATH;
    }
    // The parser drops tabs and line feeds, so "/\t/host" only shows itself
    // as a foreign origin after parsing; the origin check catches it.
    if (resolved.origin !== new URL(PRODUCT_ORIGIN).origin) {
      return DEFAULT_PATH;
    }
    return resolved.pathname + resolved.search + resolved.hash;
  }

  function showState(name) {
    for (const element of document.querySelectorAll("[data-state]")) {
      element.hidden = element.dataset.state !== name;
    }
    const shown = document.querySelector(`[data-state="${name}"]`);
    if (shown !== null) {
      // Screen readers read out an element added to the live region, but
      // not one that only stops being hidden: the shown state is taken out
      // and put back in its place, which looks the same.
      const parent = shown.parentNode;
      const next = shown.nextSibling;
      shown.remove();
      parent.insertBefore(shown, next);
    }
    const button = shown === null ? null : shown.querySelector("button");
    if (button !== null) {
      button.focus();
    }
  }

  // In no-cors mode the answer is opaque and its status unreadable, so any
  // answer at all proves that the network path to the origin works.
  async function probe() {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
    try {
      await fetch(PRODUCT_ORIGIN + PROBE_PATH, {
        mode: "no-cors",
        cache: "no-store",
        signal: controller.signal,
      });
      return true;
    } catch {
      return false;
    } finally {
      clearTimeout(timer);
    }
  }

  // Replacing the history entry keeps the boot page out of the back list.
  async function start(path) {
    showState("loading");
    if (await probe()) {
      window.location.replace(PRODUCT_ORIGIN + path);
    } else {
      showState("offline");
    }
  }

  const query = new URLSearchParams(window.location.search);
  const path = validatedPath(query.get("path"));

  document.querySelector('[data-action="retry"]').addEventListener("click", () => {
    start(path);
  });
  document.querySelector('[data-action="sign-in"]').addEventListener("click", () => {
    window.location.replace(PRODUCT_ORIGIN + "/sign-in");
  });
  // After an untrusted certificate or a crash the network path is not in
  // doubt, and a probe cannot tell a bad certificate from no network: the
  // page itself is opened again, and the shell judges how that goes.
  for (const button of document.querySelectorAll('[data-action="open"]')) {
    button.addEventListener("click", () => {
      window.location.replace(PRODUCT_ORIGIN + path);
    });
  }

  // Screens shown for a page that failed; any other value means nothing.
  const FAILURE_SCREENS = ["offline", "insecure", "crashed"];
  const reason = query.get("reason");
  if (reason === "browser-sign-in") {
    showState("browser-sign-in");
  } else if (FAILURE_SCREENS.includes(reason)) {
    showState(reason);
  } else {
    start(path);
  }
})();
