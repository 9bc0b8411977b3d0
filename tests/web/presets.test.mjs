// Modes with their own speeds, presets through the menu, A/B, undo and redo, the self-test, and the
// page's own cost at 30 analyser frames a second.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite, mockValue, text, settle } from "./harness.mjs";

const waitValue = (page, id, wanted) =>
  page.waitForFunction(([i, v]) => window.__velmoraMock.value(i) === v, [id, wanted]);
const waitText = (page, selector, wanted) =>
  page.waitForFunction(([sel, t]) => document.querySelector(sel).textContent === t, [selector, wanted]);

const s = suite({ before, after });

test("each mode keeps its own Speed and shows its accent", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  const mode = (m) => page.click(`#mode [data-mode=${m}]`);
  await page.evaluate(() => window.__velmoraMock.set("speed", 30));
  await settle(page);
  await mode("balanced");
  assert.equal(await mockValue(page, "motion"), 0);
  assert.equal(await mockValue(page, "surgical"), false);
  assert.equal(await mockValue(page, "speed"), 75);
  await mode("surgical");
  assert.equal(await mockValue(page, "surgical"), true);
  assert.equal(await mockValue(page, "speed"), 100);
  await mode("musical");
  assert.equal(await mockValue(page, "speed"), 30);
  const stored = await page.evaluate(() => window.__velmoraMock.traffic.filter((t) => t.eventId === "__juce__invoke" && t.payload.name === "setUiState").map((t) => t.payload.params));
  assert.deepEqual(stored.slice(-3), [["speed.musical", 0.3], ["speed.balanced", 0.75], ["speed.surgical", 1]]);
  // A change from outside (automation) shows the mode too.
  await page.evaluate(() => { window.__velmoraMock.set("motion", 0); window.__velmoraMock.set("surgical", true); });
  await page.waitForTimeout(700);
  assert.equal(await page.evaluate(() => window.__velmoraShownMode), "surgical");
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("plug")).getPropertyValue("--acc").trim()), "rgb(63, 208, 176)");
  const [thumb, button] = await page.evaluate(() => [document.getElementById("modeThumb"), document.querySelector("#mode [data-mode=surgical]")]
    .map((el) => el.getBoundingClientRect().left));
  assert.ok(Math.abs(thumb - button) <= 2);
  assert.deepEqual(problems, []);
  await context.close();
});

const NAMES = ['Say "hi" & <b>bold</b>', "Vocal", "A&B <script>x</script>"];

test("presets: save, list, load, arrows, delete, names shown as text", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  // Saved: the title shows `shown`; refused: the message takes the field's placeholder.
  const saveAs = async (name, shown) => {
    await page.click("#presetName");
    await page.click('#presetMenu:not([hidden]) [data-act="saveas"]');
    const field = page.locator("#presetMenu:not([hidden]) .valedit");
    await field.fill(name);
    await field.press("Enter");
    if (shown) await waitText(page, "#presetTitle", shown);
    else await page.waitForFunction(() => document.querySelector("#presetMenu .valedit").placeholder !== "Preset name");
  };
  await page.evaluate(() => window.__velmoraMock.set("tilt", 1.25));
  await saveAs(NAMES[0], NAMES[0]);
  assert.equal(await text(page, "#presetSub"), "User");
  assert.equal(await page.locator("#presetTitle b").count(), 0, "no markup from a name");
  // Saving under "Default" is refused, and the message takes the field's placeholder.
  await saveAs("Default", null);
  assert.equal(await page.locator("#presetMenu .valedit").getAttribute("placeholder"), "Choose a name other than Default.");
  await page.keyboard.press("Escape");
  assert.equal(await page.locator("#presetMenu").isHidden(), true);

  // A user preset named like the built-in one gets a key of its own.
  await page.evaluate(() => window.__velmoraMock.set("tilt", -1));
  await saveAs(NAMES[1], "Vocal (user)");
  await saveAs(NAMES[2], NAMES[2]);
  await page.waitForFunction(() => document.getElementById("presetMenu").hidden);
  await page.waitForTimeout(400);
  await page.evaluate(() => window.__velmoraMock.set("tilt", 0.5));
  await settle(page);
  assert.equal(await text(page, "#presetSub"), "User · modified");

  await page.click("#presetName");
  await page.locator("#presetMenu").waitFor({ state: "visible" });
  const entries = await page.locator("#presetMenu button").evaluateAll((bs) => bs.map((b) => b.firstChild.textContent));
  assert.deepEqual(entries.slice(0, 5), ["Default", "Vocal", "A&B <script>x</script>", NAMES[0], "Vocal (user)"]);
  assert.equal(await page.locator("#presetMenu script, #presetMenu b").count(), 0);
  await page.locator("#presetMenu button", { hasText: NAMES[0] }).click();
  await waitText(page, "#presetTitle", NAMES[0]);
  assert.equal(await mockValue(page, "tilt"), 1.25);
  assert.equal(await text(page, "#presetSub"), "User");

  // Arrows run Default, Vocal, then the user presets in order, wrapping.
  for (const [arrow, title] of [["#presetNext", "Vocal (user)"], ["#presetNext", "Default"], ["#presetNext", "Vocal"],
    ["#presetPrev", "Default"], ["#presetPrev", "Vocal (user)"]]) {
    await page.click(arrow);
    await waitText(page, "#presetTitle", title);
  }
  await page.click("#presetNext");
  await page.click("#presetNext");
  await waitText(page, "#presetTitle", "Vocal");
  assert.equal(await text(page, "#presetSub"), "Factory");
  await page.click("#presetPrev");
  await page.click("#presetPrev");
  await waitText(page, "#presetTitle", "Vocal (user)");

  // Delete takes two clicks and leaves "Default", modified.
  await page.click("#presetName");
  const del = page.locator('#presetMenu [data-act="delete"]');
  await del.click();
  assert.equal(await del.textContent(), "Click again to move it to the Trash");
  await del.click();
  await waitText(page, "#presetTitle", "Default");
  assert.equal(await text(page, "#presetSub"), "Factory · modified");
  assert.deepEqual(await page.evaluate(() => window.__velmoraMock.traffic.filter((t) => t.payload && t.payload.name === "listPresets").length > 0), true);
  assert.deepEqual(problems, []);
  await context.close();
});

