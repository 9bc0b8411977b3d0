// VELMORA's page: every control is bound to its parameter's relay state through the framework's
// front-end library; the page keeps display state only.
import * as Juce from "./juce/index.js";

const $ = (id) => document.getElementById(id);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const MINUS = "\u2212";
const DESIGN_W = 1280;
const DESIGN_H = 760;
const NUM_NODES = 6;
const NODE_TYPES = ["Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut"];
const NODE_CHANNELS = ["Stereo", "Mid", "Side"];
const isCut = (type) => type === 3 || type === 4;

// ---------------------------------------------------------------------------------------------
// Native functions and waiting

const NATIVE_NAMES = ["getInfo", "getParameterDefaults", "resetToDefaults", "undo", "redo", "abSelect",
  "abCopy", "setUiState", "getUiState", "selfTestReport", "log", "listPresets", "savePreset", "loadPreset",
  "deletePreset", "revealPresets", "factoryPresetNames", "loadFactoryPreset", "setZoom", "getZoom", "getSizes"];
const native = Object.fromEntries(NATIVE_NAMES.map((name) => [name, Juce.getNativeFunction(name)]));

function log(line) {
  try {
    Promise.resolve(native.log(String(line))).catch(() => {});
  } catch {
    // The host cannot hear us; nothing else to do.
  }
}

function soon(what, promise, fallback, ms = 3000) {
  return new Promise((resolve) => {
    let settled = false;
    const settle = (v) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(v);
    };
    const timer = setTimeout(() => {
      if (settled) return;
      log(what + ": no answer after " + ms + " ms, going on without it");
      settle(fallback);
    }, ms);
    Promise.resolve(promise).then((v) => settle(v === undefined || v === null ? fallback : v), () => settle(fallback));
  });
}

