// Serves web/ on 127.0.0.1 and drives Debian's Chromium through playwright-core, collecting every
// page error, every failure line the page logs and every refusal by its policy, so a test can
// insist there were none.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const webRoot = path.resolve(here, "../../web");
export const shotDir = process.env.VELMORA_SHOTS || path.resolve(here, "../../build/web-shots");

const TYPES = { ".html": "text/html", ".css": "text/css", ".js": "text/javascript", ".woff2": "font/woff2", ".txt": "text/plain" };
const FAILURE_LINE = /^\[page\] (error: |unhandled rejection: |start failed: )/;
// What Chromium logs when the page's Content-Security-Policy refuses something.
const POLICY_VIOLATION = /Content Security Policy/;

export function serve() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const file = path.normalize(path.join(webRoot, decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname)));
    if (!file.startsWith(webRoot + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

export async function launch() {
  return chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", args: ["--disable-gpu", "--font-render-hinting=none"] });
}

// Opens the page at a window size; `config` reaches mock.js before it runs.
export async function openPage(browser, server, { width = 1280, height = 760, query = "", config = null, deviceScaleFactor = 1 } = {}) {
  // VELMORA_PAGE_LOCALE runs the page as a browser set to that language would (number input, Intl).
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor, locale: process.env.VELMORA_PAGE_LOCALE || undefined });
  const page = await context.newPage();
  const problems = [];
  const logs = [];
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("console", (m) => {
    const text = m.text();
    logs.push(text);
    if (FAILURE_LINE.test(text) || (m.type() === "error" && POLICY_VIOLATION.test(text))) problems.push(text);
  });
  if (config) await page.addInitScript((c) => { window.__velmoraMockConfig = c; }, config);
  const port = server.address().port;
  await page.goto(`http://127.0.0.1:${port}/index.html${query}`);
  return { page, context, problems, logs };
}

// Ready once start-up has run to its end (the test hooks are its last step).
export async function waitReady(page, timeout = 5000) {
  await page.waitForFunction(() => "__velmoraDraws" in window, null, { timeout });
}

// The bridge traffic mock.js recorded for one relay or function, in order.
export async function traffic(page, eventId) {
  return page.evaluate((id) => window.__velmoraMock.traffic.filter((t) => t.eventId === id).map((t) => t.payload), eventId);
}
// Waits until every event the mock queued has reached the page (and any answer it set off too).
export const settle = (page) => page.evaluate(async () => {
  const turn = () => new Promise((resolve) => setTimeout(resolve, 0));
  for (let quiet = 0; quiet < 3;) {
    await turn();
    quiet = window.__velmoraMock.pending() ? 0 : quiet + 1;
  }
});
export const clearTraffic = (page) => page.evaluate(() => { window.__velmoraMock.traffic.length = 0; });
export const mockValue = (page, id) => page.evaluate((i) => window.__velmoraMock.value(i), id);
export const text = (page, selector) => page.locator(selector).textContent();

// Centre of an element in window coordinates.
export async function centre(page, selector) {
  const b = await page.locator(selector).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2, box: b };
}

// One suite: a browser and a server for all its tests, and no page error or failure line allowed.
export function suite(t) {
  const state = { browser: null, server: null, opened: [] };
  t.before(async () => {
    state.server = await serve();
    state.browser = await launch();
  });
  t.after(async () => {
    await state.browser?.close();
    state.server?.close();
  });
  state.open = async (options) => {
    const opened = await openPage(state.browser, state.server, options);
    await waitReady(opened.page, options?.readyTimeout);
    state.opened.push(opened);
    return opened;
  };
  return state;
}

export function shotPath(name) {
  fs.mkdirSync(shotDir, { recursive: true });
  return path.join(shotDir, name);
}
