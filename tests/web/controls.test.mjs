// Each control bound both ways to its relay, every change one gesture, typed values, focus rules.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite, traffic, clearTraffic, mockValue, text, centre, settle } from "./harness.mjs";

const s = suite({ before, after });
const near = (actual, expected, tolerance, label) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label}: ${actual} is not within ${tolerance} of ${expected}`);

// The relay traffic of one parameter, reduced to event types (value changes collapsed to "v").
async function gestureShape(page, relay) {
  const events = await traffic(page, relay);
  const kinds = events.map((e) => (e.eventType === "valueChanged" ? "v" : e.eventType));
  return kinds.filter((k, i) => !(k === "v" && kinds[i - 1] === "v")).join(" ");
}

for (const [width, height] of [[1280, 760], [800, 475]]) {
  test(`knob drag, wheel, keys and double-click at ${width}x${height}`, async () => {
    const { page, problems, context } = await s.open({ width, height, config: { analyser: false } });
    const scale = height / 760;
    const knob = await centre(page, "[data-p=shape] .dial");
    await clearTraffic(page);
    await page.mouse.move(knob.x, knob.y);
    await page.mouse.down();
    assert.equal(await page.locator("[data-p=shape]").evaluate((el) => el.classList.contains("turning")), true);
    for (let i = 1; i <= 5; ++i) await page.mouse.move(knob.x, knob.y - (190 / 4) * scale * (i / 5));
    await page.mouse.up();
    // The mouse moves in whole pixels: one pixel is about 0.5 % at these scales.
    near(await mockValue(page, "shape"), 25, 0.6, "a quarter of 190 design px up");
    assert.equal(await gestureShape(page, "__juce__slidershape"), "sliderDragStarted v sliderDragEnded");
    assert.equal(await text(page, "[data-p=shape] .rd"), (await mockValue(page, "shape")).toFixed(1) + " %");

    const dragged = await mockValue(page, "shape");
    await clearTraffic(page);
    // The drag ended above the knob; the wheel turns what is under the pointer.
    await page.mouse.move(knob.x, knob.y);
    await page.mouse.wheel(0, -100);
    await settle(page);
    near(await mockValue(page, "shape"), dragged + 1, 0.06, "one wheel notch");
    assert.equal(await gestureShape(page, "__juce__slidershape"), "sliderDragStarted v sliderDragEnded");

    await page.keyboard.press("ArrowUp");
    near(await mockValue(page, "shape"), dragged + 3, 0.06, "ArrowUp");
    await page.keyboard.press("Shift+ArrowDown");
    near(await mockValue(page, "shape"), dragged + 2.8, 0.06, "Shift+ArrowDown");

    await page.mouse.dblclick(knob.x, knob.y);
    await settle(page);
    assert.equal(await mockValue(page, "shape"), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });
}

test("Shift pressed halfway through a drag does not make the value jump", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  const knob = await centre(page, "[data-p=compress] .dial");
  await page.mouse.move(knob.x, knob.y);
  await page.mouse.down();
  await page.mouse.move(knob.x, knob.y - 38);
  const before = await mockValue(page, "compress");
  await page.keyboard.down("Shift");
  await page.mouse.move(knob.x, knob.y - 38.5);
  near(await mockValue(page, "compress"), before, 0.15, "no jump");
  await page.mouse.move(knob.x, knob.y - 38 - 95);
  await page.keyboard.up("Shift");
  await page.mouse.up();
  near(await mockValue(page, "compress"), before + 10, 0.3, "five times finer");
  assert.deepEqual(problems, []);
  await context.close();
});

test("changes from the plug-in move the controls", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  await page.evaluate(() => {
    const m = window.__velmoraMock;
    m.set("tilt", 2);
    m.set("width", 140);
    m.set("bypass", true);
    m.set("variant", 2);
    m.set("stereomode", 1);
    m.set("link", 25);
    m.set("output", 6);
    m.set("widthbass", true);
  });
  await settle(page);
  assert.equal(await text(page, "[data-p=tilt] .rd"), "+2.00 dB/oct");
  assert.equal(await text(page, "[data-p=width] .rd"), "140 %");
  assert.equal(await page.locator("#bypass").getAttribute("class"), "bypass on");
  assert.equal(await page.locator("#variant [data-i='2']").getAttribute("class"), "on");
  assert.equal(await text(page, "#linkKnob .cap"), "Mid · Side");
  assert.equal(await text(page, "#linkKnob .rd"), "S 50 %");
  assert.equal(await text(page, "#fval"), "+6.0 dB");
  assert.equal(await page.locator("#fval").getAttribute("title"), "Bypassed: no gain applied");
  assert.equal(await page.locator("#widthBass").evaluate((el) => el.classList.contains("on")), true);
  assert.equal(await page.locator("#pulse").evaluate((el) => el.classList.contains("on")), false);
  await page.evaluate(() => window.__velmoraMock.set("stereomode", 0));
  await settle(page);
  assert.equal(await text(page, "#linkKnob .cap"), "Link");
  assert.equal(await text(page, "#linkKnob .rd"), "25 %");
  assert.deepEqual(problems, []);
  await context.close();
});

test("switches and segmented controls send one change and follow it", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  await clearTraffic(page);
  await page.click("#bypass");
  await page.click("#autogain");
  await page.click("#widthBass");
  await page.click("#variant [data-i='2']");
  await page.click("#stereomode [data-i='1']");
  assert.equal(await mockValue(page, "bypass"), true);
  assert.equal(await mockValue(page, "autogain"), false);
  assert.equal(await mockValue(page, "widthbass"), true);
  assert.equal(await mockValue(page, "variant"), 2);
  assert.equal(await mockValue(page, "stereomode"), 1);
  assert.deepEqual(await traffic(page, "__juce__togglebypass"), [{ eventType: "valueChanged", value: true }]);
  assert.deepEqual(await traffic(page, "__juce__comboBoxvariant"), [{ eventType: "valueChanged", value: 1 }]);
  // The page's own change refreshes it at once, without an echo.
  assert.equal(await page.locator("#bypass").getAttribute("class"), "bypass on");
  assert.equal(await page.locator("#variant [data-i='2']").getAttribute("class"), "on");
  assert.equal(await text(page, "#linkKnob .cap"), "Mid · Side");
  assert.deepEqual(problems, []);
  await context.close();
});

test("fader drag, double-click, and the auto-gain mark", async () => {
  const { page, problems, context } = await s.open({ width: 800, height: 475, config: { analyser: false } });
  const fader = await centre(page, "#fader");
  await clearTraffic(page);
  await page.mouse.move(fader.x, fader.box.y + fader.box.height / 4);
  await page.mouse.down();
  await page.mouse.move(fader.x, fader.box.y + fader.box.height / 4 + 10);
  await page.mouse.move(fader.x, fader.box.y + fader.box.height / 4);
  await page.mouse.up();
  near(await mockValue(page, "output"), 12, 48 / fader.box.height, "a quarter from the top");
  assert.equal(await gestureShape(page, "__juce__slideroutput"), "sliderDragStarted v sliderDragEnded");
  await page.mouse.dblclick(fader.x, fader.y + 20);
  await settle(page);
  assert.equal(await mockValue(page, "output"), 0);

  await page.evaluate(() => window.__velmoraMock.emit("analyser", { valid: true, makeup: -120 }));
  await settle(page);
  assert.equal(await text(page, "#fval"), "\u22121.2 dB");
  assert.equal(await page.locator("#fval").evaluate((el) => el.style.color), "var(--acc)");
  const mark = await page.evaluate(() => {
    const m = document.getElementById("amark");
    return { shown: !m.classList.contains("hide"), bottom: parseFloat(m.style.bottom) };
  });
  assert.equal(mark.shown, true);
  near(mark.bottom, (22.8 / 48) * 100, 0.01, "just below unity");
  assert.deepEqual(problems, []);
  await context.close();
});

test("threshold slider: press, keys, wheel, double-click", async () => {
  const { page, problems, context } = await s.open({ query: "?limiter=1", config: { analyser: false } });
  const slider = await centre(page, "#ceilSlider");
  await page.mouse.click(slider.x, slider.y);
  near(await mockValue(page, "ceiling"), -6, 0.15, "the middle");
  await page.mouse.down();
  await page.mouse.move(slider.box.x + slider.box.width + 40, slider.y);
  await page.mouse.up();
  assert.equal(await mockValue(page, "ceiling"), 0, "the right end");
  assert.equal(await page.locator("#ceilHandle").evaluate((el) => parseFloat(el.style.left)), 100);
  await page.keyboard.press("Shift+ArrowLeft");
  assert.equal(await mockValue(page, "ceiling"), -1);
  assert.equal(await text(page, "#ceilVal"), "\u22121.0 dB");
  await page.keyboard.press("ArrowLeft");
  near(await mockValue(page, "ceiling"), -1.1, 1e-9, "ArrowLeft");
  await page.mouse.move(slider.x, slider.y);
  await page.mouse.wheel(0, 100);
  await settle(page);
  near(await mockValue(page, "ceiling"), -1.2, 1e-9, "one notch down");
  await page.mouse.dblclick(slider.x, slider.y);
  await settle(page);
  assert.equal(await mockValue(page, "ceiling"), 0);
  // A double-click on the read-out resets too, and leaves no value field open.
  await page.keyboard.press("Shift+ArrowLeft");
  await page.dblclick("#ceilVal");
  await settle(page);
  assert.equal(await mockValue(page, "ceiling"), 0);
  assert.equal(await page.locator("#ceilVal .valedit").count(), 0);
  assert.equal(await text(page, "#ceilVal"), "0.0 dB");
  assert.equal(await page.locator("#limGrp").evaluate((el) => el.classList.contains("off")), false);
  await page.click("#limiter");
  assert.equal(await page.locator("#limGrp").evaluate((el) => el.classList.contains("off")), true);
  assert.deepEqual(problems, []);
  await context.close();
});

const TYPED = [
  // read-out, typed text, parameter, value, read-out afterwards
  ["[data-p=shape] .rd", "37.5 %", "shape", 37.5, "37.5 %"],
  ["[data-p=width] .rd", "140", "width", 140, "140 %"],
  ["[data-p=tilt] .rd", "−1,5", "tilt", -1.5, "\u22121.50 dB/oct"],
  ["[data-p=tilt] .rd", "+9", "tilt", 4, "+4.00 dB/oct"],
  ["#fval", "-3,5 dB", "output", -3.5, "\u22123.5 dB"],
  ["#fval", "+6", "output", 6, "+6.0 dB"],
  ["#ceilVal", "-40", "ceiling", -40, "\u221240.0 dB"],
  ["#ceilVal", "-50", "ceiling", -40, "\u221240.0 dB"],
  ["#ceilVal", "-1.5 dBTP", "ceiling", -1.5, "\u22121.5 dB"],
];

test("typed values and their formats", async () => {
  const { page, problems, context } = await s.open({ query: "?autogain=0", config: { analyser: false } });
  for (const [readout, typed, id, value, shown] of TYPED) {
    await page.click(readout);
    const field = page.locator(readout + " .valedit");
    await field.fill(typed);
    await field.press("Enter");
    near(await mockValue(page, id), value, 1e-6, typed);
    assert.equal(await text(page, readout), shown, typed);
  }
  // Text that is not a number and Escape change nothing; a click elsewhere commits.
  await page.click("[data-p=shape] .rd");
  await page.locator("[data-p=shape] .valedit").fill("abc");
  await page.keyboard.press("Enter");
  assert.equal(await mockValue(page, "shape"), 37.5);
  await page.click("[data-p=shape] .rd");
  await page.locator("[data-p=shape] .valedit").fill("80");
  await page.keyboard.press("Escape");
  assert.equal(await mockValue(page, "shape"), 37.5);
  assert.equal(await text(page, "[data-p=shape] .rd"), "37.5 %");
  await page.click("[data-p=shape] .rd");
  await page.locator("[data-p=shape] .valedit").fill("12");
  await page.mouse.click(400, 300);
  assert.equal(await mockValue(page, "shape"), 12);
  assert.deepEqual(problems, []);
  await context.close();
});

test("buttons never keep the keyboard focus; knobs and the threshold do", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  await page.click("#bypass");
  assert.equal(await mockValue(page, "bypass"), true);
  await page.keyboard.press("Space");
  await page.keyboard.press("Enter");
  assert.equal(await mockValue(page, "bypass"), true, "the space bar does not press it again");
  for (const sel of ["#autogain", "#variant [data-i='1']", "#mode [data-mode=balanced]", "#widthBass", "#abCopy"]) {
    await page.click(sel);
    assert.equal(await page.evaluate(() => document.activeElement.tagName), "BODY", sel);
  }
  // A button that is focused by script loses it at once.
  await page.evaluate(() => document.getElementById("limiter").focus());
  assert.equal(await page.evaluate(() => document.activeElement.tagName), "BODY");
  await page.click("[data-p=speed] .dial");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.p), "speed");
  await page.click("#ceilSlider");
  assert.equal(await page.evaluate(() => document.activeElement.id), "ceilSlider");
  assert.deepEqual(problems, []);
  await context.close();
});

// A value field ends on Enter, Escape or a press anywhere else, before whatever the press does,
// also on the controls that cancel the press (buttons, fader, nodes); a typed value lands once.
const shapeRelay = "__juce__slidershape";
const pressOn = (selector) => async (page) => page.click(selector);
const pressAt = (where) => async (page) => {
  const p = await page.evaluate(where);
  await page.mouse.click(p.x, p.y);
};
const FIELD_ENDS = [
  // how the field is left, what that does, Shape afterwards (typed 60 over 40)
  ["Enter", (page) => page.keyboard.press("Enter"), 60],
  ["Escape", (page) => page.keyboard.press("Escape"), 40],
  ["empty analyser", pressAt(() => { const r = document.getElementById("gwrap").getBoundingClientRect(); return { x: r.left + 0.45 * r.width, y: r.top + 0.3 * r.height }; }), 60],
  ["a knob", pressOn("[data-p=tilt] .dial"), 60],
  ["Bypass", pressOn("#bypass"), 60],
  ["a variant", pressOn("#variant [data-i='2']"), 60],
  ["a legend layer", pressOn(".layer[data-layer=average]"), 60],
  // Undo takes back the typed value itself.
  ["Undo", pressOn("#undo"), 40],
  ["the A/B letter B", pressOn("#ab i[data-slot='1']"), 10],
  ["the fader", pressOn("#fader"), 60],
  ["a node", pressAt(() => window.__velmoraNodePoint(2)), 60],
];

test("a value field ends first and commits once, however it is left", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  // Slot B holds Shape 10, slot A 40.
  await page.click("#ab i[data-slot='1']");
  await page.evaluate(() => window.__velmoraMock.set("shape", 10));
  await page.click("#ab i[data-slot='0']");
  for (const [how, leave, shapeAfter] of FIELD_ENDS) {
    await page.evaluate(() => {
      window.__velmoraMock.set("shape", 40);
      window.__velmoraMock.emit("status", { canUndo: true });
    });
    await settle(page);
    await clearTraffic(page);
    await page.click("[data-p=shape] .rd");
    await page.keyboard.type("60");
    await leave(page);
    await settle(page);
    assert.equal(await page.locator(".valedit").count(), 0, how);
    // The preset box's questions to the plug-in act on nothing.
    const all = await page.evaluate(() => window.__velmoraMock.traffic.filter((t) => t.payload.name !== "isPresetModified")
      .map((t) => ({ id: t.eventId, type: t.payload.eventType, value: t.payload.value })));
    const commits = all.filter((t) => t.id === shapeRelay && t.type === "valueChanged");
    assert.deepEqual(commits.map((t) => t.value), how === "Escape" ? [] : [60], how);
    const firstOther = all.findIndex((t) => t.id !== shapeRelay);
    assert.ok(firstOther < 0 || all.findIndex((t) => t.id === shapeRelay) < firstOther, how + ": the field ended before the press acted");
    assert.equal(await mockValue(page, "shape"), shapeAfter, how);
    if (how === "the A/B letter B") {
      await page.click("#ab i[data-slot='0']");
      assert.equal(await mockValue(page, "shape"), 60, "slot A kept the typed value");
    }
  }
  assert.deepEqual(problems, []);
  await context.close();
});
