// Stands in for the plug-in's bridge when the page is opened in an ordinary browser: it speaks the
// front-end library's protocol, keeps the parameters, answers the native functions and feeds a
// plausible analyser. Inside the plug-in the bridge object already exists and this does nothing.
(function () {
  "use strict";
  if (window.__JUCE__) return;

  // A test harness may set this before the page loads:
  // { hold: [function names], analyser: false, ui: {interface state to start with}, selfTest: true }.
  const config = window.__velmoraMockConfig || {};

  const skewFor = (centre, start, end) => Math.log(0.5) / Math.log((centre - start) / (end - start));
  const roundHalfAway = (x) => Math.sign(x) * Math.round(Math.abs(x));

  const params = new Map();
  const slider = (id, start, end, skew, step, def, name, label) =>
    params.set(id, { kind: "slider", id, start, end, skew, step, def, name, label });
  const toggle = (id, def, name) => params.set(id, { kind: "toggle", id, def, name });
  const combo = (id, choices, def, name) => params.set(id, { kind: "combo", id, choices, def, name });

  const percent = [["shape", 0, "Shape"], ["compress", 0, "Compress"], ["recover", 50, "Recover"],
    ["tame", 50, "Tame"], ["follow", 50, "Follow"], ["loudness", 50, "Loudness"], ["speed", 50, "Speed"]];
  for (const [id, def, name] of percent) slider(id, 0, 100, 1, 0.1, def, name, "%");
  slider("link", 0, 100, 1, 0.1, 50, "Stereo Link", "%");
  slider("tilt", -4, 4, 1, 0.01, 0, "Tilt", "dB/oct");
  slider("width", 0, 200, 1, 0.1, 100, "Width", "%");
  slider("output", -24, 24, 1, 0.01, 0, "Output", "dB");
  slider("ceiling", -40, 0, 4.265024, 0.1, 0, "Limit Threshold", "dB");
  const freqSkew = skewFor(650, 20, 20000);
  slider("lolimit", 20, 20000, freqSkew, 0, 20, "Low Limit", "Hz");
  slider("hilimit", 20, 20000, freqSkew, 0, 20000, "High Limit", "Hz");
  const nodeFreqs = [80, 250, 900, 2500, 6000, 12000];
  const nodeQs = [0.7, 1, 1, 1, 1, 0.7];
  for (let n = 0; n < 6; ++n) {
    const label = "Node " + (n + 1);
    slider("eq" + n + "_freq", 20, 20000, freqSkew, 0.01, nodeFreqs[n], label + " Freq", "Hz");
    slider("eq" + n + "_gain", -18, 18, 1, 0.01, 0, label + " Gain", "dB");
    slider("eq" + n + "_q", 0.2, 8, skewFor(1, 0.2, 8), 0.001, nodeQs[n], label + " Q", "");
  }
  for (let n = 0; n < 6; ++n) toggle("eq" + n + "_on", true, "Node " + (n + 1) + " On");
  toggle("bypass", false, "Bypass");
  toggle("autogain", true, "Auto Gain");
  toggle("delta", false, "Hear Change");
  toggle("limiter", false, "TP Limiter");
  toggle("widthbass", false, "Bloom");
  toggle("surgical", false, "Surgical");
  const nodeTypes = ["Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut"];
  for (let n = 0; n < 6; ++n) {
    combo("eq" + n + "_type", nodeTypes, n === 0 ? 1 : n === 5 ? 2 : 0, "Node " + (n + 1) + " Type");
    combo("eq" + n + "_chan", ["Stereo", "Mid", "Side"], 0, "Node " + (n + 1) + " Channel");
  }
  combo("variant", ["Live", "Standard", "Master"], 0, "Variant");
  combo("motion", ["Linear", "Musical"], 1, "Motion");
  combo("stereomode", ["L/R", "M/S"], 0, "Channels");

  const idsOf = (kind) => [...params.values()].filter((p) => p.kind === kind).map((p) => p.id);
  const sliderIds = idsOf("slider");
  const toggleIds = idsOf("toggle");
  const comboIds = idsOf("combo");

  for (const p of params.values()) p.value = p.def;
  for (const [key, text] of new URLSearchParams(location.search)) {
    const p = params.get(key);
    if (!p) continue;
    if (p.kind === "toggle") p.value = text === "1";
    else if (Number.isFinite(Number(text))) p.value = Number(text);
  }
  const value = (id) => params.get(id).value;

  // ---- outgoing events, in order, once the library's backend exists ----
  const queue = [];
  let flushTimer = null;
  const schedule = (ms) => { if (flushTimer === null) flushTimer = setTimeout(flush, ms); };
  function flush() {
    flushTimer = null;
    const backend = window.__JUCE__.backend;
    if (!backend || !backend.emitByBackend) { schedule(10); return; }
    while (queue.length) {
      const [eventId, json] = queue.shift();
      try { backend.emitByBackend(eventId, json); }
      catch (e) { setTimeout(() => { throw e; }); }
    }
  }
  function send(eventId, payload) {
    queue.push([eventId, JSON.stringify(payload)]);
    schedule(0);
  }

  const relayId = (p) => "__juce__" + (p.kind === "combo" ? "comboBox" : p.kind) + p.id;
  function wireValue(p) {
    if (p.kind === "toggle") return !!p.value;
    if (p.kind === "combo") return p.choices.length > 1 ? p.value / (p.choices.length - 1) : 0;
    return p.value;
  }
  // A change made by the mock itself is sent to the page, as the plug-in does for automation.
  function setValue(id, v) {
    const p = params.get(id);
    p.value = v;
    send(relayId(p), { eventType: "valueChanged", value: wireValue(p) });
  }
  function sendProperties(p) {
    const props = { eventType: "propertiesChanged", name: p.name, parameterIndex: -1 };
    if (p.kind === "slider")
      Object.assign(props, { start: p.start, end: p.end, skew: p.skew, label: p.label, numSteps: 1000, interval: p.step });
    if (p.kind === "combo") props.choices = p.choices;
    send(relayId(p), props);
  }

  // ---- undo history and A/B slots ----
  const undoStack = [];
  const redoStack = [];
  const slots = [null, null];
  let activeSlot = 0;
  const status = () => ({ canUndo: undoStack.length > 0, canRedo: redoStack.length > 0, ab: activeSlot });
  const snapshot = () => new Map([...params.values()].map((p) => [p.id, p.value]));
  const outsideSnapshots = (id) => id === "bypass" || id === "delta";
  function applySnapshot(snap) {
    for (const [id, v] of snap)
      if (!outsideSnapshots(id)) setValue(id, v);
  }
  // The loaded preset's settings, as the plug-in keeps them; none: the defaults.
  let presetSettings = null;
  const presetLoaded = (answer) => {
    if (answer === "" || answer === true) presetSettings = snapshot();
    return answer;
  };
  const differsFromPreset = () =>
    [...params.values()].some((p) => !outsideSnapshots(p.id) && p.value !== (presetSettings ? presetSettings.get(p.id) : p.def));
  function step(from, to) {
    const change = from.pop();
    if (!change) return status();
    to.push({ id: change.id, value: value(change.id) });
    setValue(change.id, change.value);
    return status();
  }

  function receiveRelay(p, event) {
    if (event.eventType === "requestInitialUpdate") {
      sendProperties(p);
      send(relayId(p), { eventType: "valueChanged", value: wireValue(p) });
    } else if (event.eventType === "valueChanged") {
      undoStack.push({ id: p.id, value: p.value });
      redoStack.length = 0;
      if (p.kind === "combo") p.value = Math.round(Number(event.value) * (p.choices.length - 1));
      else if (p.kind === "toggle") p.value = !!event.value;
      else p.value = Number(event.value);
    }
  }

  // ---- band frequencies ----
  const erb = (f) => 21.4 * Math.log10(1 + 0.00437 * f);
  const hz = [];
  for (let i = 0; i < 128; ++i) {
    const e = erb(20) + (erb(20000) - erb(20)) * i / 127;
    hz.push((Math.pow(10, e / 21.4) - 1) / 0.00437);
  }
  const fineHz = [];
  for (let k = 0; k < 256; ++k) fineHz.push(20 * Math.pow(1000, k / 255));

  const presets = new Map();
  const ui = Object.assign({ output: true, average: true, target: true, correction: true }, config.ui);
  const held = [];

  const functions = {
    getInfo: () => ({ hz, fineHz, version: "browser preview", selfTest: !!config.selfTest, sliders: sliderIds, toggles: toggleIds, combos: comboIds }),
    getParameterDefaults: () => {
      const out = {};
      for (const id of sliderIds) {
        const p = params.get(id);
        out[id] = Math.pow((p.def - p.start) / (p.end - p.start), p.skew);
      }
      return out;
    },
    resetToDefaults: () => {
      for (const p of params.values()) if (p.id !== "bypass") setValue(p.id, p.def);
      return presetLoaded(true);
    },
    undo: () => step(undoStack, redoStack),
    redo: () => step(redoStack, undoStack),
    abSelect: (slot) => {
      const target = Number(slot) > 0 ? 1 : 0;
      if (target !== activeSlot) {
        slots[activeSlot] = snapshot();
        if (slots[target]) applySnapshot(slots[target]);
        activeSlot = target;
      }
      return status();
    },
    abCopy: () => { slots[1 - activeSlot] = snapshot(); return status(); },
    setUiState: (key, v) => { ui[String(key)] = v; return true; },
    getUiState: () => Object.assign({}, ui),
    listPresets: () => [...presets.keys()].sort(),
    savePreset: (name) => {
      const trimmed = String(name === undefined || name === null ? "" : name).trim();
      if (trimmed === "" || trimmed === "Default") return "Choose a name other than Default.";
      presets.set(trimmed, snapshot());
      return presetLoaded("");
    },
    loadPreset: (name) => {
      if (!presets.has(name)) return "No preset called " + name;
      applySnapshot(presets.get(name));
      return presetLoaded("");
    },
    deletePreset: (name) => { presets.delete(name); return ""; },
    isPresetModified: () => differsFromPreset(),
    forgetPreset: () => { presetSettings = null; return true; },
    factoryPresetNames: () => ["Vocal"],
    loadFactoryPreset: (name) => presetLoaded(name === "Vocal" ? "" : "No built-in preset called " + name),
    revealPresets: () => true,
    selfTestReport: (report) => { hooks.report = report; return true; },
    setZoom: () => 1280,
    getZoom: () => 0,
    getSizes: () => ({ base: 1088, limit: 2560 }),
    log: (line) => { console.log("[page]", line); return true; },
  };

  function invoke({ name, params: args, resultId }) {
    const fn = functions[name];
    const result = fn ? fn(...(Array.isArray(args) ? args : [])) : null;
    const answer = { promiseId: resultId, result: result === undefined ? null : result };
    if (hooks.holding.has(name)) held.push([name, answer]);
    else send("__juce__complete", answer);
  }

  function receive(text) {
    const { eventId, payload } = JSON.parse(text);
    hooks.traffic.push({ eventId, payload });
    if (eventId === "__juce__invoke") { invoke(payload); return; }
    const m = /^__juce__(slider|toggle|comboBox)(.+)$/.exec(eventId);
    const p = m && params.get(m[2]);
    if (p) receiveRelay(p, payload);
  }

  // ---- the analyser ----
  const bumps = [[60, 0.5, 6], [180, 0.4, 4], [1150, 0.25, 6], [3100, 0.3, 4], [9000, 0.5, -4]];
  // Band values in dB, smoothed onto the fine frequencies in hundredths of a dB.
  function fineOf(bands) {
    const out = [];
    for (const f of fineHz) {
      let b = 0;
      while (b < 126 && hz[b + 1] <= f) ++b;
      const t = Math.min(1, Math.max(0, Math.log(f / hz[b]) / Math.log(hz[b + 1] / hz[b])));
      const s = t * t * (3 - 2 * t);
      out.push(roundHalfAway((bands[b] + (bands[b + 1] - bands[b]) * s) * 100));
    }
    return out;
  }
  let t = 0;
  function analyserTick() {
    t += 0.033;
    const pct = (id) => value(id) / 100;
    const amount = Math.max(pct("shape"), pct("compress"));
    const input = [], output = [], target = [], reference = [], curve = [];
    for (let i = 0; i < 128; ++i) {
      const f = hz[i];
      const ref = -3.2 * Math.log2(f / 1000) - 42;
      let inp = ref + 1.6 * Math.sin(2 * t + 0.7 * i) * Math.sin(0.7 * t + 0.13 * i);
      for (const [c, w, a] of bumps) inp += a * Math.exp(-Math.pow(Math.log2(f / c) / w, 2));
      if (f < 30) inp -= (30 - f) * 1.2;
      const dev = inp - ref;
      let corr = -dev * (dev > 0 ? pct("tame") : pct("recover")) * amount * 0.9
        + pct("compress") * 0.8 * Math.sin(5 * t + 0.3 * i) * (dev > 0 ? -1 : 0.3);
      if (f < value("lolimit") || f > value("hilimit")) corr = 0;
      corr = Math.min(12, Math.max(-15, corr));
      reference.push(roundHalfAway(ref * 10));
      input.push(roundHalfAway(inp * 10));
      curve.push(roundHalfAway(corr * 10));
      target.push(roundHalfAway((ref + dev * pct("follow") * 0.9) * 10));
      output.push(roundHalfAway((inp + corr) * 10));
    }
    const ms = value("stereomode") === 1;
    const curveSide = ms ? curve.map((c, i) => roundHalfAway(c * 0.6 + 8 * Math.sin(0.2 * i))) : [];
    const L = -14.2 + 1.2 * Math.sin(0.9 * t);
    const tenths = (x) => roundHalfAway(x * 10);
    const frame = {
      valid: true, output, input, target, reference, curve,
      fineCurve: fineOf(curve.map((c) => c / 10)),
    };
    if (ms) frame.fineCurveSide = fineOf(curveSide.map((c) => c / 10));
    Object.assign(frame, {
      curveSide,
      outputSide: ms ? output.map((v) => v - 90) : [],
      targetSide: ms ? target.map((v) => v - 90) : [],
      makeup: value("autogain") ? roundHalfAway((-0.6 - 0.8 * pct("shape")) * 100) : 0,
      inM: tenths(L - 1 + Math.sin(3 * t)), inS: tenths(L),
      outM: tenths(L - 0.4 + Math.sin(3 * t)), outS: tenths(L + 0.1),
      inRms: tenths(L - 2), outRms: tenths(L - 1.6),
      inPk: tenths(-3.1 + 2 * Math.sin(4 * t)), outPk: tenths(-2.4 + 2 * Math.sin(4 * t)),
      tp: tenths(-1.2 + Math.sin(4 * t)),
      corr: roundHalfAway((0.72 + 0.1 * Math.sin(t)) * 100),
      limGr: value("limiter") ? -80 : 0,
    });
    send("analyser", frame);
    if (Math.round(30 * t) % 8 === 0) {
      const variant = value("variant");
      send("status", Object.assign({ cpu: 37, sr: 48000, block: 512, latency: [0, 192, 4800][variant] || 0, variant }, status()));
    }
  }
  let analyserTimer = null;

  // Test hooks: the bridge traffic, held answers, values set from outside, injected events.
  const hooks = {
    traffic: [],
    holding: new Set(config.hold || []),
    report: null,
    release(name) {
      hooks.holding.delete(name);
      for (let i = held.length - 1; i >= 0; --i) if (held[i][0] === name) send("__juce__complete", held.splice(i, 1)[0][1]);
    },
    value,
    pending: () => queue.length,
    set: setValue,
    emit: send,
    startAnalyser() { if (analyserTimer === null) analyserTimer = setInterval(analyserTick, 33); },
    stopAnalyser() { clearInterval(analyserTimer); analyserTimer = null; },
  };
  window.__velmoraMock = hooks;

  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: [],
      __juce__functions: Object.keys(functions),
      __juce__registeredGlobalEventIds: [],
      __juce__sliders: sliderIds,
      __juce__toggles: toggleIds,
      __juce__comboBoxes: comboIds,
    },
    postMessage: receive,
  };

  if (config.analyser !== false) hooks.startAnalyser();
})();
