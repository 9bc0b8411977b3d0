// VELMORA's page: every control is bound to its parameter's relay state through the framework's
// front-end library; the page keeps display state only.
import * as Juce from "./juce/index.js";

const $ = (id) => document.getElementById(id);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
// Frames come 30 times a second: unchanged texts and styles are not written, so nothing is laid out
// again. The styles written are remembered: reading one back costs more than writing it.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}
const writtenStyles = new WeakMap();
function setStyle(el, property, value) {
  let styles = writtenStyles.get(el);
  if (!styles) writtenStyles.set(el, (styles = {}));
  if (styles[property] === value) return;
  styles[property] = value;
  el.style[property] = value;
}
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
  "deletePreset", "isPresetModified", "forgetPreset", "revealPresets", "factoryPresetNames", "loadFactoryPreset", "setZoom",
  "getZoom", "getSizes"];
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
  // A press anywhere else ends the field before that control acts, also where the control
  // cancels the press and the field would never lose the focus (buttons, fader, nodes).
  const pressElsewhere = (e) => {
    if (!field.contains(e.target)) finish(true);
  };
  const finish = (commit) => {
    if (done) return;
    done = true;
    window.removeEventListener("mousedown", pressElsewhere, true);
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
  window.addEventListener("mousedown", pressElsewhere, true);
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
  setStyle($("fcap"), "bottom", (clamp((faderDb + 24) / 48, 0, 1) * 100).toFixed(3) + "%");
  const fval = $("fval");
  if (!editing(fval)) setText(fval, Math.abs(total) < 0.05 ? "0.0 dB" : signed(total, 1) + " dB");
  setStyle(fval, "color", bypassed ? "var(--txt-faint)" : contributes ? "var(--acc)" : "var(--txt)");
  const title = bypassed ? "Bypassed: no gain applied" : contributes ? "Fader " + signed(faderDb, 1) + " dB, auto gain " + signed(makeupDb, 1) + " dB" : "";
  if (fval.title !== title) fval.title = title;
  const mark = $("amark");
  mark.classList.toggle("hide", !contributes);
  if (contributes) setStyle(mark, "bottom", clamp((total + 24) / 48 * 100, 1, 99).toFixed(3) + "%");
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
  // The first click of a double-click has opened the value field; the double-click drops it.
  val.addEventListener("dblclick", () => {
    const field = val.querySelector(".valedit");
    if (field) field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    gesture([ceilingState], () => setDb(0));
  }, true);
  slider.addEventListener("dblclick", () => gesture([ceilingState], () => setDb(0)));
  for (const el of [val, slider]) {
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

// The meters' elements are fixed, so each is looked up once.
const meterElements = {};
const meterEl = (id) => meterElements[id] || (meterElements[id] = $(id));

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
    setStyle(meterEl("inBar"), "height", (barPos(inRms) * 100).toFixed(2) + "%");
    setStyle(meterEl("outBar"), "height", (barPos(outRms) * 100).toFixed(2) + "%");
    setText(meterEl("inVal"), levelText(inRms, -99));
    setText(meterEl("outVal"), levelText(outRms, -99));
    setText(meterEl("inS"), levelText(tenths("inS"), -69.5));
    setText(meterEl("outS"), levelText(tenths("outS"), -69.5));

    for (const key of ["inPk", "outPk"]) {
      const heldDb = this.holds[key].push(tenths(key), dt);
      const mark = meterEl(key);
      setStyle(mark, "display", heldDb > -60 ? "block" : "none");
      setStyle(mark, "bottom", `calc(${(barPos(heldDb) * 100).toFixed(2)}% - 1px)`);
    }

    const tp = this.holds.tp.push(tenths("tp"), dt);
    const tpVal = meterEl("tpVal");
    setText(tpVal, (tp <= -69 ? MINUS + "∞" : signed(tp, 1)) + " dBTP");
    tpVal.classList.toggle("warn", tp > 0);

    this.holds.gr.push(-num(frame.limGr, 0) / 10, dt);
    this.redrawReduction();

    const c = num(frame.corr, 0) / 100;
    setText(meterEl("corrVal"), signed(c, 2));
    setStyle(meterEl("corrN"), "left", (clamp((c + 1) / 2, 0, 1) * 100).toFixed(2) + "%");

    this.updateCorrection(Array.isArray(frame.curve) ? frame.curve : []);
    meterEl("clipLed").classList.toggle("on", tenths("tp") > 0 || tenths("outPk") > 0);

    makeupDb = num(frame.makeup, 0) / 100;
    updateFader();
    tickPulse(now * 1000);
  },

  redrawReduction() {
    const limiting = isOn(limiterState.getValue());
    const r = this.holds.gr.value;
    setText(meterEl("limGr"), limiting && r > 0.05 ? "GR " + MINUS + r.toFixed(1) : "");
    const g = limiting ? clamp(r, 0, 40) : 0;
    const width = g > 0.05 ? (1 - toNormalised(ceilingState, -g)) * 100 : 0;
    setStyle(meterEl("grBar"), "width", width.toFixed(2) + "%");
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
    setText(meterEl("mAct"), act.toFixed(1) + " dB");
    setText(meterEl("mUp"), up.toFixed(1));
    setText(meterEl("mDn"), Math.abs(down).toFixed(1));
    setStyle(meterEl("bUp"), "width", Math.min(50, 5.5 * up).toFixed(2) + "%");
    setStyle(meterEl("bDn"), "width", Math.min(50, 5.5 * Math.abs(down)).toFixed(2) + "%");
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

// A new zoom comes with a new display scale, and so with a new base and limit.
window.velmoraZoom = async (z) => {
  nativeZoom = num(Number(z), 0);
  fit();
  takeSizes(await soon("getSizes", native.getSizes(), null));
  fit();
};

// ---------------------------------------------------------------------------------------------
// Activity dot and focus

// The dot's ring grows and fades on the analyser's frames rather than as a CSS animation: one of
// its own would make WebKit update and paint the page 60 times a second besides the frames.
const PULSE_MS = 2600;
const PULSE_GROWS = 0.7;
// CSS's ease-out, cubic-bezier(0, 0, 0.58, 1): y at x, found by bisection on the curve's parameter.
function easeOut(x) {
  const at = (s, c) => 3 * (1 - s) * s * s * c + s * s * s;
  let lo = 0, hi = 1;
  for (let i = 0; i < 16; ++i) {
    const s = (lo + hi) / 2;
    if (at(s, 0.58) < x) lo = s;
    else hi = s;
  }
  return at((lo + hi) / 2, 1);
}
function pulseRing(nowMs) {
  const phase = (nowMs % PULSE_MS) / PULSE_MS;
  if (phase >= PULSE_GROWS || reducedMotion()) return "none";
  const e = easeOut(phase / PULSE_GROWS);
  return `0 0 0 ${(7 * e).toFixed(1)}px rgba(231,162,74,${(0.45 * (1 - e)).toFixed(3)})`;
}
function tickPulse(nowMs) {
  const dot = meterEl("pulse");
  setStyle(dot, "boxShadow", dot.classList.contains("on") ? pulseRing(nowMs) : "none");
}

function updatePulse() {
  const shape = Juce.getSliderState("shape").getScaledValue();
  const compress = Juce.getSliderState("compress").getScaledValue();
  let eq = false;
  for (let n = 0; n < NUM_NODES; ++n) if (Math.abs(Juce.getSliderState("eq" + n + "_gain").getScaledValue()) > 0.01) eq = true;
  $("pulse").classList.toggle("on", !isOn(bypassState.getValue()) && (shape > 0 || compress > 0 || eq));
  tickPulse(performance.now());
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

const LEVEL_SPAN = 68;
const GAIN_RANGE = 12;
const F_LO = 20;
const F_HI = 20000;
const LOG_LO = Math.log10(F_LO);
const LOG_SPAN = Math.log10(F_HI) - LOG_LO;
const GRID_HZ = [20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 300, 400, 500, 600, 700, 800, 900,
  1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000];
const LABELLED_HZ = { 50: "50", 100: "100", 200: "200", 500: "500", 1000: "1k", 2000: "2k", 5000: "5k", 10000: "10k" };
const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const lolimitState = Juce.getSliderState("lolimit");
const GRID_FONT = '600 13.5px "Barlow Semi Condensed", sans-serif';
// The easing constants are per frame of a 60 Hz display; at other rates they keep their speed.
const easeStep = (k, dt) => 1 - Math.pow(1 - k, dt * 60);
const DRAWN_KEYS = ["output", "curve", "target", "outputSide", "curveSide", "fineCurve"];
function sameValues(a, b) {
  const x = Array.isArray(a) ? a : [];
  const y = Array.isArray(b) ? b : [];
  if (x.length !== y.length) return false;
  for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) return false;
  return true;
}
const hilimitState = Juce.getSliderState("hilimit");

function nodeValues(n) {
  return {
    hz: nodeState(n, "freq").getScaledValue(),
    gain: nodeState(n, "gain").getScaledValue(),
    q: nodeState(n, "q").getScaledValue(),
    on: isOn(nodeState(n, "on").getValue()),
    type: nodeState(n, "type").getChoiceIndex(),
    chan: nodeState(n, "chan").getChoiceIndex(),
  };
}
const nodeLive = (node) => node.chan === 0 || msMode;
const nodeGainPos = (node) => (isCut(node.type) ? 0 : node.gain);

// The analog-prototype magnitudes the engine uses for its nodes.
function nodeResponseDb(node, f) {
  if (!node.on) return 0;
  const u = f / Math.max(1, node.hz);
  const q = Math.max(0.05, node.q);
  const db = (num, den) => 10 * Math.log10(Math.max(1e-20, num / Math.max(1e-20, den)));
  if (isCut(node.type)) {
    const t = 1 - u * u;
    const den = t * t + (u / q) * (u / q);
    return Math.max(-48, db(node.type === 3 ? u ** 4 : 1, den));
  }
  if (Math.abs(node.gain) < 1e-4) return 0;
  const A = Math.pow(10, node.gain / 40);
  if (node.type === 0) {
    const t = 1 - u * u;
    const s = u / q;
    return db(t * t + (s * A) ** 2, t * t + (s / A) ** 2);
  }
  const s = (u * Math.sqrt(A)) / q;
  if (node.type === 1) return db(A * A * ((A - u * u) ** 2 + s * s), (1 - A * u * u) ** 2 + s * s);
  return db(A * A * ((1 - A * u * u) ** 2 + s * s), (A - u * u) ** 2 + s * s);
}

function rgba([r, g, b], a, lift = 0) {
  const up = (c) => Math.round(c + (255 - c) * lift);
  return `rgba(${up(r)},${up(g)},${up(b)},${a})`;
}

// The smooth curve through pts, and the vertical span it can reach: a cubic segment stays
// inside its control points.
function splinePath(ctx, pts) {
  ctx.moveTo(pts[0][0], pts[0][1]);
  let top = pts[0][1];
  let bottom = top;
  for (let i = 0; i + 1 < pts.length; ++i) {
    const p0 = pts[i - 1] || pts[i];
    const p1 = pts[i];
    const p2 = pts[i + 1];
    const p3 = pts[i + 2] || p2;
    const ay = p1[1] + (p2[1] - p0[1]) * 0.3;
    const by = p2[1] - (p3[1] - p1[1]) * 0.3;
    ctx.bezierCurveTo(p1[0] + (p2[0] - p0[0]) * 0.3, ay, p2[0] - (p3[0] - p1[0]) * 0.3, by, p2[0], p2[1]);
    top = Math.min(top, ay, by, p2[1]);
    bottom = Math.max(bottom, ay, by, p2[1]);
  }
  return { top, bottom };
}

const graph = {
  W: 1094,
  H: 485,
  frame: null,
  valid: false,
  shown: { output: null, target: null, curve: null, curveSide: null, fine: null, fineSide: null, outputSide: null, targetSide: null },
  average: null,
  averageSide: null,
  peakSide: null,
  levelTop: 20,
  layers: { output: true, average: true, target: true, correction: true },
  dirty: true,
  full: true,
  lastRows: { top: 0, bottom: 0 },
  scheduled: false,
  draws: 0,
  grid: null,
  gridKey: "",
  gradients: new Map(),
  accentStale: true,
  motion: 0,
  lastTime: 0,
  accent: [232, 160, 74],
  // Pointer state, shared with the drawing.
  pointer: null,
  hoverNode: -1,
  dragNode: -1,
  dragHandle: null,
  dragStart: null,
  lockedAxis: null,
  hoverCurve: false,
  wheel: { node: -1, until: 0, x: 0, y: 0 },

  get PL() { return 10; },
  get PR() { return this.W - 40; },
  get PT() { return 12; },
  get PB() { return this.H - 22; },
  x(f) { return this.PL + ((Math.log10(f) - LOG_LO) / LOG_SPAN) * (this.PR - this.PL); },
  fAt(px) { return Math.pow(10, LOG_LO + ((px - this.PL) / (this.PR - this.PL)) * LOG_SPAN); },
  get mid() { return (this.PT + this.PB) / 2; },
  get half() { return (this.PB - this.PT) / 2 - 6; },
  yg(db) { return this.mid - (db / GAIN_RANGE) * this.half; },
  gainAt(py) { return ((this.mid - py) / this.half) * GAIN_RANGE; },
  ylev(level) { return this.PT + clamp((this.levelTop - level) / LEVEL_SPAN, 0, 1.05) * (this.PB - this.PT); },

  setFrame(f) {
    const last = this.frame;
    if (!last || !!last.valid !== !!f.valid || DRAWN_KEYS.some((key) => !sameValues(last[key], f[key]))) this.dirty = true;
    // Each frame, new or not, is the clock of the easing after it too: 30 draws a second.
    if (this.dirty) this.schedule();
    this.frame = f;
    this.valid = !!f.valid;
  },
  invalidate() {
    this.dirty = true;
    this.full = true;
    this.schedule();
  },
  // A display frame is asked for only when there is something to draw: on a frame, and at once
  // on a change from the pointer or the controls.
  schedule() {
    if (this.scheduled || !this.ctx) return;
    this.scheduled = true;
    requestAnimationFrame((t) => this.draw(t));
  },
  resize() {
    const wrap = $("gwrap");
    const canvas = $("graph");
    const r = wrap.getBoundingClientRect();
    this.W = wrap.offsetWidth || this.W;
    this.H = wrap.offsetHeight || this.H;
    const dpr = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(r.width * dpr));
    canvas.height = Math.max(1, Math.round(r.height * dpr));
    this.invalidate();
  },
  start() {
    this.ctx = $("graph").getContext("2d");
    document.addEventListener("visibilitychange", () => this.invalidate());
    // The grid's labels are drawn again once their font has come.
    if (document.fonts)
      document.fonts.load(GRID_FONT).then(() => {
        this.gridKey = "";
        this.invalidate();
      }, () => {});
    this.bindPointer();
    this.invalidate();
  },

  ease(key, target, k) {
    if (!target || !target.length) {
      if (this.shown[key]) {
        this.shown[key] = null;
        this.dirty = true;
      }
      return;
    }
    const cur = this.shown[key];
    if (!cur || cur.length !== target.length) {
      this.shown[key] = Float64Array.from(target);
      this.motion = 1;
      return;
    }
    let most = 0;
    for (let i = 0; i < cur.length; ++i) {
      const d = (target[i] - cur[i]) * k;
      cur[i] += d;
      most = Math.max(most, Math.abs(d));
    }
    this.motion = Math.max(this.motion, most);
  },

  // A slow average (rate) or a falling peak trace (fall in dB per frame) of a spectrum.
  follow(prev, spectrum, rate, fall) {
    if (!spectrum) return null;
    if (!prev || prev.length !== spectrum.length) {
      this.motion = 1;
      return Float64Array.from(spectrum);
    }
    let most = 0;
    for (let i = 0; i < prev.length; ++i) {
      const next = fall === undefined ? prev[i] + (spectrum[i] - prev[i]) * rate : Math.max(spectrum[i], prev[i] - fall);
      most = Math.max(most, Math.abs(next - prev[i]));
      prev[i] = next;
    }
    this.motion = Math.max(this.motion, fall === undefined ? 4 * most : most);
    return prev;
  },

  easeFrame(dt) {
    const f = this.frame;
    if (!f || !hz.length) return;
    const scaled = (a, by) => (Array.isArray(a) && a.length ? a.map((v) => num(v) / by) : null);
    const reference = scaled(f.reference, 10) || [];
    const mean = reference.length ? reference.reduce((a, b) => a + b, 0) / reference.length : 0;
    // Levels in dB with the reference's tilt taken out, in one pass.
    const flattened = (a) => (Array.isArray(a) && a.length ? a.map((v, i) => num(v) / 10 - (i < reference.length ? reference[i] - mean : 0)) : null);
    const output = flattened(f.output);
    const outputSide = flattened(f.outputSide);
    const quick = easeStep(0.3, dt);
    const calm = easeStep(motionState.getChoiceIndex() === 0 ? 0.07 : 0.3, dt);
    this.ease("output", output, quick);
    this.ease("target", flattened(f.target), calm);
    this.ease("curve", scaled(f.curve, 10), calm);
    this.ease("fine", scaled(f.fineCurve, 100), calm);
    this.ease("fineSide", scaled(f.fineCurveSide, 100), calm);
    this.ease("curveSide", scaled(f.curveSide, 10), calm);
    this.ease("targetSide", flattened(f.targetSide), calm);
    this.ease("outputSide", outputSide, quick);
    if (output) {
      let sum = 0, count = 0;
      for (let i = 0; i < Math.min(output.length, hz.length); ++i)
        if (hz[i] >= 60 && hz[i] <= 12000) {
          sum += output[i];
          ++count;
        }
      if (count) {
        const move = (sum / count + 34 - this.levelTop) * easeStep(0.08, dt);
        this.levelTop += move;
        this.motion = Math.max(this.motion, Math.abs(move));
      }
    }
    const slow = easeStep(0.02, dt);
    this.average = this.follow(this.average, output, slow);
    this.averageSide = this.follow(this.averageSide, outputSide, slow);
    this.peakSide = this.follow(this.peakSide, outputSide, 0, 8 * dt);
  },

  readAccent() {
    this.accentStale = false;
    const v = getComputedStyle($("plug")).getPropertyValue("--acc").trim();
    let m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(v);
    if (m) this.accent = [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
    else if ((m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(v))) this.accent = [Number(m[1]), Number(m[2]), Number(m[3])];
    this.gradients.delete("correction");
  },

  // The x of each band and of each fine point, worked out again only when the width changes.
  xsOf(freqs) {
    const cache = (this.xCache = this.xCache || new Map());
    const known = cache.get(freqs);
    if (known && known.W === this.W) return known.xs;
    const xs = freqs.map((f) => this.x(f));
    cache.set(freqs, { W: this.W, xs });
    return xs;
  },
  bandPoints(values, y) {
    const pts = [];
    if (!values) return pts;
    const xs = this.xsOf(hz);
    for (let i = 0; i < Math.min(values.length, hz.length); ++i) pts.push([xs[i], y(values[i])]);
    return pts;
  },
  // The fine curve averaged above 10 kHz, where the filters' ripple between bands is no news.
  fineValue(fine, i) {
    if (fineHz[i] <= 10000) return fine[i];
    let sum = 0, count = 0;
    for (let j = Math.max(0, i - 6); j <= Math.min(fine.length - 1, i + 6); ++j) {
      sum += fine[j];
      ++count;
    }
    return sum / count;
  },
  correctionPoints(fine, bands) {
    if (fine && fineHz.length && fine.length === fineHz.length)
      return this.xsOf(fineHz).map((x, i) => [x, this.yg(this.fineValue(fine, i))]);
    return this.bandPoints(bands, (v) => this.yg(v));
  },

  // A curve's path, built once for its fill and all its strokes, and its span.
  curveOf(points) {
    if (points.length < 2) return null;
    const path = new Path2D();
    return { points, path, span: splinePath(path, points) };
  },
  strokePath(path, colour, width, alpha, dash = []) {
    const ctx = this.ctx;
    ctx.save();
    ctx.globalAlpha = alpha;
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    ctx.setLineDash(dash);
    ctx.stroke(path);
    ctx.restore();
  },
  // The area between a curve ({points, path}) and a horizontal line.
  fillToLine(curve, y, style) {
    const pts = curve.points;
    const area = new Path2D(curve.path);
    area.lineTo(pts[pts.length - 1][0], y);
    area.lineTo(pts[0][0], y);
    area.closePath();
    this.ctx.fillStyle = style;
    this.ctx.fill(area);
  },
  fillUnder(curve, stops, bottom, closeAt = bottom) {
    const g = this.gradient(stops[0], this.PT, bottom, () => stops.map((c, i) => [i / (stops.length - 1), c]));
    this.fillToLine(curve, closeAt, g);
  },
  // Gradients change only with the size and the accent: made once, by name. Each is drawn once
  // into a column one device pixel wide and filled with as a pattern laid on the device pixels:
  // the same pixels, filled a third faster than with the gradient itself. Made and used under the
  // analyser's design transform.
  gradient(name, y0, y1, stops) {
    let g = this.gradients.get(name);
    if (!g) {
      const design = this.ctx.getTransform();
      const column = document.createElement("canvas");
      column.width = 1;
      column.height = this.ctx.canvas.height;
      const cctx = column.getContext("2d");
      const shade = cctx.createLinearGradient(0, y0, 0, y1);
      for (const [at, colour] of stops()) shade.addColorStop(at, colour);
      cctx.setTransform(design);
      cctx.fillStyle = shade;
      cctx.fillRect(0, 0, this.W, this.H);
      g = this.ctx.createPattern(column, "repeat-x");
      g.setTransform(design.inverse());
      this.gradients.set(name, g);
    }
    return g;
  },
  clipRect(x0, y0, x1, y1) {
    this.ctx.beginPath();
    this.ctx.rect(x0, y0, x1 - x0, y1 - y0);
    this.ctx.clip();
  },

  nodes() {
    const out = [];
    for (let n = 0; n < NUM_NODES; ++n) out.push(nodeValues(n));
    return out;
  },
  nodePoint(node) {
    return [this.x(clamp(node.hz, F_LO, F_HI)), this.yg(clamp(nodeGainPos(node), -GAIN_RANGE, GAIN_RANGE))];
  },
  // Stereo and (in M/S) Mid nodes shape the main line; Stereo and Side nodes the side line.
  eqSum(nodes, f, side = false) {
    let sum = 0;
    for (const node of nodes)
      if (node.chan === 0 || (msMode && node.chan === (side ? 2 : 1))) sum += nodeResponseDb(node, f);
    return sum;
  },
  get lit() {
    return this.hoverCurve || this.hoverNode >= 0 || this.dragNode >= 0;
  },
  eqActive(nodes) {
    return this.lit || nodes.some((node) => nodeLive(node) && node.on && (isCut(node.type) || Math.abs(node.gain) > 0.01));
  },

  draw(now) {
    this.scheduled = false;
    if (document.hidden || !this.dirty) return;
    const dt = this.lastTime ? Math.min(0.1, (now - this.lastTime) / 1000) : 0;
    this.lastTime = now;
    this.dirty = false;
    ++this.draws;
    this.motion = 0;
    this.easeFrame(dt);
    this.paint(this.full);
    this.full = false;
    // Still moving more than 0.02 per frame of a 60 Hz display: the next frame draws again.
    if (this.motion > 0.02 * dt * 60) this.dirty = true;
  },

  // WebKit repaints the area each drawing call covers, clip or not. A frame that only moves the
  // curves draws again just the rows they cover, now and on the last frame, on the grid; what lies
  // over them is kept in a layer, drawn again when the controls, the pointer or the size change.
  paint(full) {
    if (this.accentStale) {
      this.readAccent();
      full = true;
    }
    const ctx = this.ctx;
    const canvas = ctx.canvas;
    if (this.paintGrid()) full = true;
    const design = [canvas.width / this.W, 0, 0, canvas.height / this.H, 0, 0];
    const alpha = isOn(bypassState.getValue()) ? 0.16 : 1;
    const data = this.valid && !!this.shown.output && hz.length > 0;
    if (data !== this.drewData) full = true;
    this.drewData = data;
    const nodes = this.nodes();
    const correction = data && this.shown.curve ? this.curveOf(this.correctionPoints(this.shown.fine, this.shown.curve)) : null;
    const curves = data ? this.curves(correction) : {};
    const moving = this.rowsOf(this.movingSpan(curves));
    const rows = full ? { top: 0, bottom: canvas.height } : { top: Math.min(moving.top, this.lastRows.top), bottom: Math.max(moving.bottom, this.lastRows.bottom) };
    this.lastRows = moving;
    const eqOn = this.eqActive(nodes);
    if (full) this.paintOver(design, nodes, alpha, data, eqOn);

    const height = rows.bottom - rows.top;
    if (height > 0) {
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.beginPath();
      ctx.rect(0, rows.top, canvas.width, height);
      ctx.clip();
      ctx.clearRect(0, rows.top, canvas.width, height);
      ctx.drawImage(this.grid, 0, rows.top, canvas.width, height, 0, rows.top, canvas.width, height);
      ctx.setTransform(...design);
      if (this.layers.correction) this.drawCorrectionField(correction, alpha);
      this.drawRangeShade(rows.top / design[3], rows.bottom / design[3]);
      if (data) {
        ctx.save();
        this.clipRect(this.PL, this.PT, this.PR, this.PB);
        this.drawCurves(curves, alpha, rows.bottom / design[3]);
        ctx.restore();
      }
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(this.over, 0, rows.top, canvas.width, height, 0, rows.top, canvas.width, height);
      ctx.restore();
    }
    this.showMessage(eqOn);
    const sideHidden = !this.shown.outputSide;
    if ($("msLegend").hidden !== sideHidden) $("msLegend").hidden = sideHidden;
  },

  // The rows of the canvas a span of the analyser (in its design pixels) touches, its widest
  // line and its anti-aliasing included.
  rowsOf(span) {
    const height = this.ctx.canvas.height;
    const scale = height / this.H;
    return { top: clamp(Math.floor((span.top - 4) * scale) - 1, 0, height), bottom: clamp(Math.ceil((span.bottom + 4) * scale) + 1, 0, height) };
  },
  movingSpan(curves) {
    let span = { top: Infinity, bottom: -Infinity };
    for (const curve of Object.values(curves))
      if (curve) span = { top: Math.min(span.top, curve.span.top), bottom: Math.max(span.bottom, curve.span.bottom) };
    // The correction's field reaches to the 0 dB line.
    if (curves.correction) span = { top: Math.min(span.top, this.yg(0)), bottom: Math.max(span.bottom, this.yg(0)) };
    return span;
  },

  // A canvas of the analyser's size for a layer.
  layer(canvas) {
    const own = this.ctx.canvas;
    canvas = canvas || document.createElement("canvas");
    if (canvas.width !== own.width || canvas.height !== own.height) {
      canvas.width = own.width;
      canvas.height = own.height;
    } else canvas.getContext("2d").clearRect(0, 0, canvas.width, canvas.height);
    return canvas;
  },
  // The equaliser line, nodes, handles and cursor line. Drawn in the page's own canvas, whose
  // text styles a detached one lacks, then kept.
  paintOver(design, nodes, alpha, data, eqOn) {
    const ctx = this.ctx;
    const canvas = ctx.canvas;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(...design);
    if (eqOn) this.drawEqLine(nodes, alpha);
    this.drawNodes(nodes, alpha);
    this.drawHandles();
    if (this.pointer && this.dragNode < 0 && !this.dragHandle && this.pointer.x >= this.PL && this.pointer.x <= this.PR) {
      ctx.fillStyle = "rgba(127,144,156,0.45)";
      ctx.fillRect(Math.round(this.pointer.x), this.PT, 1, this.PB - this.PT);
    }
    if (!data) {
      ctx.fillStyle = "rgba(10,14,18,0.35)";
      ctx.fillRect(this.PL, this.PT, this.PR - this.PL, this.PB - this.PT);
    }
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    this.over = this.layer(this.over);
    this.over.getContext("2d").drawImage(canvas, 0, 0);
  },

  showMessage(eqOn) {
    const msg = $("graphmsg");
    const idle = Juce.getSliderState("shape").getScaledValue() === 0 && Juce.getSliderState("compress").getScaledValue() === 0;
    if (!this.valid) {
      setText(msg, "Listening…");
      setStyle(msg, "top", "50%");
      if (msg.hidden) msg.hidden = false;
    } else if (idle && !eqOn) {
      setText(msg, "Open Shape or Compress to start shaping");
      setStyle(msg, "top", "calc(50% + 38px)");
      if (msg.hidden) msg.hidden = false;
    } else if (!msg.hidden) msg.hidden = true;
  },

  // The grid and its labels change only with the size: drawn once and kept in a canvas of their
  // own. The labels are drawn in the page's own canvas, whose text styles a detached one lacks.
  // True when it was drawn again.
  paintGrid() {
    const ctx = this.ctx;
    const canvas = ctx.canvas;
    const key = [canvas.width, canvas.height, this.W, this.H].join();
    if (key === this.gridKey) return false;
    this.gridKey = key;
    this.gradients.clear();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(canvas.width / this.W, 0, 0, canvas.height / this.H, 0, 0);
    this.drawGrid(ctx);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    this.grid = this.layer(this.grid);
    this.grid.getContext("2d").drawImage(canvas, 0, 0);
    return true;
  },

  drawGrid(ctx) {
    for (const f of GRID_HZ) {
      ctx.fillStyle = LABELLED_HZ[f] ? "rgba(52,70,84,0.6)" : "rgba(40,54,66,0.35)";
      ctx.fillRect(Math.round(this.x(f)), this.PT, 1, this.PB - this.PT);
    }
    ctx.fillStyle = "rgba(46,62,76,0.55)";
    for (const db of [-12, -9, -6, -3, 3, 6, 9, 12]) ctx.fillRect(this.PL, Math.round(this.yg(db)), this.PR - this.PL, 1);
    ctx.font = GRID_FONT;
    ctx.fillStyle = "#a3b1bb";
    for (const [f, label] of Object.entries(LABELLED_HZ)) ctx.fillText(label, this.x(Number(f)) + 4, this.PB + 15);
    for (const [db, label] of [[3, "+3"], [6, "+6"], [9, "+9"], [-3, MINUS + "3"], [-6, MINUS + "6"], [-9, MINUS + "9"], [0, "0"]])
      ctx.fillText(label, this.PR + 8, this.yg(db) + 3.5);
    ctx.fillStyle = "rgba(120,138,152,0.7)";
    ctx.fillRect(this.PL, Math.round(this.yg(0)), this.PR - this.PL, 1);
  },

  // Boosts and cuts fade away from the 0 dB line, each in its own strength: one fill whose
  // gradient runs from +8 dB to -8 dB with its two halves meeting at 0 dB.
  drawCorrectionField(correction, alpha) {
    if (!correction) return;
    const ctx = this.ctx;
    const g = this.gradient("correction", this.yg(8), this.yg(-8), () => {
      const acc = this.accent;
      const up = [[1, 0.03], [0.7, 0.14], [0.25, 0.36], [0, 0.55, 0.3]].map(([at, a, lift]) => [0.5 - at / 2, rgba(acc, a, lift)]);
      const down = [[0, 0.5, 0.3], [0.25, 0.32], [0.7, 0.12], [1, 0.03]].map(([at, a, lift]) => [0.5 + at / 2, rgba(acc, a, lift)]);
      return up.concat(down);
    });
    ctx.save();
    this.clipRect(this.PL, 0, this.PR, this.H);
    ctx.globalAlpha = alpha;
    this.fillToLine(correction, this.yg(0), g);
    ctx.restore();
  },

  // The shade outside the range, between the rows from and to.
  drawRangeShade(from, to) {
    const lo = this.x(clamp(lolimitState.getScaledValue(), F_LO, F_HI));
    const hi = this.x(clamp(hilimitState.getScaledValue(), F_LO, F_HI));
    const top = Math.max(this.PT, from);
    const height = Math.min(this.PB, to) - top;
    if (height <= 0) return;
    const ctx = this.ctx;
    ctx.fillStyle = "rgba(11,17,22,0.62)";
    if (lo > this.PL) ctx.fillRect(this.PL, top, lo - this.PL, height);
    if (hi < this.PR) ctx.fillRect(hi, top, this.PR - hi, height);
  },

  // The curves that move with the frames, each with its points and path.
  curves(correction) {
    const lev = (v) => this.ylev(v);
    const s = this.shown;
    const levels = (values) => this.curveOf(this.bandPoints(values, lev));
    const c = {};
    if (s.outputSide) {
      if (this.layers.output) {
        c.side = levels(s.outputSide);
        c.peakSide = levels(this.peakSide);
      }
      if (this.layers.average) c.averageSide = levels(this.averageSide);
      if (this.layers.target) c.targetSide = levels(s.targetSide);
    }
    if (this.layers.output) c.output = levels(s.output);
    if (this.layers.average) c.average = levels(this.average);
    if (this.layers.target) c.target = levels(s.target);
    if (this.layers.correction) {
      if (s.curveSide || s.fineSide) c.correctionSide = this.curveOf(this.correctionPoints(s.fineSide, s.curveSide));
      c.correction = correction;
    }
    return c;
  },

  // The areas under the levels are closed at closeAt, below which nothing is drawn again.
  drawCurves(c, alpha, closeAt) {
    const bottom = this.PB + 30;
    const close = Math.min(bottom, closeAt);
    if (c.side) {
      this.fillUnder(c.side, ["rgba(198,179,255,0.26)", "rgba(150,128,220,0.12)", "rgba(120,100,190,0)"], bottom, close);
      this.strokePath(c.side.path, "#c6b3ff", 1, 0.5);
    }
    if (c.peakSide) this.strokePath(c.peakSide.path, "#ddd2ff", 1, 0.25);
    if (c.averageSide) {
      this.strokePath(c.averageSide.path, "#c6b3ff", 6, 0.9 * 0.08);
      this.strokePath(c.averageSide.path, "#d9ccff", 1.9, 0.9);
    }
    if (c.targetSide) this.strokePath(c.targetSide.path, "#b99cff", 1.4, 0.85, [5, 4]);
    if (c.output) {
      this.fillUnder(c.output, ["rgba(58,86,116,0.62)", "rgba(40,62,86,0.50)", "rgba(28,44,62,0.42)"], bottom, close);
      this.strokePath(c.output.path, "#7fa3c4", 1.2, 0.85);
    }
    if (c.average) this.strokePath(c.average.path, "#b9cbd9", 1.1, 0.45);
    if (c.target) this.strokePath(c.target.path, "#e9dfcc", 1.1, 0.45, [4, 5]);
    if (c.correctionSide) this.strokePath(c.correctionSide.path, "#b99cff", 1.8, 0.9 * alpha, [2, 3]);
    if (c.correction) {
      this.strokePath(c.correction.path, rgba(this.accent, 1), 6, 0.14 * alpha);
      this.strokePath(c.correction.path, rgba(this.accent, 1, 0.12), 2, alpha);
    }
  },

  eqLine(fn) {
    const pts = [];
    for (let px = this.PL; px <= this.PR; px += 2) pts.push([px, this.yg(fn(this.fAt(px)))]);
    return pts;
  },
  polyline(pts, colour, width, dash = []) {
    const ctx = this.ctx;
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    ctx.setLineDash(dash);
    ctx.beginPath();
    pts.forEach(([x, y], i) => (i ? ctx.lineTo(x, y) : ctx.moveTo(x, y)));
    ctx.stroke();
  },
  drawEqLine(nodes, alpha) {
    const ctx = this.ctx;
    ctx.save();
    this.clipRect(this.PL, this.PT, this.PR, this.PB);
    ctx.globalAlpha = alpha;
    ctx.lineJoin = "round";
    ctx.lineCap = "round";
    const lit = this.lit;
    if (msMode && nodes.some((node) => node.chan === 2 && node.on))
      this.polyline(this.eqLine((f) => this.eqSum(nodes, f, true)), "rgba(198,179,255,0.9)", lit ? 2.4 : 1.6, [6, 4]);
    const main = this.eqLine((f) => this.eqSum(nodes, f));
    if (lit) {
      this.polyline(main, "rgba(255,158,196,0.12)", 16);
      this.polyline(main, "rgba(255,158,196,0.28)", 8);
      this.polyline(main, "#ffe0ec", 3);
    } else this.polyline(main, "rgba(255,150,190,0.95)", 1.8);
    const focus = this.dragNode >= 0 ? this.dragNode : this.hoverNode;
    if (focus >= 0 && nodes[focus].on)
      this.polyline(this.eqLine((f) => nodeResponseDb(nodes[focus], f)), "rgba(255,190,215,0.45)", 1.2);
    ctx.restore();
  },

  drawNodes(nodes, alpha) {
    const ctx = this.ctx;
    const idle = !this.pointer && this.dragNode < 0;
    nodes.forEach((node, n) => {
      if (idle && Math.abs(node.gain) < 0.01 && !(isCut(node.type) && node.on)) return;
      const live = nodeLive(node);
      const [x, y] = this.nodePoint(node);
      const selected = live && (n === this.dragNode || n === this.hoverNode);
      const r = selected ? 7 : this.lit ? 5.5 : 5;
      const side = msMode && node.chan === 2;
      ctx.save();
      if (selected) {
        ctx.globalAlpha = alpha;
        ctx.fillStyle = "rgba(255,158,196,0.20)";
        ctx.beginPath();
        ctx.arc(x, y, 14, 0, 2 * Math.PI);
        ctx.fill();
      }
      ctx.globalAlpha = alpha * (live ? (node.on ? 1 : 0.45) : 0.35);
      ctx.fillStyle = selected ? "#ffd3e3" : "#141d25";
      ctx.strokeStyle = !live ? "#5d6a73" : selected ? "#fff0f5" : side ? "#c6b3ff" : "#ff9ec4";
      ctx.lineWidth = 1.8;
      ctx.beginPath();
      ctx.arc(x, y, r, 0, 2 * Math.PI);
      ctx.fill();
      ctx.stroke();
      if (node.chan > 0) {
        ctx.font = '600 9.5px "Barlow", sans-serif';
        ctx.fillStyle = !live ? "#6d7a84" : side ? "#d9ccff" : "#ffd3e3";
        ctx.fillText(node.chan === 1 ? "M" : "S", x + r + 3, y - r - 1);
      }
      ctx.restore();
    });
  },

  drawHandles() {
    const ctx = this.ctx;
    for (const [id, state, outward] of [["lolimit", lolimitState, -1], ["hilimit", hilimitState, 1]]) {
      const x = Math.round(this.x(clamp(state.getScaledValue(), F_LO, F_HI))) + 0.5;
      ctx.strokeStyle = this.dragHandle === id ? "rgba(166,180,189,0.95)" : "rgba(125,141,153,0.7)";
      ctx.lineWidth = 1.2;
      ctx.setLineDash([]);
      ctx.beginPath();
      ctx.moveTo(x, this.PT);
      ctx.lineTo(x, this.PB);
      ctx.stroke();
      ctx.fillStyle = "#2b3841";
      ctx.strokeStyle = "#43535e";
      ctx.lineWidth = 1;
      const tabX = outward < 0 ? x - 9 : x;
      ctx.fillRect(tabX, this.PT + 2, 9, 16);
      ctx.strokeRect(tabX, this.PT + 2, 9, 16);
      ctx.fillStyle = "#a6b4bd";
      ctx.beginPath();
      ctx.moveTo(x + outward * 5, this.PT + 10);
      ctx.lineTo(x + outward, this.PT + 7);
      ctx.lineTo(x + outward, this.PT + 13);
      ctx.closePath();
      ctx.fill();
    }
  },

  // ---- pointer handling ----
  pos(e) {
    const r = $("gwrap").getBoundingClientRect();
    return { x: ((e.clientX - r.left) / r.width) * this.W, y: ((e.clientY - r.top) / r.height) * this.H };
  },
  // Page coordinates of a point in the analyser's design pixels.
  toPage(x, y) {
    const r = $("gwrap").getBoundingClientRect();
    return { x: r.left + (x / this.W) * r.width, y: r.top + (y / this.H) * r.height };
  },
  nodeAt(p) {
    let best = -1;
    let bestDist = 13;
    this.nodes().forEach((node, n) => {
      if (!nodeLive(node)) return;
      const [x, y] = this.nodePoint(node);
      const d = Math.hypot(x - p.x, y - p.y);
      if (d < bestDist) {
        best = n;
        bestDist = d;
      }
    });
    return best;
  },
  handleAt(p) {
    if (Math.abs(p.x - this.x(lolimitState.getScaledValue())) < 7) return "lolimit";
    if (Math.abs(p.x - this.x(hilimitState.getScaledValue())) < 7) return "hilimit";
    return null;
  },
  onCurve(p) {
    if (p.x < this.PL || p.x > this.PR || p.y < this.PT || p.y > this.PB) return false;
    return Math.abs(this.yg(this.eqSum(this.nodes(), this.fAt(p.x))) - p.y) < 9;
  },

  bindPointer() {
    const wrap = $("gwrap");
    for (const type of ["mousemove", "mousedown", "mouseup", "wheel", "mouseleave", "dblclick", "contextmenu"])
      wrap.addEventListener(type, () => this.invalidate());
    wrap.addEventListener("contextmenu", (e) => e.preventDefault());
    wrap.addEventListener("mousemove", (e) => this.hover(e));
    wrap.addEventListener("mouseleave", () => {
      this.pointer = null;
      this.hoverCurve = false;
      if (this.dragNode < 0) {
        this.hoverNode = -1;
        $("nodechip").hidden = true;
      }
      $("cursorchip").hidden = true;
    });
    wrap.addEventListener("mousedown", (e) => this.press(e));
    wrap.addEventListener("dblclick", (e) => this.doubleClick(e));
    wrap.addEventListener("wheel", (e) => this.scroll(e), { passive: false });
    window.addEventListener("mousemove", (e) => {
      if (this.dragNode < 0 && !this.dragHandle) return;
      this.invalidate();
      this.dragTo(e);
    });
    window.addEventListener("mouseup", () => {
      this.invalidate();
      this.release();
    });
  },

  hover(e) {
    if (e.target instanceof Element && e.target.closest(".menu")) return;
    this.pointer = this.pos(e);
    if (this.dragNode >= 0 || this.dragHandle) return;
    this.hoverCurve = this.onCurve(this.pointer);
    this.hoverNode = this.nodeAt(this.pointer);
    const handle = this.hoverNode < 0 ? this.handleAt(this.pointer) : null;
    $("gwrap").style.cursor = this.hoverNode >= 0 ? "grab" : handle ? "ew-resize" : "crosshair";
    this.showNodeChip(this.hoverNode);
    this.showCursorChip();
  },

  press(e) {
    if (e.target instanceof Element && e.target.closest(".menu")) return;
    closeMenus();
    const p = this.pos(e);
    this.pointer = p;
    const n = this.nodeAt(p);
    if (e.button === 2 || (e.button === 0 && e.ctrlKey)) {
      if (n >= 0) openNodeMenu(n, p);
      e.preventDefault();
      return;
    }
    if (e.button !== 0) return;
    if (n >= 0) {
      const node = nodeValues(n);
      this.dragNode = n;
      this.hoverNode = n;
      nodeState(n, "freq").sliderDragStarted();
      nodeState(n, "gain").sliderDragStarted();
      this.dragStart = { x: p.x, y: p.y, hz: node.hz, gain: node.gain };
      this.lockedAxis = null;
      $("gwrap").style.cursor = "grabbing";
      $("cursorchip").hidden = true;
      e.preventDefault();
      return;
    }
    const handle = this.handleAt(p);
    if (handle) {
      this.dragHandle = handle;
      Juce.getSliderState(handle).sliderDragStarted();
      $("cursorchip").hidden = true;
      e.preventDefault();
    }
  },

  dragTo(e) {
    const p = this.pos(e);
    this.pointer = p;
    if (this.dragHandle) {
      let f = clamp(this.fAt(p.x), F_LO, F_HI);
      if (this.dragHandle === "lolimit") f = Math.min(f, hilimitState.getScaledValue() / 1.2);
      else f = Math.max(f, lolimitState.getScaledValue() * 1.2);
      setPlain(Juce.getSliderState(this.dragHandle), f);
      return;
    }
    const n = this.dragNode;
    if (!e.shiftKey) this.lockedAxis = null;
    else if (!this.lockedAxis) {
      const dx = Math.abs(p.x - this.dragStart.x);
      const dy = Math.abs(p.y - this.dragStart.y);
      if (dx > 2 || dy > 2) this.lockedAxis = dx > dy ? "freq" : "gain";
    }
    if (this.lockedAxis !== "gain") setPlain(nodeState(n, "freq"), clamp(this.fAt(p.x), F_LO, F_HI));
    if (this.lockedAxis !== "freq" && !isCut(nodeValues(n).type))
      setPlain(nodeState(n, "gain"), clamp(this.gainAt(p.y), -GAIN_RANGE, GAIN_RANGE));
    this.showNodeChip(n);
  },

  release() {
    if (this.dragNode >= 0) {
      nodeState(this.dragNode, "freq").sliderDragEnded();
      nodeState(this.dragNode, "gain").sliderDragEnded();
      this.dragNode = -1;
      $("gwrap").style.cursor = "grab";
    }
    if (this.dragHandle) {
      Juce.getSliderState(this.dragHandle).sliderDragEnded();
      this.dragHandle = null;
    }
  },

  doubleClick(e) {
    if (e.target instanceof Element && e.target.closest(".menu")) return;
    const n = this.nodeAt(this.pos(e));
    if (n < 0) return;
    const states = ["freq", "gain", "q"].map((field) => nodeState(n, field));
    gesture(states, () => {
      for (const state of states) if (state.name in defaults) setNormalised(state, Number(defaults[state.name]));
      setPlain(states[1], 0);
    });
    this.showNodeChip(n);
  },

  scroll(e) {
    const p = this.pos(e);
    const now = performance.now();
    const w = this.wheel;
    const continues = w.node >= 0 && now < w.until && Math.hypot(p.x - w.x, p.y - w.y) < 24 && nodeLive(nodeValues(w.node));
    if (!continues) {
      w.node = this.nodeAt(p);
      w.x = p.x;
      w.y = p.y;
    }
    if (w.node < 0) return;
    w.until = now + 500;
    e.preventDefault();
    const dir = wheelDirection(e);
    if (!dir) return;
    const q = nodeState(w.node, "q");
    gesture([q], () => setPlain(q, clamp(q.getScaledValue() * Math.pow(e.shiftKey ? 1.01 : 1.03, dir), 0.2, 8)));
    this.showNodeChip(w.node);
  },

  showNodeChip(n) {
    const chip = $("nodechip");
    if (n < 0) {
      chip.hidden = true;
      return;
    }
    const node = nodeValues(n);
    const parts = [formatHz(node.hz), signed(node.gain, 1) + " dB", "Q " + node.q.toFixed(2),
      NODE_TYPES[node.type].toLowerCase() + (node.on ? "" : " (off)")];
    fillChip(chip, parts);
    chip.hidden = false;
    const [x, y] = this.nodePoint(node);
    chip.style.left = clamp(x - chip.offsetWidth / 2, 4, this.W - chip.offsetWidth - 4) + "px";
    chip.style.top = Math.max(4, y - chip.offsetHeight - 16) + "px";
  },

  showCursorChip() {
    const chip = $("cursorchip");
    const p = this.pointer;
    if (!p || p.x < this.PL || p.x > this.PR || this.dragNode >= 0 || this.dragHandle || this.hoverNode >= 0) {
      chip.hidden = true;
      return;
    }
    const f = this.fAt(p.x);
    const m = Math.round(12 * Math.log2(f / 440) + 69);
    const parts = [formatHz(f), NOTE_NAMES[((m % 12) + 12) % 12] + (Math.floor(m / 12) - 1)];
    const curve = this.shown.curve;
    if (curve && hz.length) {
      let i = 0;
      while (i + 1 < Math.min(hz.length, curve.length) && hz[i + 1] < f) ++i;
      parts.push(signed(curve[i], 1) + " dB");
    }
    fillChip(chip, parts);
    chip.hidden = false;
    const w = chip.offsetWidth;
    const h = chip.offsetHeight;
    let left = p.x + 16;
    if (left + w > this.W - 4) left = Math.max(4, p.x - 16 - w);
    let top = p.y - h - 10;
    if (top < 4) top = Math.min(this.H - h - 4, p.y + 22);
    chip.style.left = left + "px";
    chip.style.top = top + "px";
  },
};

function fillChip(chip, parts) {
  chip.replaceChildren();
  parts.forEach((part, i) => {
    if (i) {
      const sep = document.createElement("span");
      sep.className = "sl";
      sep.textContent = "\u00a0/ ";
      chip.append(" ", sep);
    }
    chip.append(part);
  });
}

function menuButton(menu, label, onClick, { selected = false, disabled = false } = {}) {
  const b = document.createElement("button");
  b.textContent = label;
  if (selected) b.classList.add("selected");
  b.disabled = disabled;
  b.addEventListener("click", () => {
    onClick();
    closeMenus();
  });
  menu.appendChild(b);
  return b;
}
function menuPart(menu, className, text = "") {
  const el = document.createElement("div");
  el.className = className;
  el.textContent = text;
  menu.appendChild(el);
  return el;
}

function openNodeMenu(n, p) {
  const menu = $("nodeMenu");
  menu.replaceChildren();
  const node = nodeValues(n);
  NODE_TYPES.forEach((name, i) =>
    menuButton(menu, name, () => setChoice(nodeState(n, "type"), i), { selected: node.type === i }));
  menuPart(menu, "sep");
  NODE_CHANNELS.forEach((name, i) =>
    menuButton(menu, name, () => setChoice(nodeState(n, "chan"), i), { selected: node.chan === i, disabled: !msMode && i > 0 }));
  if (!msMode) menuPart(menu, "note", "Mid and Side: switch Channels to M/S");
  menuPart(menu, "sep");
  menuButton(menu, node.on ? "Turn node off" : "Turn node on", () => setToggle(nodeState(n, "on"), !node.on));
  menuButton(menu, "Reset gain", () => {
    const gain = nodeState(n, "gain");
    gesture([gain], () => setPlain(gain, 0));
  });
  menu.style.left = Math.min(graph.W - 180, p.x + 8) + "px";
  menu.style.top = Math.max(4, Math.min(graph.H - 300, p.y + 8)) + "px";
  menu.hidden = false;
}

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
    graph.accentStale = true;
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
  asking: null,
  askAgain: false,
  names: [],
  factory: [],

  isFactory(key) {
    return key === "Default" || this.factory.includes(key);
  },
  fileName(key) {
    return key.startsWith("user:") ? key.slice(5) : key;
  },
  label(key) {
    return key.startsWith("user:") ? this.fileName(key) + " (user)" : key;
  },
  // A user preset named like a built-in one (or "Default") keeps a key of its own.
  userKey(name) {
    return name === "Default" || this.factory.includes(name) ? "user:" + name : name;
  },
  allKeys() {
    return ["Default", ...this.factory, ...this.names.map((n) => this.userKey(n))];
  },
  show() {
    $("presetTitle").textContent = this.label(this.current);
    $("presetSub").textContent = (this.isFactory(this.current) ? "Factory" : "User") + (this.dirty ? " · modified" : "");
  },
  async refresh() {
    const list = (v) => (Array.isArray(v) ? v.map(String) : []);
    this.names = list(await soon("listPresets", native.listPresets(), []));
    this.factory = list(await soon("factoryPresetNames", native.factoryPresetNames(), []));
  },
  // The plug-in keeps the loaded preset's settings and says whether the settings are off them,
  // whatever changed them. Changes while the question is out ask once more, a tenth of a second
  // later: automation sends a stream of them.
  askModified() {
    if (this.asking) {
      this.askAgain = true;
      return this.asking;
    }
    this.asking = (async () => {
      for (let first = true; first || this.askAgain; first = false) {
        if (!first) await wait(100);
        this.askAgain = false;
        this.dirty = isOn(await soon("isPresetModified", native.isPresetModified(), this.dirty));
      }
      this.asking = null;
      this.show();
    })();
    return this.asking;
  },
  select(key) {
    this.current = key;
    native.setUiState("preset", key);
    return this.askModified();
  },

  async load(key) {
    if (key === "Default") await native.resetToDefaults();
    else {
      const answer = this.factory.includes(key) ? await native.loadFactoryPreset(key) : await native.loadPreset(this.fileName(key));
      if (answer) {
        log("preset: " + answer);
        return;
      }
    }
    await this.select(key);
  },
  async save(name) {
    const answer = await native.savePreset(this.fileName(String(name)));
    if (answer) return String(answer);
    await this.refresh();
    await this.select(this.userKey(this.fileName(String(name)).trim()));
    return "";
  },
  async remove(key) {
    const answer = await native.deletePreset(this.fileName(key));
    if (answer) return String(answer);
    await this.refresh();
    // The box names Default then, and the settings are measured against the defaults.
    if (key === this.current) {
      await native.forgetPreset();
      await this.select("Default");
    }
    return "";
  },
  // Quick clicks on an arrow queue up, so each one moves one preset further.
  step(direction) {
    this.stepping = (this.stepping || Promise.resolve()).then(async () => {
      await this.refresh();
      const keys = this.allKeys();
      const at = Math.max(0, keys.indexOf(this.current));
      await this.load(keys[(at + direction + keys.length) % keys.length]);
    });
    return this.stepping;
  },

  async toggleMenu() {
    const menu = $("presetMenu");
    if (!menu.hidden) {
      closeMenus();
      return;
    }
    closeMenus();
    await this.refresh();
    menu.replaceChildren();
    const entry = (label, sub, key) => {
      const b = menuButton(menu, label, () => this.load(key));
      if (sub) {
        const span = document.createElement("span");
        span.className = "sub";
        span.textContent = sub;
        b.appendChild(span);
      }
      if (key === this.current) b.classList.add("cur");
      return b;
    };
    entry("Default", "factory", "Default");
    for (const name of this.factory) entry(name, "factory", name).dataset.preset = name;
    for (const name of this.names) {
      const key = this.userKey(name);
      entry(this.label(key), "", key).dataset.preset = name;
    }
    menuPart(menu, "sep");
    const saveAs = document.createElement("button");
    saveAs.textContent = "Save as…";
    saveAs.dataset.act = "saveas";
    saveAs.addEventListener("click", () => this.openSaveField(saveAs));
    menu.appendChild(saveAs);
    if (!this.isFactory(this.current)) {
      const label = this.label(this.current);
      const save = menuButton(menu, "Save “" + label + "”", () => this.save(this.current));
      save.dataset.act = "save";
      if (this.dirty) {
        const span = document.createElement("span");
        span.className = "sub";
        span.textContent = "modified";
        save.appendChild(span);
      }
      const del = document.createElement("button");
      del.className = "danger";
      del.dataset.act = "delete";
      del.textContent = "Delete “" + label + "”…";
      del.addEventListener("click", () => {
        if (!del.dataset.armed) {
          del.dataset.armed = "1";
          del.textContent = "Click again to move it to the Trash";
          return;
        }
        closeMenus();
        this.remove(this.current);
      });
      menu.appendChild(del);
    }
    const reveal = menuButton(menu, "Show presets folder", () => native.revealPresets());
    reveal.dataset.act = "reveal";
    menuPart(menu, "note", "Default puts everything back where the plug-in starts. Presets never include Bypass or Hear Change.");
    menu.hidden = false;
  },

  openSaveField(button) {
    const field = document.createElement("input");
    field.type = "text";
    field.className = "valedit";
    field.placeholder = "Preset name";
    field.spellcheck = false;
    field.value = this.isFactory(this.current) ? "" : this.fileName(this.current);
    button.replaceWith(field);
    for (const type of ["keyup", "keypress", "mousedown"]) field.addEventListener(type, (e) => e.stopPropagation());
    field.addEventListener("keydown", async (e) => {
      e.stopPropagation();
      if (e.key === "Escape") closeMenus();
      if (e.key !== "Enter") return;
      e.preventDefault();
      const message = await this.save(field.value);
      if (message) {
        field.value = "";
        field.placeholder = message;
      } else closeMenus();
    });
    field.focus();
    field.select();
  },

  async init(info, ui) {
    await this.refresh();
    if (typeof ui.preset === "string" && this.allKeys().includes(ui.preset)) this.current = ui.preset;
    await this.askModified();
    $("presetName").addEventListener("click", () => this.toggleMenu());
    $("presetPrev").addEventListener("click", () => this.step(-1));
    $("presetNext").addEventListener("click", () => this.step(1));
    const watched = (list, get) => (Array.isArray(list) ? list : []).filter((id) => id !== "bypass" && id !== "delta").map(get);
    const states = [
      ...watched(info.sliders, Juce.getSliderState),
      ...watched(info.toggles, Juce.getToggleState),
      ...watched(info.combos, Juce.getComboBoxState),
    ];
    for (const state of states) state.valueChangedEvent.addListener(() => this.askModified());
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
// Hints and the window-size menu

const hint = { card: null, timer: 0, shownFor: null };

function installHints() {
  const card = document.createElement("div");
  card.className = "explain";
  card.setAttribute("role", "tooltip");
  $("plug").appendChild(card);
  hint.card = card;
  const hide = () => {
    clearTimeout(hint.timer);
    card.classList.remove("show");
    hint.shownFor = null;
  };
  for (const el of document.querySelectorAll("[data-hint]")) {
    el.addEventListener("mouseenter", () => {
      clearTimeout(hint.timer);
      hint.timer = setTimeout(() => showHint(el), 280);
    });
    for (const type of ["mouseleave", "mousedown", "wheel"]) el.addEventListener(type, hide, { passive: true });
  }
}

function showHint(el) {
  if (el.classList.contains("turning")) return;
  const card = hint.card;
  const caption = el.querySelector(".cap");
  const title = document.createElement("div");
  title.className = "t";
  title.textContent = caption ? caption.textContent : el.textContent.trim() || el.getAttribute("aria-label") || "";
  const text = document.createElement("div");
  text.className = "x";
  text.textContent = el.dataset.hint;
  const footer = document.createElement("div");
  footer.className = "f";
  footer.textContent = el instanceof HTMLButtonElement ? "Click to switch it on or off" : "Drag, scroll or type a value · double-click resets";
  card.replaceChildren(title, text, footer);
  const plug = $("plug");
  const pr = plug.getBoundingClientRect();
  const er = el.getBoundingClientRect();
  const s = pr.width / plug.offsetWidth;
  const cx = (er.left + er.width / 2 - pr.left) / s;
  const top = (er.top - pr.top) / s;
  const left = Math.min(plug.offsetWidth - card.offsetWidth - 8, Math.max(8, cx - card.offsetWidth / 2));
  card.style.left = left + "px";
  card.style.top = top - card.offsetHeight - 8 + "px";
  card.style.setProperty("--arrow", cx - left + "px");
  card.classList.add("show");
  hint.shownFor = el;
}

const SIZE_ENTRIES = [["Full screen", 0], ["150 %", 150], ["125 %", 125], ["100 %", 100], ["85 %", 85], ["75 %", 75]];

function installSizeMenu() {
  $("stZoom").addEventListener("click", async () => {
    const menu = $("zoomMenu");
    const wasOpen = !menu.hidden;
    closeMenus();
    if (wasOpen) return;
    takeSizes(await native.getSizes());
    const now = Math.round((hostWidth() / baseWidth) * 100);
    menu.replaceChildren();
    for (const [label, p] of SIZE_ENTRIES) {
      if (baseWidth * p / 100 > sizeLimit + 2) continue;
      menuButton(menu, label, () => native.setZoom(p), { selected: p > 0 && Math.abs(now - p) <= 1 });
    }
    menu.hidden = false;
  });
}

// ---------------------------------------------------------------------------------------------
// Self-test: drives the page as a person does, sweeps every parameter, reports to the plug-in

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const selfTestScale = () => window.innerHeight / DESIGN_H;

function fireMouse(target, type, x, y, extra = {}) {
  target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, ...extra }));
}
function centreOf(el) {
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}
async function simDrag(target, from, to, extra = {}) {
  fireMouse(target, "mousedown", from.x, from.y, extra);
  for (let i = 1; i <= 6; ++i)
    fireMouse(document, "mousemove", from.x + ((to.x - from.x) * i) / 6, from.y + ((to.y - from.y) * i) / 6, extra);
  fireMouse(document, "mouseup", to.x, to.y, extra);
  await wait(30);
}
async function simClick(el) {
  const c = centreOf(el);
  fireMouse(el, "mousedown", c.x, c.y);
  fireMouse(el, "mouseup", c.x, c.y);
  el.click();
  await wait(60);
}
function simWheel(el, deltaY, extra = {}) {
  const c = centreOf(el);
  el.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, clientX: c.x, clientY: c.y, deltaY, ...extra }));
}
function simKey(el, key, extra = {}) {
  el.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, key, ...extra }));
}
async function simType(readout, text) {
  readout.click();
  const field = readout.querySelector(".valedit");
  field.value = text;
  simKey(field, "Enter");
  await wait(30);
}

