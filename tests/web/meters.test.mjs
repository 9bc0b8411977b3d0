// The meter column and the status bar drawn from injected "analyser" and "status" events.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite, text, settle } from "./harness.mjs";

const s = suite({ before, after });
const emit = (page, id, payload) => page.evaluate(([i, p]) => window.__velmoraMock.emit(i, p), [id, payload]);
const frame = (extra) => Object.assign({ valid: true, inRms: -1200, outRms: -1200, inS: -1200, outS: -1200, inPk: -1200, outPk: -1200, tp: -1200, limGr: 0, corr: 0, makeup: 0 }, extra);
const height = (page, id) => page.evaluate((i) => parseFloat(document.getElementById(i).style.height), id);

test("levels, loudness, true peak, clip lamp and correlation", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  await emit(page, "analyser", frame({ inRms: -1200, outRms: -30, inS: -695, outS: -142, tp: 4, corr: -35 }));
  await settle(page);
  assert.equal(await height(page, "inBar"), 0);
  assert.equal(await text(page, "#inVal"), "\u2212∞");
  assert.equal(await height(page, "outBar"), 95);
  assert.equal(await text(page, "#outVal"), "\u22123.0");
  assert.equal(await text(page, "#inS"), "\u2212∞");
  assert.equal(await text(page, "#outS"), "\u221214.2");
  assert.equal(await text(page, "#tpVal"), "+0.4 dBTP");
  assert.equal(await page.locator("#tpVal").getAttribute("class"), "num warn");
  assert.equal(await page.locator("#clipLed").getAttribute("class"), "clip on");
  assert.equal(await text(page, "#corrVal"), "\u22120.35");
  assert.equal(await page.locator("#corrN").evaluate((el) => parseFloat(el.style.left)), 32.5);
  await emit(page, "analyser", frame({}));
  await settle(page);
  assert.equal(await page.locator("#clipLed").getAttribute("class"), "clip", "the lamp follows the current frame");
  assert.equal(await text(page, "#tpVal"), "+0.4 dBTP", "the true peak is held");
  assert.deepEqual(problems, []);
  await context.close();
});

// Frames 0.22 s apart: the page counts at most 0.2 s per frame, so the hold runs down by exactly
// 0.2 s a frame however slowly the frames arrive.
async function silence(page, frames) {
  for (let i = 0; i < frames; ++i) {
    await page.waitForTimeout(220);
    await emit(page, "analyser", frame({}));
  }
  await settle(page);
}
const peakMark = (page) => page.evaluate(() => {
  const el = document.getElementById("inPk");
  return { shown: el.style.display === "block", bottom: el.style.bottom };
});

test("a peak holds for 1.5 s, then falls at 12 dB/s until its mark goes", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  await emit(page, "analyser", frame({ inPk: -20 }));
  await silence(page, 7);
  assert.deepEqual(await peakMark(page), { shown: true, bottom: "calc(96.67% - 1px)" }, "held for 1.4 s");
  await silence(page, 1);
  assert.deepEqual(await peakMark(page), { shown: true, bottom: "calc(92.67% - 1px)" }, "fell 2.4 dB in 0.2 s");
  await context.close();

  const low = await s.open({ config: { analyser: false } });
  await emit(low.page, "analyser", frame({ inPk: -570 }));
  await silence(low.page, 8);
  assert.equal((await peakMark(low.page)).shown, true, "-59.4 dB still shows");
  await silence(low.page, 1);
  assert.equal((await peakMark(low.page)).shown, false, "gone once the held value is at or below -60 dB");
  assert.deepEqual(problems, []);
  assert.deepEqual(low.problems, []);
  await low.context.close();
});

test("limiter reduction shows only while the limiter is on", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  await emit(page, "analyser", frame({ limGr: -60 }));
  await settle(page);
  assert.equal(await page.locator("#grBar").evaluate((el) => parseFloat(el.style.width)), 0);
  await page.click("#limiter");
  await emit(page, "analyser", frame({ limGr: -60 }));
  await settle(page);
  // -6 dB lies at the middle of the threshold's scale.
  const width = await page.locator("#grBar").evaluate((el) => parseFloat(el.style.width));
  assert.ok(Math.abs(width - 50) < 0.2, `bar ${width} %`);
  assert.equal(await text(page, "#limGr"), "GR \u22126.0");
  assert.deepEqual(problems, []);
  await context.close();
});

