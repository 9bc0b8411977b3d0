// The page's Content-Security-Policy as served: the page itself breaks none of it, and whatever a
// future slip asks for outside its own files is refused before it leaves the page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { suite } from "./harness.mjs";

const s = suite({ before, after });

// Somewhere else (another origin): answers anything, counts what reached it.
function outsideServer() {
  const server = http.createServer((req, res) => {
    ++server.requests;
    res.writeHead(200, { "Content-Type": "text/plain", "Access-Control-Allow-Origin": "*" }).end("ok");
  });
  server.requests = 0;
  after(() => server.close());
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Each starts one load of its kind from `u` (or code that is not one of the page's files) in the page.
const ATTEMPTS = {
  image: (u) => { new Image().src = u; },
  fetch: (u) => { fetch(u).catch(() => {}); },
  "style sheet": (u) => document.head.append(Object.assign(document.createElement("link"), { rel: "stylesheet", href: u })),
  font: (u) => { new FontFace("Outside", `url(${u})`).load().catch(() => {}); },
  "CSS url()": (u) => { document.body.appendChild(document.createElement("div")).style.backgroundImage = `url(${u})`; },
  frame: (u) => document.body.append(Object.assign(document.createElement("iframe"), { src: u })),
  script: (u) => document.head.append(Object.assign(document.createElement("script"), { src: u })),
  socket: (u) => { new WebSocket(u.replace("http:", "ws:")); },
  "inline script": () => document.head.append(Object.assign(document.createElement("script"), { textContent: "window.ran = 1" })),
  "handler attribute": () => {
    const button = document.body.appendChild(document.createElement("button"));
    button.setAttribute("onclick", "window.ran = 1");
    button.click();
  },
  "string timer": () => setTimeout("window.ran = 1"),
};

test("the page breaks none of its policy, and a load of any kind from elsewhere is refused", async () => {
  const outside = await outsideServer();
  const { page, problems, context } = await s.open({});
  // Any violation by the page itself is one of the harness's problems.
  assert.deepEqual(problems, []);

  for (const [kind, attempt] of Object.entries(ATTEMPTS)) {
    const url = `http://127.0.0.1:${outside.address().port}/${kind.replace(/\W/g, "")}`;
    const refusal = await page.evaluate(`new Promise((resolve) => {
      document.addEventListener("securitypolicyviolation", (e) => resolve(e.effectiveDirective), { once: true });
      setTimeout(() => resolve("not refused"), 2000);
      (${attempt})(${JSON.stringify(url)});
    })`);
    assert.notEqual(refusal, "not refused", kind);
  }
  assert.equal(outside.requests, 0, "requests that reached the outside");
  assert.equal(await page.evaluate(() => window.ran), undefined, "code outside the page's files ran");
  await context.close();
});
