#pragma once

#include <juce_core/juce_core.h>

// Script that starts a load to `outside` of each kind a page can make, then a navigation. The
// page's side of each refusal ends up in window.outsideLoads ("image refused, fetch refused, ..."),
// the directives of its own policy that refused something in window.outsideViolations. Loads the
// page hears nothing of (a CSS background, a frame, the navigation) only the server can show refused.
inline juce::String outsideLoadProbe (const juce::String& outside)
{
    return juce::String (R"js((() => {
  const outside = "OUTSIDE";
  window.outsideViolations = [];
  document.addEventListener("securitypolicyviolation", (e) => window.outsideViolations.push(e.effectiveDirective));
  const element = (tag, properties) => Object.assign(document.createElement(tag), properties);
  // A refusal may come as an error event, a rejection or an exception.
  const settle = (start) => new Promise((resolve) => start(() => resolve("loaded"), () => resolve("refused"))).catch(() => "refused");
  const loads = {
    image: settle((ok, no) => element("img", { onload: ok, onerror: no, src: outside + "image.png" })),
    fetch: settle((ok, no) => fetch(outside + "data.json").then(ok, no)),
    styleSheet: settle((ok, no) => document.head.append(element("link", { rel: "stylesheet", onload: ok, onerror: no, href: outside + "sheet.css" }))),
    font: settle((ok, no) => new FontFace("Outside", "url(" + outside + "font.woff2)").load().then(ok, no)),
    socket: settle((ok, no) => Object.assign(new WebSocket(outside.replace("http:", "ws:")), { onopen: ok, onerror: no })),
  };
  const box = element("div");
  Object.assign(box.style, { width: "20px", height: "20px", backgroundImage: "url(" + outside + "background.png)" });
  document.body.append(box, element("iframe", { src: outside + "frame.html" }));
  location.assign(outside + "page.html");
  Promise.all(Object.entries(loads).map(([kind, load]) => load.then((result) => kind + " " + result)))
    .then((results) => { window.outsideLoads = results.join(", "); });
})())js")
        .replace ("OUTSIDE", outside);
}
