// The control page's pure rules under node's test runner. The page file comes as the first
// command-line argument after the test file, or from OVREX_PAGE.
import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { loadRules } from "./page_rules.mjs";

const pagePath = process.env.OVREX_PAGE;
const R = loadRules(pagePath);
// Values made in the page's own context compare by structure, not by prototype.
const plain = (v) => JSON.parse(JSON.stringify(v));

test("the page has one inline script and no inline event handlers", () => {
  const html = readFileSync(pagePath, "utf8");
  assert.equal(html.split("<script").length - 1, 1);
  assert.doesNotMatch(html, /\son[a-z]+\s*=\s*["']/i);
  assert.doesNotMatch(html, /innerHTML|outerHTML|insertAdjacentHTML|document\.write/);
});

test("the page names no other host and no STUN server", () => {
  const html = readFileSync(pagePath, "utf8");
  assert.doesNotMatch(html, /https?:\/\/(?!www\.w3\.org\/2000\/svg)/);
  assert.doesNotMatch(html, /stun:|turn:/i);
  assert.doesNotMatch(html, /@import|url\(/);
});

test("port candidates: current then preferred, fallbacks only after the strict window", () => {
  const cases = [
    { current: "8080", preferred: "1930", over: true, want: ["8080", "1930", "1928"] },
    { current: "8080", preferred: "1930", over: false, want: ["8080", "1930"] },
    { current: "1928", preferred: "1928", over: true, want: ["1928", "1930"] },
    { current: "80", preferred: "", over: true, want: ["80", "1928", "1930"] },
    { current: "80", preferred: null, over: false, want: ["80"] },
    { current: "1930", preferred: " 1928 ", over: true, want: ["1930", "1928"] },
  ];
  for (const c of cases) {
    assert.deepEqual(plain(R.portCandidates(c.current, c.preferred, c.over)), c.want, JSON.stringify(c));
  }
});

test("the current port is 80 when the address has none; the desired port prefers the target", () => {
  assert.equal(R.currentPort(""), "80");
  assert.equal(R.currentPort("1928"), "1928");
  assert.equal(R.initialDesiredPort(" 1930 ", "1928", "80"), "1930");
  assert.equal(R.initialDesiredPort("", "1928", "80"), "1928");
  assert.equal(R.initialDesiredPort(null, null, "8080"), "8080");
});

test("bandwidth cycles global, full, proxy with the labels Gbl, Full, Pxy", () => {
  assert.equal(R.nextBandwidth("global"), "full");
  assert.equal(R.nextBandwidth("full"), "proxy");
  assert.equal(R.nextBandwidth("proxy"), "global");
  assert.deepEqual(["global", "full", "proxy"].map(R.bandwidthLabel), ["Gbl", "Full", "Pxy"]);
});

test("stereo pair buttons: 4 or 8, all on when absent, a flip sends all 8 values", () => {
  const four = R.stereoPairButtons(undefined, false);
  assert.deepEqual(plain(four.map((b) => b.label)), ["1-2", "3-4", "5-6", "7-8"]);
  assert.ok(four.every((b) => b.on));
  const pairs = [true, false, true, true, true, true, true, false];
  const eight = R.stereoPairButtons(pairs, true);
  assert.equal(eight.length, 8);
  assert.equal(eight[7].label, "15-16");
  assert.deepEqual(plain(eight.map((b) => b.on)), pairs);
  assert.deepEqual(plain(R.flipPair(pairs, 1)), [true, true, true, true, true, true, true, false]);
  assert.deepEqual(plain(R.flipPair(undefined, 0)), [false, true, true, true, true, true, true, true]);
});

test("PTZ controls map to their commands and speeds", () => {
  const cases = [
    ["up", { viewer: 2, command: "pan_tilt_speed", pan_speed: 0, tilt_speed: 0.5 }],
    ["left", { viewer: 2, command: "pan_tilt_speed", pan_speed: 0.5, tilt_speed: 0 }],
    ["right", { viewer: 2, command: "pan_tilt_speed", pan_speed: -0.5, tilt_speed: 0 }],
    ["down", { viewer: 2, command: "pan_tilt_speed", pan_speed: 0, tilt_speed: -0.5 }],
    ["zoom_out", { viewer: 2, command: "zoom_speed", zoom_speed: -0.5 }],
    ["zoom_in", { viewer: 2, command: "zoom_speed", zoom_speed: 0.5 }],
    ["focus_far", { viewer: 2, command: "focus_speed", speed: -0.5 }],
    ["focus_near", { viewer: 2, command: "focus_speed", speed: 0.5 }],
  ];
  for (const [control, want] of cases) assert.deepEqual(plain(R.ptzPress(2, control)), want, control);
  assert.deepEqual(plain(R.ptzRelease(0, "left")), { viewer: 0, command: "pan_tilt_speed", pan_speed: 0, tilt_speed: 0 });
  assert.deepEqual(plain(R.ptzRelease(0, "zoom_in")), { viewer: 0, command: "zoom_speed", zoom_speed: 0 });
  assert.deepEqual(plain(R.ptzRelease(0, "focus_near")), { viewer: 0, command: "focus_speed", speed: 0 });
  assert.deepEqual(plain(R.ptzRecall(1, 8)), { viewer: 1, command: "recall_preset", index: 8, speed: 1 });
  assert.deepEqual(plain(R.ptzStore(1, 0)), { viewer: 1, command: "store_preset", index: 0 });
});

test("the PTZ viewer: the chosen one, else the selected one, else the first candidate", () => {
  assert.equal(R.choosePtzViewer([1, 3], 3, 1), 3);
  assert.equal(R.choosePtzViewer([1, 3], 0, 3), 3);
  assert.equal(R.choosePtzViewer([1, 3], 0, 2), 1);
  assert.equal(R.choosePtzViewer([], 0, 0), null);
  assert.equal(R.ptzCandidateLabel(0, "HOST (A very long camera name)"), "V1 · HOST (A very long came...");
  assert.equal(R.ptzCandidateLabel(4, null), "Viewer 5");
});

test("audio dialog: channel counts, offsets, device and count changes, delay limits", () => {
  assert.deepEqual(plain(R.channelCountOptions(6)), [1, 2, 4]);
  assert.deepEqual(plain(R.channelCountOptions(0)), [1]);
  assert.deepEqual(plain(R.channelOffsetOptions(8, 2).map((o) => o.label)),
    ["Channels 1-2", "Channels 3-4", "Channels 5-6", "Channels 7-8"]);
  assert.deepEqual(plain(R.channelOffsetOptions(6, 4).map((o) => o.offset)), [0]);
  assert.deepEqual(plain(R.onDeviceChange(8, 4)), { count: 4, offset: 0 });
  assert.deepEqual(plain(R.onDeviceChange(2, 16)), { count: 2, offset: 0 });
  assert.deepEqual(plain(R.onCountChange(6, 4)), { count: 4, offset: 4 });
  assert.deepEqual(plain(R.onCountChange(3, 2)), { count: 2, offset: 2 });
  assert.deepEqual([-5, 0, 2000, 2500, "abc"].map(R.clampDelay), [0, 0, 2000, 2000, 0]);
});

test("audio dialog state from a launchpad, its save body and its chips", () => {
  const pad = { name: "Pad", dock_meter_strip: true,
    audio_source: { embedded: false, external: { device_name: "Dante", channel_offset: 2, channel_count: 2, delay_ms: 40 } } };
  const d = R.audioDialogFromLaunchpad(pad);
  assert.deepEqual(plain(d), { open: true, name: "Pad", embedded: false, useExternal: true, device: "Dante",
    count: 2, offset: 2, delay: 40, dock: true });
  d.delay = 9999;
  assert.deepEqual(plain(R.audioSaveBody(d)), { name: "Pad", embedded: false, dock_meter_strip: true,
    external: { device_name: "Dante", channel_offset: 2, channel_count: 2, delay_ms: 2000 } });
  assert.deepEqual(plain(R.audioChips(pad)), ["Embedded off", "Dante · ch 3-4 · +40ms", "Meter strip"]);
  const plainPad = { name: "P2", audio_source: { embedded: true, external: null } };
  const d2 = R.audioDialogFromLaunchpad(plainPad);
  assert.equal(d2.useExternal, false);
  assert.equal(d2.count, 2);
  assert.equal(R.audioSaveBody(d2).external, null);
  assert.deepEqual(plain(R.audioChips(plainPad)), ["Embedded (NDI)"]);
});

test("viewer card texts: display name, meta line, layout option, projected viewer", () => {
  assert.equal(R.displayName({ caption: "  Host Cam ", source: "X" }), "Host Cam");
  assert.equal(R.displayName({ caption: " ", source: "X" }), "X");
  assert.equal(R.displayName({ caption: null, source: null }), null);
  assert.equal(R.metaLine({ resolution: "1920x1080", fps: 25 }), "1920x1080 25.0fps");
  assert.equal(R.metaLine({ resolution: "1920x1080", fps: 29.97 }), "1920x1080 30.0fps");
  assert.equal(R.metaLine({ resolution: "1280x720", fps: 0 }), "1280x720");
  assert.equal(R.metaLine({ resolution: null, fps: null }), "");
  assert.equal(R.layoutOptionLabel({ name: "Quad", custom: false, viewers: 4 }), "Quad (4)");
  assert.equal(R.layoutOptionLabel({ name: "Mine", custom: true, viewers: 3 }), "Mine * (3)");
  assert.equal(R.projectedLabel(2), "V3");
  assert.equal(R.projectedLabel(null), null);
  assert.deepEqual(plain(R.assignableViewers([{ index: 0 }, { index: 1, assignable: false }, { index: 2, assignable: true }])
    .map((v) => v.index)), [0, 2]);
});

test("F toggles full screen only without modifiers and outside text entry", () => {
  const none = { ctrl: false, meta: false, alt: false };
  assert.equal(R.isFullscreenKey("f", none, "BODY"), true);
  assert.equal(R.isFullscreenKey("F", none, "DIV"), true);
  assert.equal(R.isFullscreenKey("f", { ...none, ctrl: true }, "BODY"), false);
  assert.equal(R.isFullscreenKey("f", { ...none, meta: true }, "BODY"), false);
  assert.equal(R.isFullscreenKey("f", { ...none, alt: true }, "BODY"), false);
  for (const tag of ["INPUT", "TEXTAREA", "SELECT"]) assert.equal(R.isFullscreenKey("f", none, tag), false, tag);
  assert.equal(R.isFullscreenKey("g", none, "BODY"), false);
});
