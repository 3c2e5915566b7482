// The agent cursor's one hook: the controller moves the window and calls press() after a pressing
// move. The page never talks to the native side.
(function () {
  "use strict";

  var arrow = document.getElementById("arrow");
  var container = document.getElementById("cursor");

  function press() {
    if (arrow) {
      arrow.style.transform = "scale(.82)";
      setTimeout(function () {
        arrow.style.transform = "scale(1)";
      }, 120);
    }
    if (!container) return;

    var ring = document.createElement("div");
    ring.className = "ripple";
    container.appendChild(ring);
    function done() {
      if (ring.parentNode) ring.parentNode.removeChild(ring);
    }
    // The ring goes within 700 ms even where animations are missing or never finish.
    setTimeout(done, 700);
    if (typeof ring.animate !== "function") return;
    try {
      var animation = ring.animate(
        [
          { transform: "scale(0.35)", opacity: 0.95 },
          { transform: "scale(1.7)", opacity: 0 },
        ],
        { duration: 480, easing: "ease-out", fill: "forwards" },
      );
      animation.onfinish = done;
      animation.oncancel = done;
    } catch (_) {
      // The plain ring stays until the timer above removes it.
    }
  }

  window.__agentCursor = { press: press };
})();
