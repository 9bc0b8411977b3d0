// Start-up waits: a native function that never answers holds up nothing for longer than its time-out.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite, mockValue, text } from "./harness.mjs";

const s = suite({ before, after });

test("the page starts with the mock's values and version", async () => {
  const { page, problems, context } = await s.open({ query: "?motion=0&surgical=1" });
  assert.equal(await text(page, "#stVersion"), "browser preview");
  assert.equal(await page.locator("#plug").getAttribute("data-mode"), "surgical");
  assert.equal(await text(page, "#modeDesc"), "Fast and precise. Catches every resonance the moment it appears.");
  assert.equal(await page.locator("#mode [data-mode=surgical]").getAttribute("aria-checked"), "true");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a held getInfo falls back after 8 s, and its late answer still arrives", async () => {
  const started = Date.now();
  const { page, problems, logs, context } = await s.open({ config: { hold: ["getInfo"] }, readyTimeout: 12000 });
  const waited = Date.now() - started;
  assert.ok(waited >= 7500, `ready after ${waited} ms`);
  assert.ok(logs.includes("[page] getInfo: no answer after 8000 ms, going on without it"));
  assert.equal(await text(page, "#stVersion"), "");
  // The page is usable: a knob still works.
  await page.click("#bypass");
  assert.equal(await mockValue(page, "bypass"), true);
  await page.evaluate(() => window.__velmoraMock.release("getInfo"));
  await page.waitForFunction(() => document.getElementById("stVersion").textContent === "browser preview");
  assert.deepEqual(problems, []);
  await context.close();
});

test("held defaults, interface state and sizes fall back after 3 s each", async () => {
  const { page, problems, logs, context } = await s.open({
    config: { hold: ["getParameterDefaults", "getSizes"] }, query: "?shape=30", readyTimeout: 9000,
  });
  for (const name of ["getParameterDefaults", "getSizes"])
    assert.ok(logs.includes(`[page] ${name}: no answer after 3000 ms, going on without it`), name);
  // Without defaults a double-click on a knob does nothing.
  await page.dblclick("[data-p=shape] .dial");
  assert.equal(await mockValue(page, "shape"), 30);
  assert.equal(await text(page, "#stZoom"), "118%");
  assert.deepEqual(problems, []);
  await context.close();
});

test("interface state given as text is read like typed values", async () => {
  // Restored state comes back as text: "0" hides a layer, "0.3" is a stored Speed.
  const second = await s.open({ config: { analyser: false, ui: { average: "0", target: "1", "speed.balanced": "0.3" } } });
  const layers = await second.page.evaluate(() => [...document.querySelectorAll(".layer")].map((el) => el.classList.contains("on")));
  assert.deepEqual(layers, [true, false, true, true]);
  await second.page.click("#mode [data-mode=balanced]");
  assert.equal(await mockValue(second.page, "speed"), 30);
  assert.equal(await mockValue(second.page, "motion"), 0);
  assert.equal(await mockValue(second.page, "surgical"), false);
  await second.page.click("#mode [data-mode=musical]");
  assert.equal(await mockValue(second.page, "speed"), 50);
  assert.deepEqual(second.problems, []);
  await second.context.close();
});
