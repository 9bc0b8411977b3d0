// The analyser drawn from injected frames, read back through the page hooks, and its pointer editing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite, mockValue, shotPath, settle } from "./harness.mjs";

const s = suite({ before, after });
const near = (actual, expected, tolerance, label) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label}: ${actual} is not within ${tolerance} of ${expected}`);

// A steady frame: the reference curve, the output on it plus a bump, a flat correction.
async function feed(page, { count = 60, correction = 30, valid = true, side = false } = {}) {
  await page.evaluate(async ({ count, correction, valid, side }) => {
    const info = await new Promise((resolve) => {
      const erb = (f) => 21.4 * Math.log10(1 + 0.00437 * f);
      const hz = [];
      for (let i = 0; i < 128; ++i) hz.push((Math.pow(10, (erb(20) + (erb(20000) - erb(20)) * i / 127) / 21.4) - 1) / 0.00437);
      resolve(hz);
    });
    const reference = info.map((f) => Math.round((-3.2 * Math.log2(f / 1000) - 42) * 10));
    const output = reference.map((r, i) => r + (Math.abs(info[i] - 1000) < 150 ? 60 : 0));
    const curve = info.map(() => correction);
    const frame = { valid, reference, output, target: reference, curve, fineCurve: new Array(256).fill(correction * 10),
      curveSide: side ? curve : [], outputSide: side ? output : [], targetSide: side ? reference : [] };
    if (side) frame.fineCurveSide = frame.fineCurve;
    for (let i = 0; i < count; ++i) {
      window.__velmoraMock.emit("analyser", frame);
      await new Promise((r) => setTimeout(r, 16));
    }
  }, { count, correction, valid, side });
  await settle(page);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

test("curves and the message follow injected frames, and nothing is drawn while nothing changes", async () => {
  const { page, problems, context } = await s.open({ query: "?shape=40", config: { analyser: false } });
  await feed(page, { count: 5, valid: false });
  assert.equal(await page.locator("#graphmsg").textContent(), "Listening…");
  assert.equal(await page.evaluate(() => window.__velmoraProbe(1000).output), null);
  await feed(page, { count: 80 });
  assert.equal(await page.locator("#graphmsg").isHidden(), true);
  const probe = await page.evaluate(() => window.__velmoraProbe(1000));
  near(probe.correction, 3, 0.05, "correction");
  near(probe.fine, 3, 0.05, "fine correction");
  // The output sits 6 dB above the flattened target near 1 kHz, and 0 dB elsewhere.
  near(probe.output - probe.target, 6, 0.1, "output above target");
  const far = await page.evaluate(() => window.__velmoraProbe(100));
  near(far.output - far.target, 0, 0.1, "flat elsewhere");
  // Identical frames and no pointer: once the easing has settled the loop stops drawing.
  let draws = -1;
  for (let i = 0; i < 40; ++i) {
    const now = await page.evaluate(() => window.__velmoraDraws);
    if (now === draws) break;
    draws = now;
    await page.waitForTimeout(300);
  }
  await feed(page, { count: 10 });
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__velmoraDraws), draws);
  // A layer switched off is not shown.
  await page.click('.layer[data-layer="target"]');
  assert.equal(await page.evaluate(() => window.__velmoraProbe(1000).target), null);
  assert.equal(await page.evaluate(() => window.__velmoraMock.traffic.some((t) => t.eventId === "__juce__invoke"
    && t.payload.name === "setUiState" && t.payload.params[0] === "target" && t.payload.params[1] === false)), true);
  assert.deepEqual(problems, []);
  await context.close();
});

test("idle message, M/S side curves and legend, and a screenshot", async () => {
  const { page, problems, context } = await s.open({ query: "?eq1_gain=6&eq4_gain=-4&eq3_type=3&stereomode=1&eq5_chan=2&eq5_gain=3", config: { analyser: false } });
  await feed(page, { count: 60, side: true });
  assert.equal(await page.locator("#msLegend").isVisible(), true);
  await page.screenshot({ path: shotPath("analyser-ms.png") });
  await page.evaluate(() => window.__velmoraMock.set("stereomode", 0));
  await feed(page, { count: 10 });
  assert.equal(await page.locator("#msLegend").isVisible(), false);
  await context.close();
  const idle = await s.open({ config: { analyser: false } });
  await feed(idle.page, { count: 5, correction: 0 });
  assert.equal(await idle.page.locator("#graphmsg").textContent(), "Open Shape or Compress to start shaping");
  assert.deepEqual(problems, []);
  assert.deepEqual(idle.problems, []);
  await idle.context.close();
});

// Frames that move every curve, as a settling correction and a live spectrum do: each drawn
// frame must look as the whole analyser drawn again from the same state would. The areas under
// the levels are closed lower down then, which moves their edges' anti-aliasing by a level or
// two now and then (two seen on a loaded machine); a curve left behind or cut off differs by tens.
for (const [label, query, deviceScaleFactor] of [
  ["L/R", "?shape=40&eq2_gain=5", 1],
  ["M/S, a Side node, a limit, scaled", "?shape=40&stereomode=1&eq5_chan=2&eq5_gain=3&lolimit=60", 2]]) {
  test(`a frame that moves only the curves looks as the whole analyser drawn again (${label})`, async () => {
    const { page, problems, context } = await s.open({ query, deviceScaleFactor, config: { analyser: false } });
    const worst = await page.evaluate(async (side) => {
      const erb = (f) => 21.4 * Math.log10(1 + 0.00437 * f);
      const hz = [];
      for (let i = 0; i < 128; ++i) hz.push((Math.pow(10, (erb(20) + (erb(20000) - erb(20)) * i / 127) / 21.4) - 1) / 0.00437);
      const frame = (k) => {
        const reference = hz.map((f) => Math.round((-3.2 * Math.log2(f / 1000) - 42) * 10));
        // The spectrum jumps up and down by 30 dB from frame to frame: the rows it leaves must be drawn again too.
        const output = reference.map((r, i) => r + Math.round(60 * Math.sin(0.3 * i + k)) + (k % 2 ? 300 : 0));
        const curve = hz.map((f, i) => Math.round(40 * Math.sin(0.05 * i + 0.5 * k)));
        return { valid: true, reference, output, target: reference.map((r) => r + 5 * k), curve,
          fineCurve: Array.from({ length: 256 }, (_, i) => Math.round(400 * Math.sin(0.025 * i + 0.5 * k))),
          curveSide: side ? curve.map((v) => -v) : [], outputSide: side ? output.map((v) => v - 40) : [], targetSide: side ? reference : [] };
      };
      const drawn = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const pixels = () => {
        const c = document.getElementById("graph");
        return c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      };
      let most = 0;
      for (let k = 0; k < 12; ++k) {
        window.__velmoraMock.emit("analyser", frame(k));
        await drawn();
        const shown = pixels();
        window.__velmoraRepaint();
        const whole = pixels();
        for (let i = 0; i < whole.length; ++i) most = Math.max(most, Math.abs(whole[i] - shown[i]));
      }
      return most;
    }, deviceScaleFactor === 2);
    assert.ok(worst <= 3, `largest difference of a colour channel: ${worst}`);
    assert.deepEqual(problems, []);
    await context.close();
  });
}

for (const [width, height] of [[1280, 760], [800, 475]]) {
  test(`node and limit drags with the real mouse at ${width}x${height}`, async () => {
    const { page, problems, context } = await s.open({ width, height, config: { analyser: false } });
    const start = await page.evaluate(() => window.__velmoraNodePoint(2));
    const to = { x: start.x + 50, y: start.y - 60 };
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    for (let i = 1; i <= 6; ++i) await page.mouse.move(start.x + (to.x - start.x) * i / 6, start.y + (to.y - start.y) * i / 6);
    await page.mouse.up();
    const landed = await page.evaluate(() => window.__velmoraNodePoint(2));
    near(landed.x, to.x, 1, "node x");
    near(landed.y, to.y, 1, "node y");
    assert.ok((await mockValue(page, "eq2_gain")) > 2, "gain went up");
    const undoSteps = await page.evaluate(() => window.__velmoraMock.traffic.filter((t) => t.eventId === "__juce__slidereq2_gain"
      && t.payload.eventType === "sliderDragStarted").length);
    assert.equal(undoSteps, 1);

    // Wheel on the node: Q x1.03 per notch.
    const q0 = await mockValue(page, "eq2_q");
    await page.mouse.move(landed.x, landed.y);
    await page.mouse.wheel(0, -100);
    await settle(page);
    near((await mockValue(page, "eq2_q")) / q0, 1.03, 0.004, "Q");
    // Double-click puts it back.
    await page.mouse.dblclick(landed.x, landed.y);
    await settle(page);
    assert.equal(await mockValue(page, "eq2_gain"), 0);
    near(await mockValue(page, "eq2_freq"), 900, 0.5, "frequency");

    // The low limit handle follows the pointer's frequency; the high one cannot cross it.
    const box = await page.locator("#gwrap").boundingBox();
    const lowX = await page.evaluate(() => document.getElementById("gwrap").offsetWidth);
    const sx = box.width / lowX;
    const handle = box.x + 10 * sx;
    await page.mouse.move(handle, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(handle + 120 * sx, box.y + box.height / 2, { steps: 4 });
    await page.mouse.up();
    const lo = await mockValue(page, "lolimit");
    const expected = 20 * Math.pow(1000, 120 / (lowX - 50));
    near(Math.log2(lo / expected), 0, 0.03, "low limit in octaves");
    assert.deepEqual(problems, []);
    await context.close();
  });
}

test("node menu: types, channels in L/R and M/S", async () => {
  const { page, problems, context } = await s.open({ config: { analyser: false } });
  await page.evaluate(() => window.__velmoraMock.set("eq2_gain", 4));
  await settle(page);
  const p = await page.evaluate(() => window.__velmoraNodePoint(2));
  await page.mouse.click(p.x, p.y, { button: "right" });
  assert.ok((await page.locator("#nodeMenu button").count()) >= 10);
  assert.equal(await page.locator("#nodeMenu button", { hasText: "Side" }).isDisabled(), true);
  await page.locator("#nodeMenu button", { hasText: "High Shelf" }).click();
  assert.equal(await mockValue(page, "eq2_type"), 2);
  assert.equal(await page.locator("#nodeMenu").isHidden(), true);
  await page.evaluate(() => window.__velmoraMock.set("stereomode", 1));
  await settle(page);
  await page.mouse.click(p.x, p.y, { button: "right" });
  await page.locator("#nodeMenu button", { hasText: "Side" }).click();
  assert.equal(await mockValue(page, "eq2_chan"), 2);
  // Back in L/R a Side node cannot be picked up.
  await page.evaluate(() => window.__velmoraMock.set("stereomode", 0));
  await settle(page);
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x + 40, p.y - 40, { steps: 3 });
  await page.mouse.up();
  assert.equal(await mockValue(page, "eq2_gain"), 4);
  assert.deepEqual(problems, []);
  await context.close();
});

// The node magnitudes, written out independently of the page as the oracle for the drawn line.
function responseDb({ type, hz, gain, q }, f) {
  const u = f / hz;
  const db = (num, den) => 10 * Math.log10(num / den);
  if (type === 3) return Math.max(-48, db(u ** 4, (1 - u * u) ** 2 + (u / q) ** 2));
  const A = 10 ** (gain / 40);
  if (type === 0) return db((1 - u * u) ** 2 + (u / q * A) ** 2, (1 - u * u) ** 2 + (u / q / A) ** 2);
  const s = u * Math.sqrt(A) / q;
  return db(A * A * ((A - u * u) ** 2 + s * s), (1 - A * u * u) ** 2 + s * s);
}

test("the equaliser line follows the node magnitudes, and a Side node adds nothing in L/R", async () => {
  const nodes = [
    { n: 0, type: 1, hz: 80, gain: 6, q: 0.7 },
    { n: 2, type: 0, hz: 1000, gain: 6, q: 1 },
    { n: 4, type: 3, hz: 40, gain: 0, q: 0.7 },
  ];
  const query = nodes.map(({ n, type, hz, gain, q }) => `eq${n}_type=${type}&eq${n}_freq=${hz}&eq${n}_gain=${gain}&eq${n}_q=${q}`).join("&");
  const { page, problems, context } = await s.open({ query: "?" + query + "&eq5_chan=2&eq5_gain=6", config: { analyser: false } });
  await feed(page, { count: 3 });
  const expectedAt = (f) => nodes.reduce((sum, node) => sum + responseDb(node, f), 0);
  for (const f of [30, 300, 700, 1500, 3000, 4000, 12000]) {
    const found = await page.evaluate((freq) => {
      const wrap = document.getElementById("gwrap");
      const W = wrap.offsetWidth, H = wrap.offsetHeight;
      const x = Math.round(10 + (Math.log10(freq) - Math.log10(20)) / 3 * (W - 50));
      const canvas = document.getElementById("graph");
      const sx = canvas.width / W, sy = canvas.height / H;
      const data = canvas.getContext("2d").getImageData(Math.round(x * sx), 0, 1, canvas.height).data;
      const ys = [];
      for (let y = 0; y < canvas.height; ++y) {
        const [r, g, b] = [data[4 * y], data[4 * y + 1], data[4 * y + 2]];
        if (r > 110 && r - g > 40 && b - g > 10) ys.push(y / sy);
      }
      return { ys, mid: (12 + H - 22) / 2, half: (H - 34) / 2 - 6 };
    }, f);
    assert.ok(found.ys.length > 0, `line found at ${f} Hz`);
    const y = found.ys[Math.floor(found.ys.length / 2)];
    const drawnDb = ((found.mid - y) / found.half) * 12;
    assert.ok(Math.abs(drawnDb - expectedAt(f)) < 0.25, `${f} Hz: drawn ${drawnDb.toFixed(2)} dB, expected ${expectedAt(f).toFixed(2)} dB`);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

test("the mock's fine curves are in hundredths of a dB, its band curves in tenths", async () => {
  const { page, problems, context } = await s.open({ query: "?shape=60&compress=30&stereomode=1" });
  const frame = await page.evaluate(() => new Promise((resolve) => window.__JUCE__.backend.addEventListener("analyser", resolve)));
  // The fine points run 20 x 1000^(k/255); band i is the one nearest in log frequency.
  const fineHz = Array.from({ length: 256 }, (_, k) => 20 * Math.pow(1000, k / 255));
  const erb = (f) => 21.4 * Math.log10(1 + 0.00437 * f);
  const hz = Array.from({ length: 128 }, (_, i) => (Math.pow(10, (erb(20) + (erb(20000) - erb(20)) * i / 127) / 21.4) - 1) / 0.00437);
  for (const [fine, bands, name] of [[frame.fineCurve, frame.curve, "mid"], [frame.fineCurveSide, frame.curveSide, "side"]]) {
    const largest = bands.reduce((best, v, i) => (Math.abs(v) > Math.abs(bands[best]) ? i : best), 0);
    const k = fineHz.reduce((best, f, j) => (Math.abs(Math.log(f / hz[largest])) < Math.abs(Math.log(fineHz[best] / hz[largest])) ? j : best), 0);
    near(fine[k] / 100, bands[largest] / 10, 0.35 * Math.abs(bands[largest] / 10) + 0.1, name);
  }
  assert.deepEqual(problems, []);
  await context.close();
});