test("the modified mark is the plug-in's: at opening, after changes from outside, undo and A/B", async () => {
  // Opened on settings off the loaded preset, as after a project or the editor is reopened.
  const { page, problems, context } = await s.open({ query: "?tilt=1", config: { analyser: false } });
  const shows = (mark) => waitText(page, "#presetSub", mark);
  await shows("Factory · modified");
  await page.evaluate(() => window.__velmoraMock.set("tilt", 0)); // automation puts it back
  await shows("Factory");
  await page.click("[data-p=tilt] .rd");
  await page.locator("[data-p=tilt] .valedit").fill("2");
  await page.keyboard.press("Enter");
  await shows("Factory · modified");
  await page.click("#undo");
  await waitValue(page, "tilt", 0);
  await shows("Factory");
  await page.click("#ab i[data-slot='1']");
  await waitText(page, "#ab i.sel", "B");
  await page.evaluate(() => window.__velmoraMock.set("tilt", 2));
  await shows("Factory · modified");
  await page.click("#ab i[data-slot='0']");
  await waitValue(page, "tilt", 0);
  await shows("Factory");
  assert.deepEqual(problems, []);
  await context.close();
});

test("A/B letters, copy, undo and redo buttons", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  assert.equal(await page.locator("#undo").isDisabled(), false);
  await page.evaluate(() => window.__velmoraMock.emit("status", { canUndo: false, canRedo: false }));
  await page.waitForFunction(() => document.getElementById("undo").disabled);
  await page.click("[data-p=tilt] .rd");
  await page.locator("[data-p=tilt] .valedit").fill("2");
  await page.keyboard.press("Enter");
  await page.evaluate(() => window.__velmoraMock.emit("status", { canUndo: true }));
  await page.waitForFunction(() => !document.getElementById("undo").disabled);
  await page.click("#undo");
  await waitValue(page, "tilt", 0);
  // The answer's status enables Redo.
  await page.waitForFunction(() => !document.getElementById("redo").disabled);
  await page.click("#redo");
  await waitValue(page, "tilt", 2);
  // B, then a change there; A brings +2 back, B -2; a click between the letters switches.
  await page.click("#ab i[data-slot='1']");
  await waitText(page, "#ab i.sel", "B");
  await page.evaluate(() => window.__velmoraMock.set("tilt", -2));
  await page.click("#ab i[data-slot='0']");
  await waitValue(page, "tilt", 2);
  // The box's own click goes by the letter shown, which comes with the answer after the value.
  await waitText(page, "#ab i.sel", "A");
  // A click on the box itself, outside both letters: the other slot.
  await page.evaluate(() => document.getElementById("ab").click());
  await waitText(page, "#ab i.sel", "B");
  await waitValue(page, "tilt", -2);
  await page.click("#abCopy");
  await page.click("#ab i[data-slot='0']");
  await waitText(page, "#ab i.sel", "A");
  assert.equal(await mockValue(page, "tilt"), -2, "A holds the copy");
  assert.deepEqual(problems, []);
  await context.close();
});