const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;
const knobEl = (id) => document.querySelector(`.knob[data-p="${id}"]`);
const setNorm = (state, n) => gesture([state], () => setNormalised(state, n));
const gwrapScale = () => {
  const r = $("gwrap").getBoundingClientRect();
  return { x: r.width / graph.W, y: r.height / graph.H };
};
// Page coordinates of a node's drawn point (a cut's point sits on the 0 dB line).
const drawnPoint = (n) => graph.toPage(...graph.nodePoint(nodeValues(n)));
function resetNode(n, type) {
  const states = ["freq", "gain", "q"].map((field) => nodeState(n, field));
  gesture(states, () => {
    for (const state of states) if (state.name in defaults) setNormalised(state, Number(defaults[state.name]));
    setPlain(states[1], 0);
  });
  setChoice(nodeState(n, "type"), type);
  setChoice(nodeState(n, "chan"), 0);
}
async function until(test, ms, step = 100) {
  for (let waited = 0; waited < ms; waited += step) {
    if (test()) return true;
    await wait(step);
  }
  return test();
}

// The interaction checks, in order; each group puts back what a later one depends on.
const SELF_TEST_GROUPS = [
  async function knob(check) {
    const shape = Juce.getSliderState("shape");
    setNorm(shape, 0.2);
    const dial = knobEl("shape").querySelector(".dial");
    const c = centreOf(dial);
    fireMouse(dial, "mousedown", c.x, c.y);
    check("knob lit while turned", knobEl("shape").classList.contains("turning"));
    fireMouse(document, "mousemove", c.x, c.y - (190 / 4) * selfTestScale());
    fireMouse(document, "mouseup", c.x, c.y);
    check("knob drag up a quarter of 190 px", near(normalisedOf(shape), 0.45, 0.02), normalisedOf(shape));
  },

  async function hintCard(check) {
    const tame = knobEl("tame");
    tame.dispatchEvent(new MouseEvent("mouseenter"));
    await wait(100);
    const early = window.__velmoraExplain;
    await wait(350);
    const text = window.__velmoraExplain;
    tame.dispatchEvent(new MouseEvent("mouseleave"));
    check("hint shown only while hovered", early === "" && text.startsWith("Tame") && text.length > 120 && window.__velmoraExplain === "", text);
  },

  async function cursorReadout(check) {
    const r = $("gwrap").getBoundingClientRect();
    const x = r.left + r.width * 0.3;
    const y = r.top + r.height * 0.85;
    fireMouse($("gwrap"), "mousemove", x, y);
    const chip = $("cursorchip");
    const cr = chip.getBoundingClientRect();
    const besides = !chip.hidden && Math.abs(cr.top + cr.height / 2 - y) < 0.12 * r.height && Math.abs(cr.left - x) < 0.08 * r.width;
    check("cursor read-out beside the pointer", besides, `${cr.left},${cr.top} for ${x},${y}`);
    const hintSize = getComputedStyle(hint.card.querySelector(".x") || hint.card).fontSize;
    check("cursor read-out and hint in 13 px type", getComputedStyle(chip).fontSize === "13px" && (hintSize === "13px" || !hint.card.querySelector(".x")), hintSize);
    $("gwrap").dispatchEvent(new MouseEvent("mouseleave"));
  },

  async function sizeMenu(check) {
    await simClick($("stZoom"));
    await until(() => !$("zoomMenu").hidden, 1000, 20);
    const entries = [...$("zoomMenu").querySelectorAll("button")].map((b) => b.textContent);
    check("size menu entries", entries[0] === "Full screen" && entries.includes("100 %") && !entries.some((e) => /175|200/.test(e)), entries.join(", "));
    check("size label is the host width against the base", $("stZoom").textContent === Math.round((hostWidth() / baseWidth) * 100) + "%", $("stZoom").textContent);
    closeMenus();
  },

  async function bloom(check) {
    const state = Juce.getToggleState("widthbass");
    const before = isOn(state.getValue());
    await simClick($("widthBass"));
    check("Bloom flips its parameter and lamp", isOn(state.getValue()) !== before && $("widthBass").classList.contains("on") === isOn(state.getValue()));
    check("Bloom sits in the Target group", $("widthBass").closest(".group").querySelector(".gname").textContent === "Target");
    await simClick($("widthBass"));
  },

  async function windowSize(check) {
    const startWidth = hostWidth();
    const resized = async (percent) => {
      const answer = await native.setZoom(percent);
      await until(() => Math.abs(hostWidth() - answer) <= 3, 1500);
      return { answer, width: hostWidth() };
    };
    const small = await resized(75);
    const full = await resized(100);
    check("window sizes follow setZoom", Math.abs(small.width - small.answer) <= 3 && Math.abs(full.width - full.answer) <= 3, `${small.width}/${small.answer} ${full.width}/${full.answer}`);
    check("75 % is narrower", small.width < full.width, `${small.width} < ${full.width}`);
    const back = await native.setZoom(Math.round((startWidth / baseWidth) * 100));
    await until(() => Math.abs(hostWidth() - startWidth) <= 20, 1500);
    check("the starting size comes back", Math.abs(hostWidth() - startWidth) <= 20, `${hostWidth()} / ${startWidth} (${back})`);
  },

  async function meterColumn(check) {
    const panel = document.querySelector(".meters");
    const columns = () => [...document.querySelectorAll(".vm")].map((el) => Math.round(el.getBoundingClientRect().left));
    const before = columns();
    for (const id of ["inVal", "outVal"]) $(id).textContent = MINUS + "104.7";
    $("fval").textContent = MINUS + "23.99 dB";
    $("inS").textContent = MINUS + "69.4";
    $("outS").textContent = MINUS + "69.4";
    const right = panel.getBoundingClientRect().right + 0.5;
    const past = [...panel.querySelectorAll("*")].some((el) => el.getBoundingClientRect().right > right);
    check("long read-outs move no meter column", columns().join() === before.join(), columns().join());
    check("nothing extends past the meter panel", !past);
    updateFader();
  },

  async function onButtons(check) {
    const rules = [...document.styleSheets].flatMap((sheet) => {
      try {
        return [...sheet.cssRules].map((r) => r.selectorText || "");
      } catch {
        return [];
      }
    });
    check("an on button stays coloured under the pointer", rules.some((r) => r.includes(".tbtn.on:hover")));
  },

  async function knobSizes(check) {
    const widths = [...document.querySelectorAll(".knob .kn")].filter((k) => k.getClientRects().length).map((k) => k.getBoundingClientRect().width);
    check("every knob drawing has the same width", widths.length > 0 && widths.every((w) => near(w, widths[0], 0.01)), widths.join(", "));
  },

  async function knobKeys(check) {
    const shape = Juce.getSliderState("shape");
    const el = knobEl("shape");
    setNorm(shape, 0.5);
    simWheel(el, -100);
    check("wheel adds 0.01", near(normalisedOf(shape), 0.51, 0.003), normalisedOf(shape));
    simWheel(el, 0, { deltaX: -100, shiftKey: true });
    check("Shift-scroll as a horizontal scroll adds 0.002", near(normalisedOf(shape), 0.512, 0.003), normalisedOf(shape));
    simWheel(el, 0, { deltaX: 100, shiftKey: true });
    const dial = el.querySelector(".dial");
    const c = centreOf(dial);
    fireMouse(dial, "mousedown", c.x, c.y);
    fireMouse(document, "mousemove", c.x, c.y - 20);
    const mid = normalisedOf(shape);
    fireMouse(document, "mousemove", c.x, c.y - 20.5, { shiftKey: true });
    check("Shift during a drag causes no jump", near(normalisedOf(shape), mid, 0.002), `${mid} -> ${normalisedOf(shape)}`);
    fireMouse(document, "mouseup", c.x, c.y);
    const before = normalisedOf(shape);
    simKey(el, "ArrowUp");
    check("ArrowUp adds 0.02", near(normalisedOf(shape), before + 0.02, 0.003), normalisedOf(shape));
    fireMouse(dial, "dblclick", c.x, c.y);
    check("double-click gives the default", "shape" in defaults && near(normalisedOf(shape), Number(defaults.shape), 1e-6));
    check("the read-out shows the formatted value", el.querySelector(".rd").textContent === formatValue(shape));
  },

  async function nodes(check) {
    const n = 2;
    const freq = nodeState(n, "freq");
    const gain = nodeState(n, "gain");
    const q = nodeState(n, "q");
    const scale = gwrapScale();
    const start = drawnPoint(n);
    const startHz = freq.getScaledValue();
    const dy = (6 / GAIN_RANGE) * graph.half * scale.y;
    await simDrag($("gwrap"), start, { x: start.x + 60 * scale.x, y: start.y - dy });
    check("node drag +6 dB", near(gain.getScaledValue(), 6, 0.15), gain.getScaledValue());
    const octaves = Math.log2(freq.getScaledValue() / startHz);
    const wanted = Math.log2(graph.fAt(graph.x(startHz) + 60) / startHz);
    check("node drag 60 px right", near(octaves, wanted, 0.02), `${octaves} / ${wanted}`);

    const wheelAt = (p, extra = {}) => $("gwrap").dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, clientX: p.x, clientY: p.y, deltaY: -100, ...extra }));
    let q0 = q.getScaledValue();
    wheelAt(drawnPoint(n));
    check("wheel Q x1.03", near(q.getScaledValue() / q0, 1.03, 0.004), q.getScaledValue() / q0);
    q0 = q.getScaledValue();
    await wait(550);
    wheelAt(drawnPoint(n), { shiftKey: true });
    check("Shift-wheel Q x1.01", near(q.getScaledValue() / q0, 1.01, 0.004), q.getScaledValue() / q0);

    // A Low Cut's point stays on the 0 dB line, so quick notches keep finding it.
    setChoice(nodeState(n, "type"), 3);
    setPlain(q, 1);
    await wait(550);
    const cutPoint = drawnPoint(n);
    for (let i = 0; i < 40; ++i) wheelAt(cutPoint);
    const ratio = q.getScaledValue();
    check("a Low Cut takes 40 notches", Math.abs(ratio - Math.min(8, Math.pow(1.03, 40))) < 0.15, ratio);
    await wait(700);
    wheelAt(drawnPoint(n));
    check("and a notch after a pause", q.getScaledValue() > ratio, q.getScaledValue());
    setChoice(nodeState(n, "type"), 0);

    const p = drawnPoint(n);
    fireMouse($("gwrap"), "dblclick", p.x, p.y);
    check("double-click restores frequency, gain and Q", near(gain.getScaledValue(), 0, 1e-6)
      && near(toNormalised(freq, freq.getScaledValue()), Number(defaults[freq.name]), 1e-3)
      && near(toNormalised(q, q.getScaledValue()), Number(defaults[q.name]), 1e-3));
    const far = drawnPoint(n);
    await simDrag($("gwrap"), far, { x: far.x, y: far.y - 3000 });
    check("a drag far outside the plot stays within 12 dB", Math.abs(gain.getScaledValue()) <= 12.01, gain.getScaledValue());

    // The line lights under the pointer only.
    const onLine = drawnPoint(n);
    fireMouse($("gwrap"), "mousemove", onLine.x + 30 * scale.x, graph.toPage(0, graph.yg(graph.eqSum(graph.nodes(), graph.fAt(graph.x(nodeValues(n).hz) + 30)))).y);
    const lit = graph.lit;
    fireMouse($("gwrap"), "mousemove", onLine.x + 30 * scale.x, graph.toPage(0, graph.PB - 5).y);
    check("the equaliser line lights under the pointer only", lit && !graph.lit);

    // Shift locks a drag that starts sideways to the frequency.
    const g0 = gain.getScaledValue();
    const from = drawnPoint(n);
    fireMouse($("gwrap"), "mousedown", from.x, from.y, { shiftKey: true });
    fireMouse(document, "mousemove", from.x + 20 * scale.x, from.y, { shiftKey: true });
    fireMouse(document, "mousemove", from.x + 25 * scale.x, from.y + 80 * scale.y, { shiftKey: true });
    fireMouse(document, "mouseup", from.x, from.y, { shiftKey: true });
    check("Shift keeps a drag on one axis", near(gain.getScaledValue(), g0, 1e-6), gain.getScaledValue());
    resetNode(n, 0);
  },

  async function nodeMenu(check) {
    const n = 2;
    const gain = nodeState(n, "gain");
    setPlain(gain, 4);
    const open = () => {
      const p = drawnPoint(n);
      fireMouse($("gwrap"), "mousedown", p.x, p.y, { button: 2 });
      return [...$("nodeMenu").querySelectorAll("button")];
    };
    const pick = async (label) => {
      const button = open().find((b) => b.textContent === label);
      if (button) await simClick(button);
      return button;
    };
    check("node menu opens with its buttons", open().length >= 10);
    closeMenus();
    await pick("High Shelf");
    check("picks High Shelf", nodeState(n, "type").getChoiceIndex() === 2);
    await pick("Low Cut");
    check("picks Low Cut", nodeState(n, "type").getChoiceIndex() === 3);
    setChoice(nodeState(n, "type"), 0);
    const side = open().find((b) => b.textContent === "Side");
    check("in L/R Side is disabled", side && side.disabled);
    closeMenus();
    setChoice(Juce.getComboBoxState("stereomode"), 1);
    await pick("Side");
    check("in M/S Side can be picked", nodeState(n, "chan").getChoiceIndex() === 2);
    setChoice(Juce.getComboBoxState("stereomode"), 0);
    const p = drawnPoint(n);
    await simDrag($("gwrap"), p, { x: p.x + 40, y: p.y - 40 });
    check("back in L/R that node cannot be dragged", near(gain.getScaledValue(), 4, 1e-6), gain.getScaledValue());
    closeMenus();
    resetNode(n, 0);
  },

  async function rangeHandles(check) {
    const scale = gwrapScale();
    const lowX = graph.x(lolimitState.getScaledValue());
    const from = graph.toPage(lowX, graph.mid + 60);
    const to = { x: from.x + 120 * scale.x, y: from.y };
    await simDrag($("gwrap"), from, to);
    const wanted = graph.fAt(lowX + 120);
    check("the low handle follows the pointer", near(Math.log2(lolimitState.getScaledValue() / wanted), 0, 0.03), lolimitState.getScaledValue());
    const hi = graph.toPage(graph.x(hilimitState.getScaledValue()), graph.mid + 60);
    await simDrag($("gwrap"), hi, { x: hi.x - 120 * scale.x, y: hi.y });
    check("the high handle moves down", hilimitState.getScaledValue() < 12000, hilimitState.getScaledValue());
    for (const state of [lolimitState, hilimitState])
      if (state.name in defaults) setNorm(state, Number(defaults[state.name]));
  },

  async function faderDrag(check) {
    const fr = $("fader").getBoundingClientRect();
    const x = fr.left + fr.width / 2;
    await simDrag($("fader"), { x, y: fr.top + fr.height / 2 }, { x, y: fr.top + fr.height / 4 });
    check("fader a quarter from the top gives +12 dB", near(outputState.getScaledValue(), 12, 48 / fr.height + 0.01), outputState.getScaledValue());
    fireMouse($("fader"), "dblclick", x, fr.top + 5);
    check("fader double-click gives 0 dB", outputState.getScaledValue() === 0, outputState.getScaledValue());
  },

  async function variantAndModes(check) {
    await simClick($("variant").querySelector("[data-i='2']"));
    check("Master selected and highlighted", Juce.getComboBoxState("variant").getChoiceIndex() === 2 && $("variant").querySelector("[data-i='2']").classList.contains("on"));
    await simClick($("variant").querySelector("[data-i='0']"));
    const button = (m) => $("mode").querySelector(`[data-mode="${m}"]`);
    const strip = document.querySelector(".strip");
    let inside = true;
    for (const m of ["musical", "balanced", "surgical"]) {
      await simClick(button(m));
      const params = { musical: [1, false], balanced: [0, false], surgical: [0, true] }[m];
      check(m + " sets its parameters", motionState.getChoiceIndex() === params[0] && isOn(surgicalState.getValue()) === params[1] && window.__velmoraShownMode === m);
      if (document.querySelector(".latgrp").getBoundingClientRect().right > strip.getBoundingClientRect().right + 0.5) inside = false;
    }
    await simClick(button("musical"));
    setNorm(speedState, 0.3);
    await simClick(button("balanced"));
    const balanced = normalisedOf(speedState);
    await simClick(button("musical"));
    check("each mode keeps its own Speed", near(normalisedOf(speedState), 0.3, 1e-3) && near(balanced, modeSpeeds.balanced, 1e-3), `${balanced}, ${normalisedOf(speedState)}`);
    setChoice(motionState, 0);
    setToggle(surgicalState, true);
    check("the mode follows its parameters", currentMode() === "surgical" && window.__velmoraShownMode === "surgical");
    await wait(600);
    const thumb = $("modeThumb").getBoundingClientRect();
    const sel = button("surgical").getBoundingClientRect();
    check("the mark ends on the mode", Math.abs(thumb.left - sel.left) <= 2 && Math.abs(thumb.width - sel.width) <= 2, `${thumb.left}/${sel.left}`);
    const acc = getComputedStyle($("plug")).getPropertyValue("--acc").trim().toLowerCase();
    check("the accent becomes #3fd0b0", acc === "#3fd0b0" || acc === "rgb(63, 208, 176)", acc);
    check("Recover and Tame are not displayed", getComputedStyle(knobEl("recover")).display === "none" && getComputedStyle(knobEl("tame")).display === "none");
    check("the latency group stays inside the strip", inside);
    await simClick(button("musical"));
  },

  async function switches(check) {
    await simClick($("stereomode").querySelector("[data-i='1']"));
    check("in M/S the Link caption reads Mid · Side", $("linkKnob").querySelector(".cap").textContent === "Mid · Side");
    await simClick($("stereomode").querySelector("[data-i='0']"));
    for (const id of ["autogain", "delta", "bypass"]) {
      const state = Juce.getToggleState(id);
      const before = isOn(state.getValue());
      $(id).click();
      check(id + " flips its parameter and class", isOn(state.getValue()) !== before && $(id).classList.contains("on") !== before);
      $(id).click();
    }
  },

  async function legend(check) {
    const average = document.querySelector('.layer[data-layer="average"]');
    average.click();
    const off = !graph.layers.average && !average.classList.contains("on");
    average.click();
    check("the average layer toggles off and on", off && graph.layers.average && average.classList.contains("on"));
  },

  async function absentElements(check) {
    check("no curve, gear or popover elements", !$("curve") && !$("gear") && !$("popover"));
  },

  async function undoAndAb(check) {
    const tilt = Juce.getSliderState("tilt");
    setNorm(tilt, 0.75);
    await wait(60);
    applyStatus(await native.undo());
    await wait(60);
    const undone = tilt.getScaledValue();
    applyStatus(await native.redo());
    await wait(60);
    check("undo gives 0, redo +2", near(undone, 0, 1e-6) && near(tilt.getScaledValue(), 2, 1e-6), `${undone} / ${tilt.getScaledValue()}`);
    applyStatus(await native.abSelect(1));
    setNorm(tilt, 0.25);
    await wait(60);
    applyStatus(await native.abSelect(0));
    await wait(60);
    const inA = tilt.getScaledValue();
    applyStatus(await native.abSelect(1));
    await wait(60);
    check("B takes -2, A keeps +2, B recalls -2", near(inA, 2, 1e-6) && near(tilt.getScaledValue(), -2, 1e-6), `${inA} / ${tilt.getScaledValue()}`);
    applyStatus(await native.abSelect(0));
    await wait(60);
  },

  // The ranges come from the processor through the bridge: a decimal comma in the host's locale
  // once cut their skews and Q limits to 0, and every drag and typed value landed at one end.
  async function bridgeNumbers(check) {
    const freq = nodeState(0, "freq");
    const q = nodeState(0, "q");
    const before = [normalisedOf(freq), normalisedOf(q)];
    setNorm(freq, 0.5);
    check("Node 1 Freq at mid-track is 650 Hz", near(freq.getScaledValue(), 650, 0.5), freq.getScaledValue());
    gesture([q], () => setPlain(q, 0.7));
    graph.showNodeChip(0);
    const chip = $("nodechip").textContent;
    graph.showNodeChip(-1);
    check("the Q read-out shows 0.70 within 0.2 to 8", chip.includes("Q 0.70") && q.properties.start === 0.2 && q.properties.end === 8, `${chip} (${q.properties.start} to ${q.properties.end})`);
    setNorm(freq, before[0]);
    setNorm(q, before[1]);
  },

  async function typing(check) {
    const shape = Juce.getSliderState("shape");
    await simType(knobEl("shape").querySelector(".rd"), "37.5 %");
    check("typing 37.5 % into Shape", near(shape.getScaledValue(), 37.5, 1e-6), shape.getScaledValue());
    await simType(knobEl("width").querySelector(".rd"), "140");
    check("typing 140 into Width", near(Juce.getSliderState("width").getScaledValue(), 140, 1e-6));
    await simType($("fval"), "-3,5 dB");
    check("typing -3,5 dB into the output", near(outputState.getScaledValue(), -3.5, 1e-6), outputState.getScaledValue());
    $("fval").click();
    const field = $("fval").querySelector(".valedit");
    field.value = "9";
    simKey(field, "Escape");
    check("Escape leaves the value", near(outputState.getScaledValue(), -3.5, 1e-6));
  },

  async function limiter(check) {
    if (!isOn(limiterState.getValue())) await simClick($("limiter"));
    check("Limit on", isOn(limiterState.getValue()));
    await simType($("ceilVal"), "-1.5");
    const typed = ceilingState.getScaledValue();
    await simType($("ceilVal"), "-40");
    check("typed thresholds -1.5 and -40", near(typed, -1.5, 1e-6) && near(ceilingState.getScaledValue(), -40, 1e-6), typed);
    const r = $("ceilSlider").getBoundingClientRect();
    const y = r.top + r.height / 2;
    await simDrag($("ceilSlider"), { x: r.left + r.width / 2, y }, { x: r.left + r.width / 2, y });
    check("the slider's middle is -6 dB", near(ceilingState.getScaledValue(), -6, 0.15), ceilingState.getScaledValue());
    await simDrag($("ceilSlider"), { x: r.right - 1, y }, { x: r.right + 30, y });
    const handle = $("ceilHandle").getBoundingClientRect();
    check("its right end is 0 dB with the handle there", ceilingState.getScaledValue() === 0 && Math.abs(handle.left + handle.width / 2 - r.right) < 1);
    simKey($("ceilSlider"), "ArrowLeft", { shiftKey: true });
    check("Shift+ArrowLeft gives -1 dB", near(ceilingState.getScaledValue(), -1, 1e-6), ceilingState.getScaledValue());
    fireMouse($("ceilSlider"), "dblclick", r.left + 5, y);
    check("double-click gives 0 dB", ceilingState.getScaledValue() === 0);
    await simClick($("limiter"));
  },

  async function focus(check) {
    for (const id of ["bypass", "autogain", "abCopy", "limiter"]) {
      $(id).focus();
      await simClick($(id));
    }
    $("bypass").click();
    $("autogain").click();
    $("limiter").click();
    check("no button keeps the keyboard focus", !(document.activeElement instanceof HTMLButtonElement), document.activeElement && document.activeElement.id);
  },

  async function loudnessRow(check) {
    check("the short-term loudness row says LUFS", !!$("lufsS") && $("lufsS").textContent.includes("LUFS"));
  },

  async function msDisplay(check) {
    setChoice(Juce.getComboBoxState("stereomode"), 1);
    const shown = await until(() => !!graph.shown.outputSide && !$("msLegend").hidden, 4000);
    check("in M/S the side is shown with its legend", shown);
    setChoice(Juce.getComboBoxState("stereomode"), 0);
    const gone = await until(() => !graph.shown.outputSide && $("msLegend").hidden, 4000);
    check("in L/R both go", gone);
  },

  async function presetControls(check) {
    const tilt = Juce.getSliderState("tilt");
    const saved = await presets.save("Selftest Preset");
    check("Save as stores and shows the preset", saved === "" && $("presetTitle").textContent === "Selftest Preset" && $("presetSub").textContent === "User", saved);
    await wait(400);
    setNorm(tilt, toNormalised(tilt, 1.25));
    check("a change marks it modified", await until(() => presets.dirty && $("presetSub").textContent === "User · modified", 1000, 20));
    await presets.save("Selftest Preset");
    setNorm(tilt, 0.5);
    await presets.toggleMenu();
    const entry = [...$("presetMenu").querySelectorAll("button[data-preset]")].find((b) => b.dataset.preset === "Selftest Preset");
    if (entry) await simClick(entry);
    await until(() => near(tilt.getScaledValue(), 1.25, 1e-6), 1000, 20);
    check("loading it from the menu restores tilt 1.25", near(tilt.getScaledValue(), 1.25, 1e-6), tilt.getScaledValue());

    await presets.step(-1);
    await wait(200);
    const vocal = presets.current === "Vocal" && motionState.getChoiceIndex() === 0 && isOn(surgicalState.getValue())
      && near(Juce.getSliderState("shape").getScaledValue(), 66.3, 0.05) && near(Juce.getSliderState("follow").getScaledValue(), 0, 1e-6)
      && near(speedState.getScaledValue(), 100, 1e-6) && near(tilt.getScaledValue(), 0, 1e-6)
      && nodeState(0, "type").getChoiceIndex() === 3 && near(nodeState(0, "freq").getScaledValue(), 108, 0.5)
      && near(nodeState(0, "q").getScaledValue(), 1.1, 0.01) && near(nodeState(4, "gain").getScaledValue(), 0, 1e-6);
    // Nodes are shown from 1: "node 1" is eq0.
    check("previous goes to the built-in Vocal with its values", vocal, presets.current);
    await presets.step(-1);
    await wait(200);
    check("then to Default", presets.current === "Default" && near(tilt.getScaledValue(), 0, 1e-6) && currentMode() === "musical", presets.current);
    await presets.step(1);
    await presets.step(1);
    check("next twice reaches the preset", presets.current === "Selftest Preset", presets.current);

    await presets.toggleMenu();
    const del = $("presetMenu").querySelector('[data-act="delete"]');
    if (del) {
      del.click();
      const armed = !$("presetMenu").hidden && presets.current === "Selftest Preset";
      del.click();
      await until(() => presets.current === "Default", 1000, 20);
      check("delete takes two clicks and leaves Default", armed && presets.current === "Default", presets.current);
    } else check("delete takes two clicks and leaves Default", false, "no delete item");

    setNorm(Juce.getSliderState("shape"), 0.4);
    setNorm(tilt, 0.9);
    setPlain(outputState, 5);
    setPlain(nodeState(2, "gain"), 3);
    setChoice(Juce.getComboBoxState("variant"), 2);
    setChoice(Juce.getComboBoxState("stereomode"), 1);
    setToggle(autogainState, false);
    await presets.toggleMenu();
    const def = [...$("presetMenu").querySelectorAll("button")].find((b) => b.firstChild && b.firstChild.textContent === "Default");
    if (def) await simClick(def);
    await wait(200);
    const atDefault = (state) => !(state.name in defaults) || near(normalisedOf(state), Number(defaults[state.name]), 1e-3);
    const reset = [Juce.getSliderState("shape"), tilt, lolimitState, hilimitState, outputState, nodeState(2, "gain")].every(atDefault)
      && Juce.getComboBoxState("variant").getChoiceIndex() === 0 && currentMode() === "musical"
      && Juce.getComboBoxState("stereomode").getChoiceIndex() === 0 && isOn(autogainState.getValue());
    check("the menu's Default entry resets everything", reset);
  },
];

