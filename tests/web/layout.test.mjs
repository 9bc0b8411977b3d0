// The fixed surface scaled as a whole to the window, the hidden controls, and the two screenshots.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { suite, shotPath } from "./harness.mjs";

const s = suite({ before, after });

const SIZES = [
  // window, expected transform scale (null: no transform at all)
  [1280, 760, null],
  [1281, 761, null],
  [1290, 766, null],
  [640, 760, 0.5],
  [2560, 760, null],
  [800, 475, 0.625],
  [1632, 969, 1.275],
];

test("the surface scales as a whole from the top left", async () => {
  for (const [width, height, scale] of SIZES) {
    const { page, problems, context } = await s.open({ width, height });
    const { transform, box } = await page.evaluate(() => {
      const r = document.getElementById("plug").getBoundingClientRect();
      return { transform: document.getElementById("fit").style.transform, box: { x: r.x, y: r.y, w: r.width, h: r.height } };
    });
    const label = `${width}x${height}`;
    if (scale === null) {
      assert.equal(transform, "", label);
      assert.deepEqual(box, { x: 0, y: 0, w: 1280, h: 760 }, label);
    } else {
      assert.equal(transform, `scale(${scale})`, label);
      assert.ok(Math.abs(box.w - 1280 * scale) < 0.5 && Math.abs(box.h - 760 * scale) < 0.5, label);
      assert.equal(box.x, 0, label);
      assert.equal(box.y, 0, label);
    }
    // The window-size label reads the host width against the 1088 px base.
    assert.equal(await page.locator("#stZoom").textContent(), Math.round((width / 1088) * 100) + "%", label);
    assert.deepEqual(problems, []);
    await context.close();
  }
});

// On a scaled desktop the web view draws two window pixels per page pixel: the plug-in tells
// the page its zoom (editor pixels per page pixel) and the label, menu and canvas follow it.
test("a zoomed web view reads the size in the editor's pixels and draws the analyser sharp", async () => {
  const { page, problems, context } = await s.open({ width: 544, height: 323, deviceScaleFactor: 2 });
  assert.equal(await page.locator("#stZoom").textContent(), "50%");
  await page.evaluate(() => window.velmoraZoom(2));
  await page.waitForFunction(() => document.getElementById("stZoom").textContent === "100%", null, { timeout: 3000 });
  await page.click("#stZoom");
  await page.locator("#zoomMenu").waitFor({ state: "visible" });
  assert.deepEqual(await page.locator("#zoomMenu button.selected").allTextContents(), ["100 %"]);
  const canvas = await page.evaluate(() => {
    const c = document.getElementById("graph");
    return { backing: c.width, shown: c.getBoundingClientRect().width };
  });
  assert.ok(Math.abs(canvas.backing - canvas.shown * 2) <= 1, JSON.stringify(canvas));
  assert.deepEqual(problems, []);
  await context.close();
});

// Every entry of the size menu with the 1088 px base (a 1920 x 1080 display, whose limit is
// 1711) and with the 1600 px base of a 3840 x 2160 display (limit 2560), and the smallest window.
const heightFor = (w) => Math.floor((w * 760) / 1280);
const MENU_WIDTHS = [800, 816, 924, 1088, 1360, 1632, 1711, 1200, 1600, 2000, 2400, 2560];
const hitTest = fs.readFileSync(new URL("./controls-hit.js", import.meta.url), "utf8");

test("every control is on screen and takes a press at its centre at every window size", async () => {
  for (const width of MENU_WIDTHS) {
    const { page, problems, context } = await s.open({ width, height: heightFor(width), config: { analyser: false } });
    const result = await page.evaluate(hitTest);
    assert.ok(result.looked >= 40, `${width}: only ${result.looked} controls`);
    assert.deepEqual(result.failed, [], `${width}x${heightFor(width)}`);
    assert.deepEqual(problems, []);
    await context.close();
  }
});

test("regions keep their design sizes and hidden controls take no space", async () => {
  const { page, problems, context } = await s.open({ width: 1280, height: 760 });
  const sizes = await page.evaluate(() => {
    const h = (sel) => document.querySelector(sel).getBoundingClientRect().height;
    const w = (sel) => document.querySelector(sel).getBoundingClientRect().width;
    const columns = [...document.querySelectorAll(".vm")].map((el) => el.getBoundingClientRect().width);
    return {
      header: h(".top"), strip: h(".strip"), status: h(".status"), meters: w(".meters"), columns,
      hidden: ["[data-p=recover]", "[data-p=tame]", "#delta", "#limGr"].map((sel) => w(sel) + h(sel)),
      bound: ["recover", "tame", "delta"].map((id) => window.__JUCE__.backend.listeners.eventListeners.has(
        (id === "delta" ? "__juce__toggle" : "__juce__slider") + id)),
    };
  });
  assert.equal(sizes.header, 49);
  assert.equal(sizes.strip, 50);
  assert.equal(sizes.status, 26);
  assert.equal(sizes.meters, 206);
  assert.ok(sizes.columns.every((c) => Math.abs(c - sizes.columns[0]) < 0.05), "level columns are equal: " + sizes.columns);
  assert.deepEqual(sizes.hidden, [0, 0, 0, 0]);
  assert.deepEqual(sizes.bound, [true, true, true]);
  assert.deepEqual(problems, []);
  await context.close();
});

test("long read-outs move no meter column and stay inside the panel", async () => {
  const { page, problems, context } = await s.open({ width: 1280, height: 760, config: { analyser: false } });
  const measure = () => page.evaluate(() => {
    const panel = document.querySelector(".meters").getBoundingClientRect();
    const cols = [...document.querySelectorAll(".vm")].map((el) => Math.round(el.getBoundingClientRect().left));
    const past = [...document.querySelectorAll(".meters *")].some((el) => el.getBoundingClientRect().right > panel.right + 0.5);
    return { cols, past };
  });
  const before = await measure();
  await page.evaluate(() => {
    for (const id of ["inVal", "outVal"]) document.getElementById(id).textContent = "\u2212104.7";
    document.getElementById("fval").textContent = "\u221223.99 dB";
    document.getElementById("inS").textContent = "\u221269.4";
    document.getElementById("outS").textContent = "\u221269.4";
  });
  const afterwards = await measure();
  assert.deepEqual(afterwards.cols, before.cols);
  assert.equal(afterwards.past, false);
  assert.deepEqual(problems, []);
  await context.close();
});

test("screenshots at the design size and the smallest window", async () => {
  for (const [width, height] of [[1280, 760], [800, 475]]) {
    const { page, problems, context } = await s.open({ width, height, query: "?shape=40&compress=25&limiter=1&ceiling=-3" });
    await page.waitForTimeout(1200);
    await page.screenshot({ path: shotPath(`page-${width}x${height}.png`) });
    assert.deepEqual(problems, []);
    await context.close();
  }
});