test("hints and the window-size menu", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  await page.evaluate(() => document.querySelector("[data-p=shape]").addEventListener("mouseenter", () => { window.hoveredAt = performance.now(); }));
  await page.hover("[data-p=shape] .cap");
  await page.waitForFunction(() => window.__velmoraExplain !== "" && (window.shownAt = performance.now()), null, { timeout: 3000, polling: 10 });
  const pause = await page.evaluate(() => window.shownAt - window.hoveredAt);
  assert.ok(pause >= 270, `shown after the pause, not ${pause} ms`);
  assert.match(await page.evaluate(() => window.__velmoraExplain), /^ShapeThe slow, EQ-like path/);
  await page.mouse.move(5, 300);
  await settle(page);
  assert.equal(await page.evaluate(() => window.__velmoraExplain), "");
  await page.click("#stZoom");
  await page.locator("#zoomMenu").waitFor({ state: "visible" });
  const entries = await page.locator("#zoomMenu button").allTextContents();
  assert.deepEqual(entries, ["Full screen", "150 %", "125 %", "100 %", "85 %", "75 %"]);
  await page.locator("#zoomMenu button", { hasText: "75 %" }).click();
  assert.equal(await page.locator("#zoomMenu").isHidden(), true);
  assert.deepEqual(await page.evaluate(() => window.__velmoraMock.traffic.filter((t) => t.payload && t.payload.name === "setZoom").map((t) => t.payload.params)), [[75]]);
  assert.deepEqual(problems, []);
  await context.close();
});

test("the self-test runs in the browser and reports", async () => {
  const { page, problems, context } = await s.open({ config: { selfTest: true } });
  await page.waitForFunction(() => window.__velmoraMock.report, null, { timeout: 30000 });
  const report = await page.evaluate(() => window.__velmoraMock.report);
  // The mock neither resizes the window nor holds the built-in preset's values.
  const MOCK_LIMITS = ["75 % is narrower", "previous goes to the built-in Vocal with its values"];
  const failed = report.interactions.filter((c) => !c.ok && !MOCK_LIMITS.includes(c.name));
  assert.deepEqual(failed, []);
  assert.ok(report.interactions.length > 70);
  assert.equal(report.interactions.at(-1).name, "the menu's Default entry resets everything");
  assert.equal(Object.keys(report.sliders).length, 32);
  assert.ok(Object.values(report.sliders).every((v) => typeof v === "number"));
  assert.equal(report.domKnobs, 10);
  assert.equal(report.graphValid, true);
  assert.equal(report.fontLoaded, true);
  assert.ok(report.frames > 10);
  assert.deepEqual(report.errors, []);
  assert.ok("canUndo" in report.functions.undo && report.functions.abSelectB.ab === 1);
  // Nothing the test pointed at is left on screen.
  assert.deepEqual(await page.evaluate(() => ["nodechip", "cursorchip"].filter((id) => !document.getElementById(id).hidden)), []);
  assert.deepEqual(problems, []);
  await context.close();
});

test("the page's script time at 30 analyser frames a second", async () => {
  // The frames come ready-made, so the figure is the page's own work (parsing included), not the mock's.
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  await page.evaluate(() => {
    const erb = (f) => 21.4 * Math.log10(1 + 0.00437 * f);
    const hz = [];
    for (let i = 0; i < 128; ++i) hz.push((Math.pow(10, (erb(20) + (erb(20000) - erb(20)) * i / 127) / 21.4) - 1) / 0.00437);
    const frames = [];
    for (let k = 0; k < 30; ++k) {
      const wobble = (i) => Math.round(16 * Math.sin(0.7 * i + k) * Math.sin(0.13 * i + 0.4 * k));
      const reference = hz.map((f) => Math.round((-3.2 * Math.log2(f / 1000) - 42) * 10));
      const curve = hz.map((f, i) => Math.round(30 * Math.sin(0.05 * i + 0.2 * k)));
      frames.push(JSON.stringify({ valid: true, output: reference.map((r, i) => r + wobble(i)), input: reference, target: reference, reference, curve,
        fineCurve: Array.from({ length: 256 }, (_, i) => Math.round(300 * Math.sin(0.025 * i + 0.2 * k))), curveSide: [], outputSide: [], targetSide: [],
        makeup: -80, inM: -150, inS: -142, outM: -146, outS: -141, inRms: -162, outRms: -158, inPk: -31, outPk: -24, tp: -12, corr: 72, limGr: 0 }));
    }
    let k = 0;
    setInterval(() => window.__JUCE__.backend.emitByBackend("analyser", frames[k++ % frames.length]), 33);
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metric = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  await page.waitForTimeout(500);
  const before = await metric();
  await page.waitForTimeout(4000);
  const afterwards = await metric();
  const seconds = afterwards.Timestamp - before.Timestamp;
  const per = (key) => ((afterwards[key] - before[key]) / seconds) * 1000;
  console.log(`page cost at 30 frames/s: script ${per("ScriptDuration").toFixed(1)} ms/s, style ${per("RecalcStyleDuration").toFixed(1)} ms/s, layout ${per("LayoutDuration").toFixed(1)} ms/s`);
  assert.ok(per("ScriptDuration") < 250, "script time per second");
  assert.deepEqual(problems, []);
  await context.close();
});