async function runInteractionTest() {
  const checks = [];
  const check = (name, ok, detail = "") => checks.push({ name, ok: !!ok, detail: String(detail) });
  try {
    for (const group of SELF_TEST_GROUPS) await group(check);
  } catch (e) {
    check("interaction test ran to the end", false, e && e.stack ? e.stack : e);
  }
  closeMenus();
  // The simulated pointer leaves the analyser as a person's would, taking its read-outs along.
  $("gwrap").dispatchEvent(new MouseEvent("mouseleave"));
  return checks;
}

// The window as the page sees it, for a harness that checks it from outside (rectangles in
// page pixels; the window's pixels are these times devicePixelRatio).
async function viewReport() {
  const rect = (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  };
  await simClick($("stZoom"));
  await until(() => !$("zoomMenu").hidden, 1000, 20);
  const selected = $("zoomMenu").querySelector("button.selected");
  closeMenus();
  const canvas = $("graph");
  return {
    innerWidth: window.innerWidth, innerHeight: window.innerHeight, devicePixelRatio: window.devicePixelRatio,
    nativeZoom, hostWidth: hostWidth(), baseWidth, label: $("stZoom").textContent, menuCurrent: selected ? selected.textContent : "",
    canvas: { width: canvas.width, height: canvas.height, cssWidth: canvas.getBoundingClientRect().width },
    fit: rect($("fit")), bypass: rect($("bypass")), shapeReadout: rect(knobEl("shape").querySelector(".rd")),
  };
}