// Interface state read back after a host restore arrives as text ("1", "0", "0.3").
function uiBool(v) {
  if (v === true || v === false) return v;
  if (typeof v === "number") return v !== 0;
  if (typeof v === "string") {
    const t = v.trim().toLowerCase();
    if (t === "1" || t === "true") return true;
    if (t === "0" || t === "false") return false;
  }
  return null;
}
function uiNumber(v) {
  if (typeof v === "number") return Number.isFinite(v) ? v : null;
  if (typeof v === "string" && v.trim() !== "") {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}
const isOn = (v) => uiBool(v) === true;

// ---------------------------------------------------------------------------------------------
// Values, gestures and formats

let defaults = {};
let hz = [];
let fineHz = [];
let msMode = false;

function toNormalised(state, plain) {
  const p = state.properties;
  return Math.pow(clamp((plain - p.start) / (p.end - p.start), 0, 1), p.skew);
}
const normalisedOf = (state) => {
  const n = state.getNormalisedValue();
  return Number.isFinite(n) ? clamp(n, 0, 1) : 0;
};

// The library does not call a state's listeners for the page's own changes, so the page runs the
// refresh an echo would run; a real echo later repeats it harmlessly.
function setNormalised(state, n) {
  state.setNormalisedValue(clamp(n, 0, 1));
  state.valueChangedEvent.callListeners();
}
function setPlain(state, plain) {
  setNormalised(state, toNormalised(state, plain));
}
function setToggle(state, on) {
  state.setValue(!!on);
  state.valueChangedEvent.callListeners();
}
function setChoice(state, index) {
  state.setChoiceIndex(index);
  state.valueChangedEvent.callListeners();
}
function watch(state, fn) {
  state.valueChangedEvent.addListener(fn);
  state.propertiesChangedEvent.addListener(fn);
}

function gesture(states, change) {
  for (const s of states) s.sliderDragStarted();
  try {
    change();
  } finally {
    for (const s of states) s.sliderDragEnded();
  }
}

function wheelDirection(e) {
  const d = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
  return d < 0 ? 1 : d > 0 ? -1 : 0;
}

function signed(v, d) {
  const sign = v > 1e-7 ? "+" : v < -1e-7 ? MINUS : "";
  return sign + Math.abs(v).toFixed(d);
}

function formatHz(f) {
  if (f >= 1000) return (f / 1000).toFixed(f >= 10000 ? 1 : 2) + " kHz";
  return Math.round(f) + " Hz";
}

function formatValue(state) {
  const v = state.getScaledValue();
  const label = state.properties.label;
  if (msMode && state.name === "link") {
    if (Math.abs(v - 50) < 0.5) return "M + S";
    return v < 50 ? "S " + Math.round(2 * v) + " %" : "M " + Math.round(2 * (100 - v)) + " %";
  }
  if (label === "%") return (Math.abs(v - Math.round(v)) < 0.05 ? String(Math.round(v)) : v.toFixed(1)) + " %";
  if (label === "dB/oct") return signed(v, 2) + " dB/oct";
  if (label === "dB") return signed(v, 1) + " dB";
  if (label === "Hz") return formatHz(v);
  return v.toFixed(2);
}

function parseTyped(text, state) {
  let t = String(text).trim().toLowerCase().replace(",", ".").replace(/[−–]/g, "-");
  const multiplier = /k$|khz$|\dk/.test(t) ? 1000 : 1;
  for (const unit of ["khz", "hz", "dbtp", "db/oct", "db", "%", "k", "lufs"]) t = t.split(unit).join("");
  t = t.trim();
  if (t.startsWith("+")) t = t.slice(1);
  const n = parseFloat(t);
  if (!Number.isFinite(n)) return null;
  return clamp(n * multiplier, state.properties.start, state.properties.end);
}

const editing = (el) => !!el.querySelector(".valedit");

function beginEdit(target, state, restore) {
  if (editing(target)) return;
  const v = state.getScaledValue();
  const field = document.createElement("input");
  field.type = "text";
  field.className = "valedit";
  field.spellcheck = false;
  field.value = Math.abs(v) >= 1000 ? (v / 1000).toFixed(2) + "k" : String(Number(v.toFixed(2)));
  target.textContent = "";
  target.appendChild(field);
  let done = false;
  const finish = (commit) => {
    if (done) return;
    done = true;
    const typed = commit ? parseTyped(field.value, state) : null;
    field.remove();
    if (typed !== null) gesture([state], () => setPlain(state, typed));
    restore();
  };
  // Keys typed here stay in the page; presses and double-clicks do not reach the control below.
  for (const type of ["keyup", "keypress"]) field.addEventListener(type, (e) => e.stopPropagation());
  for (const type of ["mousedown", "dblclick", "click", "wheel"]) field.addEventListener(type, (e) => e.stopPropagation());
  field.addEventListener("keydown", (e) => {
    e.stopPropagation();
    if (e.key === "Enter") {
      e.preventDefault();
      finish(true);
    } else if (e.key === "Escape") {
      e.preventDefault();
      finish(false);
    }
  });
  field.addEventListener("blur", () => finish(true));
  field.focus();
  field.select();
}

function bindToggle(id, paramId, onChange) {
  const el = $(id);
  const state = Juce.getToggleState(paramId);
  el.addEventListener("click", () => setToggle(state, !isOn(state.getValue())));
  const refresh = () => {
    el.classList.toggle("on", isOn(state.getValue()));
    if (onChange) onChange();
  };
  watch(state, refresh);
  refresh();
  return state;
}

function bindChoice(id, paramId, onChange) {
  const el = $(id);
  const state = Juce.getComboBoxState(paramId);
  el.addEventListener("click", (e) => {
    const item = e.target.closest("[data-i]");
    if (item && el.contains(item)) setChoice(state, Number(item.dataset.i));
  });
  const refresh = () => {
    const index = state.getChoiceIndex();
    for (const item of el.querySelectorAll("[data-i]")) item.classList.toggle("on", Number(item.dataset.i) === index);
    if (onChange) onChange(index);
  };
  watch(state, refresh);
  refresh();
  return state;
}

// ---------------------------------------------------------------------------------------------
// Knobs, fader and threshold

const SVG_NS = "http://www.w3.org/2000/svg";
const polar = (r, deg) => {
  const a = (deg * Math.PI) / 180;
  return [50 + r * Math.cos(a), 50 + r * Math.sin(a)];
};
function arcPath(r, a0, a1) {
  const lo = Math.min(a0, a1);
  const hi = Math.max(a0, a1);
  const [x0, y0] = polar(r, lo);
  const [x1, y1] = polar(r, hi);
  return `M${x0.toFixed(2)} ${y0.toFixed(2)}A${r} ${r} 0 ${hi - lo > 180 ? 1 : 0} 1 ${x1.toFixed(2)} ${y1.toFixed(2)}`;
}
function svgEl(name, attrs, parent) {
  const el = document.createElementNS(SVG_NS, name);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  if (parent) parent.appendChild(el);
  return el;
}

const knobs = [];

class Knob {
  constructor(el) {
    this.el = el;
    this.id = el.dataset.p;
    this.state = Juce.getSliderState(this.id);
    this.dial = el.querySelector(".dial");
    this.readout = el.querySelector(".rd");
    this.drag = null;
    el.tabIndex = 0;
    this.readout.classList.add("edit");
    this.readout.title = "Click to type a value";

    el.addEventListener("mousedown", (e) => this.press(e));
    window.addEventListener("mousemove", (e) => this.move(e));
    window.addEventListener("mouseup", () => this.release());
    el.addEventListener("dblclick", (e) => {
      if (this.readout.contains(e.target) || !(this.id in defaults)) return;
      gesture([this.state], () => setNormalised(this.state, Number(defaults[this.id])));
    });
    el.addEventListener("wheel", (e) => {
      e.preventDefault();
      const dir = wheelDirection(e);
      if (dir) this.nudge(dir * (e.shiftKey ? 0.002 : 0.01));
    }, { passive: false });
    el.addEventListener("keydown", (e) => {
      const step = e.shiftKey ? 0.002 : 0.02;
      if (e.key === "ArrowUp" || e.key === "ArrowRight") this.nudge(step);
      else if (e.key === "ArrowDown" || e.key === "ArrowLeft") this.nudge(-step);
      else return;
      e.preventDefault();
    });
    this.readout.addEventListener("click", () => beginEdit(this.readout, this.state, () => this.draw()));
    el.addEventListener("redraw", () => this.draw());
    watch(this.state, () => this.draw());
    this.draw();
  }

  nudge(delta) {
    gesture([this.state], () => setNormalised(this.state, normalisedOf(this.state) + delta));
  }

  press(e) {
    if (e.button !== 0 || this.readout.contains(e.target)) return;
    this.drag = { value: normalisedOf(this.state), lastY: e.clientY };
    this.el.classList.add("turning");
    this.state.sliderDragStarted();
    document.documentElement.style.cursor = "ns-resize";
    this.el.focus({ preventScroll: true });
    e.preventDefault();
  }

  move(e) {
    if (!this.drag) return;
    const scale = window.innerHeight / DESIGN_H;
    const fine = e.shiftKey ? 5 : 1;
    // Worked out from the previous event, so pressing Shift mid-drag does not jump.
    this.drag.value = clamp(this.drag.value + (this.drag.lastY - e.clientY) / scale / 190 / fine, 0, 1);
    this.drag.lastY = e.clientY;
    setNormalised(this.state, this.drag.value);
  }

  release() {
    if (!this.drag) return;
    this.drag = null;
    this.el.classList.remove("turning");
    this.state.sliderDragEnded();
    document.documentElement.style.cursor = "";
  }

  zero() {
    if (this.el.dataset.bipolar) return toNormalised(this.state, 0);
    const centre = this.el.dataset.centre;
    if (centre !== undefined && centre !== "") return toNormalised(this.state, Number(centre));
    return 0;
  }

  draw() {
    const t = normalisedOf(this.state);
    const z = this.zero();
    const angle = -225 + 270 * t;
    const zeroAngle = -225 + 270 * z;
    const svg = svgEl("svg", { class: "kn", viewBox: "0 0 100 100", width: 66, height: 66 });
    const defs = svgEl("defs", {}, svg);
    const body = svgEl("linearGradient", { id: "k" + this.id + "body", x1: 0, y1: 0, x2: 0, y2: 1 }, defs);
    svgEl("stop", { offset: "0", "stop-color": "#232e36" }, body);
    svgEl("stop", { offset: "1", "stop-color": "#161e24" }, body);
    const glow = svgEl("filter", { id: "k" + this.id + "glow", x: "-30%", y: "-30%", width: "160%", height: "160%" }, defs);
    svgEl("feGaussianBlur", { stdDeviation: 1.6 }, glow);
    svgEl("path", { d: arcPath(40, -225, 45), fill: "none", stroke: "#28333b", "stroke-width": 2.2, "stroke-linecap": "butt" }, svg);
    const marks = [-225, 45];
    if (z > 0) marks.push(zeroAngle);
    for (const a of marks) {
      const [x0, y0] = polar(43.5, a);
      const [x1, y1] = polar(47, a);
      svgEl("line", { x1: x0, y1: y0, x2: x1, y2: y1, stroke: "#3c4953", "stroke-width": 1.2 }, svg);
    }
    if (Math.abs(angle - zeroAngle) > 0.5) {
      const d = arcPath(40, zeroAngle, angle);
      svgEl("path", { class: "halo", d, fill: "none", "stroke-width": 3.4, "stroke-linecap": "butt", filter: `url(#k${this.id}glow)` }, svg);
      svgEl("path", { class: "val", d, fill: "none", "stroke-width": 2.6, "stroke-linecap": "butt" }, svg);
    }
    svgEl("circle", { class: "ring", cx: 50, cy: 50, r: 31, fill: `url(#k${this.id}body)`, stroke: "#34414a", "stroke-width": 1 }, svg);
    const [px0, py0] = polar(17, angle);
    const [px1, py1] = polar(29, angle);
    svgEl("line", { class: "pointer", x1: px0, y1: py0, x2: px1, y2: py1, stroke: "#eef3f6", "stroke-width": 2.2, "stroke-linecap": "butt" }, svg);
    this.dial.replaceChildren(svg);
    if (!editing(this.readout)) this.readout.textContent = formatValue(this.state);
  }
}

const LINK_HINT_MS = "In M/S, where the correction goes. In the middle both mid and side get all of it; turn left and the sides are left more alone, so it works more on the mono part; turn right and the mid is left more alone, so it works more on the sides.";
let linkHintLR = "";

function updateLinkMeaning() {
  const el = $("linkKnob");
  if (!linkHintLR) linkHintLR = el.dataset.hint;
  el.querySelector(".cap").textContent = msMode ? "Mid · Side" : "Link";
  el.dataset.hint = msMode ? LINK_HINT_MS : linkHintLR;
  if (msMode) el.dataset.centre = "50";
  else delete el.dataset.centre;
  el.dispatchEvent(new Event("redraw"));
}

// Pointer drags that run anywhere in the window until the button is let go.
function trackDrag(onMove, onEnd) {
  const move = (e) => onMove(e);
  const up = (e) => {
    window.removeEventListener("mousemove", move);
    window.removeEventListener("mouseup", up);
    onEnd(e);
  };
  window.addEventListener("mousemove", move);
  window.addEventListener("mouseup", up);
}

let makeupDb = 0;
const outputState = Juce.getSliderState("output");
const ceilingState = Juce.getSliderState("ceiling");
const autogainState = Juce.getToggleState("autogain");
const bypassState = Juce.getToggleState("bypass");
const limiterState = Juce.getToggleState("limiter");

function updateFader() {
  const faderDb = outputState.getScaledValue();
  const autogain = isOn(autogainState.getValue());
  const bypassed = isOn(bypassState.getValue());
  const total = autogain ? faderDb + makeupDb : faderDb;
  const contributes = autogain && Math.abs(makeupDb) >= 0.05;
  $("fcap").style.bottom = (clamp((faderDb + 24) / 48, 0, 1) * 100).toFixed(3) + "%";
  const fval = $("fval");
  if (!editing(fval)) fval.textContent = Math.abs(total) < 0.05 ? "0.0 dB" : signed(total, 1) + " dB";
  fval.style.color = bypassed ? "var(--txt-faint)" : contributes ? "var(--acc)" : "var(--txt)";
  if (bypassed) fval.title = "Bypassed: no gain applied";
  else if (contributes) fval.title = "Fader " + signed(faderDb, 1) + " dB, auto gain " + signed(makeupDb, 1) + " dB";
  else fval.title = "";
  const mark = $("amark");
  mark.classList.toggle("hide", !contributes);
  if (contributes) mark.style.bottom = clamp((total + 24) / 48 * 100, 1, 99).toFixed(3) + "%";
}

function bindFader() {
  const track = $("fader");
  const fromPointer = (e) => {
    const r = track.getBoundingClientRect();
    const t = clamp(1 - (e.clientY - r.top) / r.height, 0, 1);
    setPlain(outputState, t * 48 - 24);
  };
  track.addEventListener("mousedown", (e) => {
    if (e.button !== 0) return;
    track.classList.add("drag");
    outputState.sliderDragStarted();
    fromPointer(e);
    e.preventDefault();
    trackDrag(fromPointer, () => {
      track.classList.remove("drag");
      outputState.sliderDragEnded();
    });
  });
  track.addEventListener("dblclick", () => gesture([outputState], () => setPlain(outputState, 0)));
  const fval = $("fval");
  fval.classList.add("edit");
  fval.title = "Click to type the output gain";
  fval.addEventListener("click", () => beginEdit(fval, outputState, updateFader));
  watch(outputState, updateFader);
}

function updateCeiling() {
  const db = ceilingState.getScaledValue();
  const val = $("ceilVal");
  if (!editing(val)) val.textContent = Math.abs(db) < 0.05 ? "0.0 dB" : signed(db, 1).replace("+", "") + " dB";
  $("limGrp").classList.toggle("off", !isOn(limiterState.getValue()));
  const p = 100 * normalisedOf(ceilingState);
  $("ceilHandle").style.left = p.toFixed(3) + "%";
  $("ceilFill").style.width = (100 - p).toFixed(3) + "%";
  $("ceilSlider").setAttribute("aria-valuenow", db.toFixed(1));
}

function bindCeiling() {
  bindToggle("limiter", "limiter", () => {
    updateCeiling();
    meters.redrawReduction();
  });
  const slider = $("ceilSlider");
  const val = $("ceilVal");
  const setDb = (d) => setPlain(ceilingState, clamp(Math.round(d * 10) / 10, -40, 0));
  const nudge = (delta) => gesture([ceilingState], () => setDb(ceilingState.getScaledValue() + delta));
  val.addEventListener("click", () => beginEdit(val, ceilingState, updateCeiling));
  for (const el of [val, slider]) {
    el.addEventListener("dblclick", () => gesture([ceilingState], () => setDb(0)));
    el.addEventListener("wheel", (e) => {
      e.preventDefault();
      const dir = wheelDirection(e);
      if (dir) nudge(dir * (e.shiftKey ? 1 : 0.1));
    }, { passive: false });
  }
  const fromPointer = (e) => {
    const r = slider.getBoundingClientRect();
    setNormalised(ceilingState, clamp((e.clientX - r.left) / r.width, 0, 1));
  };
  slider.addEventListener("mousedown", (e) => {
    if (e.button !== 0) return;
    slider.classList.add("drag");
    ceilingState.sliderDragStarted();
    fromPointer(e);
    slider.focus({ preventScroll: true });
    e.preventDefault();
    trackDrag(fromPointer, () => {
      slider.classList.remove("drag");
      ceilingState.sliderDragEnded();
    });
  });
  slider.addEventListener("keydown", (e) => {
    const step = e.shiftKey ? 1 : 0.1;
    if (e.key === "ArrowRight" || e.key === "ArrowUp") nudge(step);
    else if (e.key === "ArrowLeft" || e.key === "ArrowDown") nudge(-step);
    else return;
    e.preventDefault();
  });
  watch(ceilingState, updateCeiling);
  updateCeiling();
}

// ---------------------------------------------------------------------------------------------
// Meters and status

function makeHold(start, holdTime, fallRate) {
  return {
    value: start,
    left: 0,
    push(v, dt) {
      if (v >= this.value) {
        this.value = v;
        this.left = holdTime;
      } else {
        this.left -= dt;
        if (this.left <= 0) this.value = Math.max(v, this.value - fallRate * dt);
      }
      return this.value;
    },
  };
}

const num = (v, fallback = 0) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const barPos = (db) => clamp((db + 60) / 60, 0, 1);
const levelText = (db, floor) => (db <= floor ? MINUS + "∞" : signed(db, 1));

const meters = {
  holds: { inPk: makeHold(-120, 1.5, 12), outPk: makeHold(-120, 1.5, 12), tp: makeHold(-120, 3, 6), gr: makeHold(0, 0.8, 10) },
  last: 0,

  update(frame) {
    const now = performance.now() / 1000;
    const dt = this.last ? Math.min(0.2, now - this.last) : 0;
    this.last = now;
    const tenths = (key, fallback = -1200) => num(frame[key], fallback) / 10;

    const inRms = tenths("inRms");
    const outRms = tenths("outRms");
    $("inBar").style.height = (barPos(inRms) * 100).toFixed(2) + "%";
    $("outBar").style.height = (barPos(outRms) * 100).toFixed(2) + "%";
    $("inVal").textContent = levelText(inRms, -99);
    $("outVal").textContent = levelText(outRms, -99);
    $("inS").textContent = levelText(tenths("inS"), -69.5);
    $("outS").textContent = levelText(tenths("outS"), -69.5);

    for (const key of ["inPk", "outPk"]) {
      const heldDb = this.holds[key].push(tenths(key), dt);
      const mark = $(key);
      mark.style.display = heldDb > -60 ? "block" : "none";
      mark.style.bottom = `calc(${(barPos(heldDb) * 100).toFixed(2)}% - 1px)`;
    }

    const tp = this.holds.tp.push(tenths("tp"), dt);
    const tpVal = $("tpVal");
    tpVal.textContent = (tp <= -69 ? MINUS + "∞" : signed(tp, 1)) + " dBTP";
    tpVal.classList.toggle("warn", tp > 0);

    this.holds.gr.push(-num(frame.limGr, 0) / 10, dt);
    this.redrawReduction();

    const c = num(frame.corr, 0) / 100;
    $("corrVal").textContent = signed(c, 2);
    $("corrN").style.left = (clamp((c + 1) / 2, 0, 1) * 100).toFixed(2) + "%";

    this.updateCorrection(Array.isArray(frame.curve) ? frame.curve : []);
    $("clipLed").classList.toggle("on", tenths("tp") > 0 || tenths("outPk") > 0);

    makeupDb = num(frame.makeup, 0) / 100;
    updateFader();
  },

  redrawReduction() {
    const limiting = isOn(limiterState.getValue());
    const r = this.holds.gr.value;
    $("limGr").textContent = limiting && r > 0.05 ? "GR " + MINUS + r.toFixed(1) : "";
    const g = limiting ? clamp(r, 0, 40) : 0;
    const width = g > 0.05 ? (1 - toNormalised(ceilingState, -g)) * 100 : 0;
    $("grBar").style.width = width.toFixed(2) + "%";
  },

  updateCorrection(curve) {
    let sum = 0, count = 0, up = 0, down = 0;
    for (let i = 0; i < Math.min(curve.length, hz.length); ++i) {
      if (hz[i] < 30 || hz[i] > 18000) continue;
      const g = num(curve[i], 0) / 10;
      sum += Math.abs(g);
      ++count;
      up = Math.max(up, g);
      down = Math.min(down, g);
    }
    const act = count ? sum / count : 0;
    $("mAct").textContent = act.toFixed(1) + " dB";
    $("mUp").textContent = up.toFixed(1);
    $("mDn").textContent = Math.abs(down).toFixed(1);
    $("bUp").style.width = Math.min(50, 5.5 * up).toFixed(2) + "%";
    $("bDn").style.width = Math.min(50, 5.5 * Math.abs(down)).toFixed(2) + "%";
  },
};

function applyStatus(s) {
  if (!s || typeof s !== "object") return;
  if ("cpu" in s) $("stCpu").textContent = "CPU " + (num(s.cpu) / 10).toFixed(1) + "%";
  if ("latency" in s && num(s.sr) > 0) {
    const ms = (1000 * num(s.latency)) / num(s.sr);
    $("latencyStrip").textContent = ms < 0.05 ? "0 ms" : ms.toFixed(ms >= 10 ? 0 : 1) + " ms";
  }
  if ("switching" in s) {
    const lat = $("latencyStrip");
    const switching = isOn(s.switching);
    lat.classList.toggle("switching", switching);
    lat.title = switching ? "Switching" : "The delay VELMORA adds, the limiter included";
  }
  if ("canUndo" in s) $("undo").disabled = !isOn(s.canUndo);
  if ("canRedo" in s) $("redo").disabled = !isOn(s.canRedo);
  if ("ab" in s)
    for (const letter of $("ab").querySelectorAll("i[data-slot]")) letter.classList.toggle("sel", Number(letter.dataset.slot) === num(s.ab, -1));
}

// ---------------------------------------------------------------------------------------------
// Scaling

let nativeZoom = 0;
let baseWidth = 1088;
let sizeLimit = 2560;
const hostWidth = () => Math.round(window.innerWidth * (nativeZoom || 1));

function fit() {
  const s = Math.min(window.innerWidth / DESIGN_W, window.innerHeight / DESIGN_H);
  const box = $("fit");
  if (Math.abs(s - 1) < 0.015) {
    box.style.transform = "";
    box.style.transformOrigin = "";
  } else {
    box.style.transformOrigin = "0 0";
    box.style.transform = `scale(${s})`;
  }
  $("stZoom").textContent = Math.round((hostWidth() / baseWidth) * 100) + "%";
  graph.resize();
}

window.velmoraZoom = (z) => {
  nativeZoom = num(Number(z), 0);
  fit();
};

// ---------------------------------------------------------------------------------------------
// Activity dot and focus

function updatePulse() {
  const shape = Juce.getSliderState("shape").getScaledValue();
  const compress = Juce.getSliderState("compress").getScaledValue();
  let eq = false;
  for (let n = 0; n < NUM_NODES; ++n) if (Math.abs(Juce.getSliderState("eq" + n + "_gain").getScaledValue()) > 0.01) eq = true;
  $("pulse").classList.toggle("on", !isOn(bypassState.getValue()) && (shape > 0 || compress > 0 || eq));
}

// The keyboard belongs to the host: the space bar must reach its transport, not press a button again.
function installFocusRules() {
  document.addEventListener("mousedown", (e) => {
    const t = e.target instanceof Element ? e.target : null;
    if (!t || t.closest("input, textarea")) return;
    if (t.closest("button, .layer, #ab i, .step, .tbtn, .bypass")) e.preventDefault();
  }, true);
  document.addEventListener("focusin", (e) => {
    if (e.target instanceof HTMLButtonElement) e.target.blur();
  }, true);
}

function closeMenus() {
  for (const id of ["nodeMenu", "presetMenu", "zoomMenu"]) $(id).hidden = true;
}

// ---------------------------------------------------------------------------------------------
// Analyser (drawing and interaction)

const graph = {
  frame: null,
  valid: false,
  dirty: true,
  draws: 0,
  layers: { output: true, average: true, target: true, correction: true },
  setFrame(f) {
    this.frame = f;
    this.valid = !!f.valid;
    this.dirty = true;
  },
  invalidate() {
    this.dirty = true;
  },
  resize() {
    this.dirty = true;
  },
  start() {},
};

function restoreLayers(ui) {
  for (const el of document.querySelectorAll(".legend .layer")) {
    const key = el.dataset.layer;
    const stored = uiBool(ui[key]);
    if (stored !== null) graph.layers[key] = stored;
    el.classList.toggle("on", graph.layers[key]);
    el.addEventListener("click", () => {
      graph.layers[key] = !graph.layers[key];
      el.classList.toggle("on", graph.layers[key]);
      native.setUiState(key, graph.layers[key]);
      graph.invalidate();
    });
  }
}

// ---------------------------------------------------------------------------------------------
// Modes

const MODES = [
  { name: "musical", desc: "Broad and gentle. The original VELMORA.", speed: 0.5 },
  { name: "balanced", desc: "The middle way: more focus than Musical, a softer touch than Surgical.", speed: 0.75 },
  { name: "surgical", desc: "Fast and precise. Catches every resonance the moment it appears.", speed: 1 },
];
const motionState = Juce.getComboBoxState("motion");
const surgicalState = Juce.getToggleState("surgical");
const speedState = Juce.getSliderState("speed");
const modeSpeeds = {};
let shownMode = null;
let settingMode = false;
let descTimer = 0;
const reducedMotion = () => window.matchMedia("(prefers-reduced-motion: reduce)").matches;

function currentMode() {
  if (motionState.getChoiceIndex() === 1) return "musical";
  return isOn(surgicalState.getValue()) ? "surgical" : "balanced";
}

function placeThumb(animated) {
  const thumb = $("modeThumb");
  const button = $("mode").querySelector(`[data-mode="${shownMode}"]`);
  if (!button) return;
  if (!animated) thumb.style.transition = "none";
  thumb.style.left = button.offsetLeft + "px";
  thumb.style.width = button.offsetWidth + "px";
  if (!animated) {
    void thumb.offsetWidth;
    thumb.style.transition = "";
  }
}

function showMode(instant) {
  const mode = currentMode();
  if (mode === shownMode) return;
  const immediate = shownMode === null || instant || reducedMotion();
  shownMode = mode;
  const plug = $("plug");
  if (immediate) plug.classList.add("instant");
  plug.dataset.mode = mode;
  for (const b of $("mode").querySelectorAll("[data-mode]")) {
    const on = b.dataset.mode === mode;
    b.classList.toggle("on", on);
    b.setAttribute("aria-checked", on ? "true" : "false");
  }
  const desc = $("modeDesc");
  const text = MODES.find((m) => m.name === mode).desc;
  clearTimeout(descTimer);
  if (immediate) {
    placeThumb(false);
    desc.textContent = text;
    desc.classList.remove("out");
    // Styles are settled with transitions off before the class goes on the next frame.
    void getComputedStyle(plug).getPropertyValue("--acc");
    requestAnimationFrame(() => plug.classList.remove("instant"));
  } else {
    const thumb = $("modeThumb");
    thumb.classList.remove("moving");
    void thumb.offsetWidth;
    thumb.classList.add("moving");
    placeThumb(true);
    desc.classList.add("out");
    descTimer = setTimeout(() => {
      desc.textContent = text;
      desc.classList.remove("out");
    }, 200);
  }
  // The analyser's curves follow the accent while it fades.
  const until = performance.now() + 650;
  const follow = () => {
    graph.invalidate();
    if (performance.now() < until) requestAnimationFrame(follow);
  };
  requestAnimationFrame(follow);
}

function setMode(mode) {
  const leaving = currentMode();
  if (mode === leaving || !MODES.some((m) => m.name === mode)) return;
  const left = normalisedOf(speedState);
  modeSpeeds[leaving] = left;
  native.setUiState("speed." + leaving, left);
  settingMode = true;
  try {
    const motion = mode === "musical" ? 1 : 0;
    if (motionState.getChoiceIndex() !== motion) setChoice(motionState, motion);
    const surgical = mode === "surgical";
    if (isOn(surgicalState.getValue()) !== surgical) setToggle(surgicalState, surgical);
    if (Math.abs(normalisedOf(speedState) - modeSpeeds[mode]) > 1e-6)
      gesture([speedState], () => setNormalised(speedState, modeSpeeds[mode]));
  } finally {
    settingMode = false;
  }
  showMode(false);
}

async function setupModes() {
  const ui = await soon("getUiState", native.getUiState(), {});
  for (const m of MODES) modeSpeeds[m.name] = uiNumber(ui["speed." + m.name]) ?? m.speed;
  $("mode").addEventListener("click", (e) => {
    const button = e.target.closest("[data-mode]");
    if (button) setMode(button.dataset.mode);
  });
  for (const state of [motionState, surgicalState]) {
    state.valueChangedEvent.addListener(() => { if (!settingMode) showMode(false); });
    state.propertiesChangedEvent.addListener(() => { if (!settingMode) showMode(true); });
  }
  showMode(true);
  if (document.fonts) document.fonts.ready.then(() => placeThumb(false));
}

// ---------------------------------------------------------------------------------------------
// Presets, A/B and undo

const presets = {
  current: "Default",
  dirty: false,
  show() {
    $("presetTitle").textContent = this.current;
    $("presetSub").textContent = "Factory" + (this.dirty ? " · modified" : "");
  },
  async init() {
    this.show();
  },
};

function bindUndoAb() {
  $("undo").addEventListener("click", async () => applyStatus(await native.undo()));
  $("redo").addEventListener("click", async () => applyStatus(await native.redo()));
  $("ab").addEventListener("click", async (e) => {
    const letter = e.target.closest("i[data-slot]");
    let slot;
    if (letter) slot = Number(letter.dataset.slot);
    else {
      const selected = $("ab").querySelector("i.sel");
      slot = selected ? 1 - Number(selected.dataset.slot) : 0;
    }
    applyStatus(await native.abSelect(slot));
  });
  $("abCopy").addEventListener("click", async () => applyStatus(await native.abCopy()));
}

// ---------------------------------------------------------------------------------------------
// Hooks for a test harness outside the page

function installHooks() {
  Object.defineProperty(window, "__velmoraDraws", { get: () => graph.draws, configurable: true });
}

// ---------------------------------------------------------------------------------------------
// Start-up

function showVersion(version) {
  let text = String(version);
  if (/^\d/.test(text)) text = "v" + text;
  $("stVersion").textContent = text.replace(/\.0$/, "");
}

function takeSizes(sizes) {
  if (!sizes || !(num(sizes.base) > 0)) return;
  baseWidth = sizes.base;
  if (num(sizes.limit) > 0) sizeLimit = sizes.limit;
}

const NODE_FIELDS = ["freq", "gain", "q", "on", "type", "chan"];
function nodeState(n, field) {
  const id = "eq" + n + "_" + field;
  if (field === "on") return Juce.getToggleState(id);
  if (field === "type" || field === "chan") return Juce.getComboBoxState(id);
  return Juce.getSliderState(id);
}

async function start() {
  const infoCall = native.getInfo();
  const info = await soon("getInfo", infoCall, {}, 8000);
  hz = Array.isArray(info.hz) ? info.hz : [];
  fineHz = Array.isArray(info.fineHz) ? info.fineHz : [];
  if (info.version !== undefined) showVersion(info.version);
  else {
    infoCall.then((late) => {
      if (!late) return;
      if (!hz.length && Array.isArray(late.hz)) hz = late.hz;
      if (!fineHz.length && Array.isArray(late.fineHz)) fineHz = late.fineHz;
      if (late.version !== undefined) showVersion(late.version);
      graph.invalidate();
    }, () => {});
  }

  defaults = await soon("getParameterDefaults", native.getParameterDefaults(), {});

  for (const el of document.querySelectorAll(".knob[data-p]")) knobs.push(new Knob(el));

  bindToggle("bypass", "bypass", () => {
    updatePulse();
    updateFader();
  });
  bindToggle("delta", "delta");
  bindToggle("widthBass", "widthbass");
  bindToggle("autogain", "autogain", updateFader);
  bindChoice("variant", "variant");

  await setupModes();

  bindChoice("stereomode", "stereomode", (index) => {
    msMode = index === 1;
    updateLinkMeaning();
    graph.invalidate();
  });

  const pulseStates = [Juce.getSliderState("shape"), Juce.getSliderState("compress")];
  for (let n = 0; n < NUM_NODES; ++n) pulseStates.push(nodeState(n, "gain"));
  for (const state of pulseStates) state.valueChangedEvent.addListener(updatePulse);

  const redrawStates = ["lolimit", "hilimit", "shape", "compress"].map((id) => Juce.getSliderState(id));
  redrawStates.push(bypassState);
  for (let n = 0; n < NUM_NODES; ++n) for (const field of NODE_FIELDS) redrawStates.push(nodeState(n, field));
  for (const state of redrawStates) state.valueChangedEvent.addListener(() => graph.invalidate());

  bindCeiling();
  bindFader();
  updateFader();

  installFocusRules();

  const ui = await soon("getUiState", native.getUiState(), {});
  restoreLayers(ui);

  document.addEventListener("mousedown", (e) => {
    const t = e.target instanceof Element ? e.target : null;
    if (t && t.closest(".menu, #presetName, #gwrap, #stZoom")) return;
    closeMenus();
  });

  await presets.init(info, ui);
  bindUndoAb();

  const backend = window.__JUCE__.backend;
  backend.addEventListener("analyser", (frame) => {
    if (!frame || typeof frame !== "object") return;
    graph.setFrame(frame);
    meters.update(frame);
  });
  backend.addEventListener("status", applyStatus);

  updatePulse();

  nativeZoom = num(await soon("getZoom", native.getZoom(), 0), 0) || 0;
  takeSizes(await soon("getSizes", native.getSizes(), null));

  fit();
  window.addEventListener("resize", fit);
  graph.start();

  installHooks();

}

window.addEventListener("error", (e) => log("error: " + e.message + " (" + e.filename + ":" + e.lineno + ")"));
window.addEventListener("unhandledrejection", (e) => {
  const r = e.reason;
  log("unhandled rejection: " + (r && r.stack ? r.stack : r));
});

start().catch((e) => log("start failed: " + (e && e.stack ? e.stack : e)));