test("correction meter from the frame's curve between 30 Hz and 18 kHz", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  // Bands below 30 Hz and above 18 kHz are ignored: put big values there.
  await page.evaluate(() => {
    const hzs = [];
    const erb = (f) => 21.4 * Math.log10(1 + 0.00437 * f);
    for (let i = 0; i < 128; ++i) hzs.push((Math.pow(10, (erb(20) + (erb(20000) - erb(20)) * i / 127) / 21.4) - 1) / 0.00437);
    const curve = hzs.map((f) => (f < 30 || f > 18000 ? 150 : f < 1000 ? 40 : -20));
    window.__velmoraMock.emit("analyser", { valid: true, curve });
  });
  await settle(page);
  assert.equal(await text(page, "#mUp"), "4.0");
  assert.equal(await text(page, "#mDn"), "2.0");
  assert.equal(await page.locator("#bUp").evaluate((el) => parseFloat(el.style.width)), 22);
  assert.equal(await page.locator("#bDn").evaluate((el) => parseFloat(el.style.width)), 11);
  assert.match(await text(page, "#mAct"), /^[23]\.\d dB$/);
  assert.deepEqual(problems, []);
  await context.close();
});

const STATUS = [
  [{ cpu: 37, sr: 48000, latency: 192, canUndo: true, canRedo: false, ab: 1 }, "CPU 3.7%", "4.0 ms", false, true, "B"],
  [{ latency: 4800, sr: 48000, switching: true }, "CPU 3.7%", "100 ms", false, true, "B"],
  [{ latency: 0, sr: 44100, switching: false, canUndo: false, canRedo: true, ab: 0 }, "CPU 3.7%", "0 ms", true, false, "A"],
];

test("status: load, latency, undo and redo, A/B", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  for (const [status, cpu, latency, undoDisabled, redoDisabled, slot] of STATUS) {
    await emit(page, "status", status);
    await settle(page);
    assert.equal(await text(page, "#stCpu"), cpu);
    assert.equal(await text(page, "#latencyStrip"), latency);
    assert.equal(await page.locator("#undo").isDisabled(), undoDisabled);
    assert.equal(await page.locator("#redo").isDisabled(), redoDisabled);
    assert.equal(await text(page, "#ab i.sel"), slot);
    if ("switching" in status)
      assert.equal(await page.locator("#latencyStrip").getAttribute("title"), status.switching ? "Switching" : "The delay VELMORA adds, the limiter included");
  }
  assert.deepEqual(problems, []);
  await context.close();
});

// The activity dot's ring, read on each of 30 frames 100 ms apart (more than one 2.6 s cycle).
async function ringsOverACycle(page) {
  const rings = [];
  for (let i = 0; i < 30; ++i) {
    await emit(page, "analyser", frame({}));
    rings.push(await page.locator("#pulse").evaluate((el) => el.style.boxShadow));
    await page.waitForTimeout(100);
  }
  return rings;
}

for (const { name, shape, bypass, motion, rings } of [
  { name: "grows and fades on the frames while the engine works", shape: 50, bypass: 0, motion: "no-preference", rings: true },
  { name: "is never drawn while bypassed", shape: 50, bypass: 1, motion: "no-preference", rings: false },
  { name: "is never drawn while nothing is shaped", shape: 0, bypass: 0, motion: "no-preference", rings: false },
  { name: "is never drawn when the desktop asks for less motion", shape: 50, bypass: 0, motion: "reduce", rings: false },
]) {
  test(`the activity dot's ring ${name}`, async () => {
    const { page, problems, context } = await s.open({ config: { analyser: false } });
    await page.emulateMedia({ reducedMotion: motion });
    await page.evaluate(([sh, by]) => {
      window.__velmoraMock.set("shape", sh);
      window.__velmoraMock.set("bypass", by);
    }, [shape, bypass]);
    await settle(page);
    const seen = await ringsOverACycle(page);
    const spreads = seen.filter((r) => r !== "none" && r !== "").map((r) => [...r.matchAll(/([\d.]+)px/g)].map((m) => Number(m[1]))[3]);
    if (rings) {
      assert.ok(spreads.some((px) => px > 0.5) && spreads.every((px) => px <= 7), `rings grow up to 7 px: ${seen}`);
      assert.ok(seen.includes("none"), `each cycle ends with the ring gone: ${seen}`);
    } else assert.deepEqual(spreads, [], `no ring: ${seen}`);
    assert.deepEqual(problems, []);
    await context.close();
  });
}