async function runSelfTest(info) {
  const report = { frames: 0, errors: [], interactions: [], sliders: {}, toggles: {}, combos: {}, functions: {} };
  window.__JUCE__.backend.addEventListener("analyser", () => ++report.frames);
  window.addEventListener("error", (e) => report.errors.push(String(e.message)));
  await wait(800);
  report.interactions = await runInteractionTest();
  const list = (v) => (Array.isArray(v) ? v : []);
  for (const id of list(info.sliders)) {
    const state = Juce.getSliderState(id);
    gesture([state], () => setNormalised(state, 0.3 + (0.4 * ((id.length * 7) % 10)) / 10));
    report.sliders[id] = state.getScaledValue();
  }
  for (const id of list(info.toggles)) {
    const state = Juce.getToggleState(id);
    setToggle(state, !isOn(state.getValue()));
    report.toggles[id] = isOn(state.getValue());
  }
  for (const id of list(info.combos)) {
    const state = Juce.getComboBoxState(id);
    const last = Math.max(0, state.properties.choices.length - 1);
    setChoice(state, last);
    report.combos[id] = last;
  }
  await wait(600);
  report.view = await viewReport();
  report.functions.undo = await native.undo();
  report.functions.redo = await native.redo();
  report.functions.abSelectB = await native.abSelect(1);
  report.functions.abSelectA = await native.abSelect(0);
  report.domKnobs = document.querySelectorAll(".knob").length;
  report.graphValid = graph.valid;
  report.fontLoaded = document.fonts && document.fonts.check ? document.fonts.check('14px "Barlow"') : null;
  await native.selfTestReport(report);
}

