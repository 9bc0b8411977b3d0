// Evaluated in the page by the browser tests and the editor test under X: every shown control
// must lie inside the window and be what a press at its centre reaches (getBoundingClientRect
// alone misses clipping). Gives the list of controls that fail, and how many were looked at.
(() => {
  const selector = "button, .knob:not(.off) .dial, .knob:not(.off) .rd, .layer, #ab i, #stZoom, #fader, #fval, #ceilSlider, #ceilVal";
  const name = (el) => el.id || (el.closest("[data-p]") && el.closest("[data-p]").dataset.p + " " + el.className)
    || el.dataset.layer || el.dataset.mode || el.textContent.trim().slice(0, 20) || el.tagName;
  const failed = [];
  let looked = 0;
  for (const el of document.querySelectorAll(selector)) {
    if (el.closest("[hidden], .menu") || el.getClientRects().length === 0 || getComputedStyle(el).visibility === "hidden") continue;
    ++looked;
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const hit = x >= 0 && y >= 0 && x < window.innerWidth && y < window.innerHeight ? document.elementFromPoint(x, y) : null;
    if (!hit || !(el === hit || el.contains(hit)))
      failed.push(name(el) + " at " + Math.round(x) + "," + Math.round(y) + " reaches " + (hit ? hit.id || hit.className || hit.tagName : "nothing"));
  }
  return { looked, failed, width: window.innerWidth, height: window.innerHeight };
})()