// ---------------------------------------------------------------------------------------------
// Hooks for a test harness outside the page

function installHooks() {
  const define = (name, get) => Object.defineProperty(window, name, { get, configurable: true });
  define("__velmoraDraws", () => graph.draws);
  define("__velmoraShownMode", () => shownMode);
  define("__velmoraExplain", () => (hint.card && hint.card.classList.contains("show") ? hint.card.textContent : ""));
  window.__velmoraSetMode = setMode;
  window.__velmoraRepaint = () => graph.paint(true);
  window.__velmoraProbe = probe;
  window.__velmoraNodePoint = (n) => {
    const node = nodeValues(n);
    return graph.toPage(graph.x(clamp(node.hz, F_LO, F_HI)), graph.yg(clamp(node.gain, -GAIN_RANGE, GAIN_RANGE)));
  };
}

// What the analyser shows at a frequency, in its own dB.
function probe(f) {
  const nearest = (freqs, length) => {
    let i = 0;
    while (i + 1 < length && Math.abs(freqs[i + 1] - f) < Math.abs(freqs[i] - f)) ++i;
    return i;
  };
  const round2 = (v) => Math.round(v * 100) / 100;
  const at = (values, layer) => {
    if (!values || !graph.layers[layer] || !graph.valid) return null;
    return round2(values[nearest(hz, Math.min(hz.length, values.length))]);
  };
  const s = graph.shown;
  const fine = s.fine && graph.layers.correction && graph.valid && s.fine.length === fineHz.length
    ? round2(graph.fineValue(s.fine, nearest(fineHz, fineHz.length))) : null;
  return { target: at(s.target, "target"), output: at(s.output, "output"), average: at(graph.average, "average"), correction: at(s.curve, "correction"), fine };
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

  installHints();
  installSizeMenu();
  installHooks();

  if (info.selfTest) runSelfTest(info);

}

window.addEventListener("error", (e) => log("error: " + e.message + " (" + e.filename + ":" + e.lineno + ")"));
window.addEventListener("unhandledrejection", (e) => {
  const r = e.reason;
  log("unhandled rejection: " + (r && r.stack ? r.stack : r));
});

start().catch((e) => log("start failed: " + (e && e.stack ? e.stack : e)));
