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

test("router rows leave out the routing outputs unless routes are shown as sources", () => {
  const routes = [{ name: "Studio" }, { name: "Out" }];
  const names = ["HOST (Camera)", "HOST (Studio)", "Studio", "HOST (Studio B)", "Out"];
  assert.deepEqual(plain(R.routerRows(names, routes, false)), ["HOST (Camera)", "HOST (Studio B)"]);
  assert.deepEqual(plain(R.routerRows(names, routes, undefined)), ["HOST (Camera)", "HOST (Studio B)"]);
  assert.deepEqual(plain(R.routerRows(names, routes, true)), names);
  assert.equal(R.routeCellOn({ target: "A" }, "A"), true);
  assert.equal(R.routeCellOn({ target: null }, "A"), false);
  assert.equal(R.routeCellTitle(true, "A", "Out"), 'Clear "A" from "Out"');
  assert.equal(R.routeCellTitle(false, "A", "Out"), 'Route "A" to "Out"');
});

test("output fps: a stored rate the list lacks is an extra choice and is sent unchanged", () => {
  assert.deepEqual(plain(R.fpsChoices(25)), [24, 25, 30, 50, 60]);
  assert.deepEqual(plain(R.fpsChoices(48)), [24, 25, 30, 48, 50, 60]);
  assert.deepEqual(plain(R.fpsChoices(120)), [24, 25, 30, 50, 60, 120]);
  assert.equal(R.fpsToSend("48", 48), 48);
  assert.equal(R.fpsToSend("50", 48), 50);
  assert.equal(R.fpsToSend("48", 25), 30);
  assert.equal(R.fpsToSend("", 25), 30);
});

test("port field: digits naming a port 1..65535, else Invalid port", () => {
  const cases = [[" 1930 ", 1930], ["80", 80], ["19a0", null], ["", null], ["-1", null], ["+80", null],
    ["0", null], ["65535", 65535], ["70000", null], ["12.5", null]];
  for (const [text, want] of cases) assert.equal(R.parsePort(text), want, text);
});

test("preferences body: every key of the form, numbers where numbers are due", () => {
  const values = {};
  for (const card of R.PREF_CARDS) for (const row of card.rows) if (row.key) values[row.key] = row.input === "switch" ? true : "";
  Object.assign(values, { output_fps: "48", output_name: " Prog ", decklink_device_index: "2", decklink_mode_id: "7",
    decklink_levels: "Video", decklink_link: "Quad", viewer_info_mode: "NameOnly", viewer_display_mode: "Framed",
    bandwidth_mode: "", web_api_port: " 8080 ", output_decklink: false });
  const { body } = R.preferencesBody(values, 48);
  assert.equal(Object.keys(body).length, 28);
  assert.equal(body.output_fps, 48);
  assert.equal(body.output_name, " Prog ");
  assert.equal(body.decklink_device_index, 2);
  assert.equal(body.decklink_mode_id, 7);
  assert.equal(body.bandwidth_mode, null);
  assert.equal(body.web_api_port, 8080);
  assert.equal(body.output_decklink, false);
  assert.equal(body.router_sources_visible, true);
  assert.deepEqual(plain(R.preferencesBody({ ...values, web_api_port: "19a0" }, 48)), { error: "Invalid port" });
});

test("DeckLink drop-downs: devices, modes of the chosen device with Auto first, fallbacks", () => {
  const prefs = { decklink_device_index: 10, decklink_devices: [{ index: 2, name: "Card A" }, { index: 10, name: "" }],
    decklink_modes: [{ label: "Auto", mode_id: 0 }, { label: "1080p25 (25.00 fps)", mode_id: 5 }],
    decklink_modes_by_device: { "2": [{ label: "720p50 (50.00 fps)", mode_id: 9 }] } };
  assert.deepEqual(plain(R.decklinkDeviceOptions(prefs)), [{ value: "2", label: "Card A" }, { value: "10", label: "Device 10" }]);
  assert.deepEqual(plain(R.decklinkDeviceOptions({ decklink_device_index: 3, decklink_devices: [] })), [{ value: "3", label: "Device 3" }]);
  const modes2 = R.decklinkModes(prefs, "2");
  assert.deepEqual(plain(R.decklinkModeOptions(modes2, 9).map((o) => o.label)), ["Auto", "720p50 (50.00 fps)"]);
  assert.deepEqual(plain(R.decklinkModeOptions(R.decklinkModes(prefs, "7"), 5).map((o) => o.value)), ["0", "5"]);
  assert.deepEqual(plain(R.decklinkModeOptions([], 4)), [{ value: "4", label: "Mode 4" }]);
  assert.equal(R.modeAfterDeviceChange(modes2, 5), 9);
  assert.equal(R.modeAfterDeviceChange(modes2, 9), 9);
  assert.equal(R.modeAfterDeviceChange([], 5), 5);
});

test("discovery body: a server is needed in server mode; blanks trimmed, empty groups null", () => {
  assert.deepEqual(plain(R.discoveryBody("discovery_server", "  ", "")), { error: "Enter at least one discovery server" });
  assert.deepEqual(plain(R.discoveryBody("discovery_server", " 10.0.0.1 , 10.0.0.2:6000 ", " cams ")),
    { body: { method: "discovery_server", discovery_servers: "10.0.0.1 , 10.0.0.2:6000", recv_groups: "cams" } });
  assert.deepEqual(plain(R.discoveryBody("mdns", "", " ")), { body: { method: "mdns", discovery_servers: "", recv_groups: null } });
  assert.equal(R.discoveryMethod("discovery_server"), "discovery_server");
  assert.equal(R.discoveryMethod("other"), "mdns");
});

test("designer snapping to the step, and clamping into the canvas", () => {
  assert.equal(R.snap(0.137, 0.05, true), 0.15);
  assert.equal(R.snap(0.137, 0.01, true), 0.14);
  assert.equal(R.snap(0.137, 0.05, false), 0.137);
  assert.equal(R.snap(0.15000000000000002, 0.05, true), 0.15);
  const cases = [
    [{ x: 0.9, y: 0, width: 0.25, height: 0.25, viewer_number: 2 }, { x: 0.75, y: 0, width: 0.25, height: 0.25, viewer_number: 2 }],
    [{ x: -0.2, y: 1.2, width: 0.005, height: 1.5, viewer_number: 0 }, { x: 0, y: 0, width: 0.02, height: 1, viewer_number: 1 }],
    [{ x: 0.5, y: 0.5, width: 0.2, height: 0.2, viewer_number: 2.6 }, { x: 0.5, y: 0.5, width: 0.2, height: 0.2, viewer_number: 3 }],
  ];
  for (const [box, want] of cases) assert.deepEqual(plain(R.clampBox(box)), want, JSON.stringify(box));
  const start = R.fillBox({ x: 0.1, y: 0.1, width: 0.25, height: 0.25, viewer_number: 1 });
  const moved = R.dragBox(start, "move", 0.237, 0.012, 0.05, true);
  assert.deepEqual([moved.x, moved.y], [0.35, 0.1]);
  assert.equal(R.dragBox(start, "move", 2, 0, 0.05, true).x, 0.75);
  const shrunk = R.dragBox(start, "resize", -0.5, -0.24, 0.05, true);
  assert.deepEqual([shrunk.width, shrunk.height], [0.02, 0.02]);
});

test("designer positions are shown to 4 places, as the snapping makes them", () => {
  const cases = [
    [Math.fround(0.4), "0.4"],
    [0.4000000059604645, "0.4"],
    [Math.fround(0.1), "0.1"],
    [Math.fround(0.3333), "0.3333"],
    [0.12345, "0.1235"],
    [0.75, "0.75"],
    [0, "0"],
    [1, "1"],
    [null, ""],
    [undefined, ""],
    [NaN, ""],
  ];
  for (const [value, want] of cases) assert.equal(R.positionText(value), want, String(value));
});

test("the preview stream is asked for again when the API answers after failed polls", () => {
  const cases = [
    // reconnected, connected, failed, since start, want
    [true, true, false, 0, true, "back after failed polls, even while the image still shows"],
    [true, true, true, 0, true, "back after failed polls with the stream failed"],
    [false, true, false, 60000, false, "a stream that runs is left alone"],
    [false, true, true, 9999, false, "a failed stream is not asked for again too soon"],
    [false, true, true, 10000, true, "a failed stream is asked for again while the API answers"],
    [true, false, true, 60000, false, "never while the API does not answer"],
    [false, false, true, 60000, false, "never while the API does not answer"],
  ];
  for (const [reconnected, connected, failed, since, want, what] of cases) {
    assert.equal(R.restartPreview(reconnected, connected, failed, since, 10000), want, what);
  }
});

test("a new box: defaults by type and the smallest viewer number not in use", () => {
  const boxes = [1, 2, 4].map((n) => R.fillBox({ x: 0, y: 0, width: 0.1, height: 0.1, viewer_number: n }));
  boxes.push(R.fillBox({ x: 0, y: 0, width: 0.1, height: 0.1, viewer_number: 3, viewer_type: "Clock" }));
  const ndi = R.newBox("NdiSource", boxes);
  assert.deepEqual([ndi.x, ndi.y, ndi.width, ndi.height, ndi.viewer_number, ndi.viewer_type], [0.05, 0.05, 0.25, 0.25, 3, "NdiSource"]);
  const clock = R.newBox("Clock", []);
  assert.deepEqual([clock.width, clock.height, clock.viewer_number], [0.175, 0.175 * 9 / 16, 1]);
  assert.deepEqual([R.newBox("StudioClock", []).width, R.newBox("StudioClock", []).height], [0.15, 0.15 * 16 / 9]);
  assert.equal(R.newBox("Logo", []).height, 0.25 * 9 / 16);
  assert.equal(R.newBox("ClockDate", []).height, 0.25 * 9 / 16);
  assert.equal(R.boxLabel(ndi), "V3");
  assert.equal(R.boxLabel(R.fillBox({ viewer_type: "Logo" })), "Logo");
  assert.equal(R.boxLabel(R.fillBox({ viewer_type: "Clock", clock_letter: "A" })), "A");
  assert.equal(R.boxLabel(clock), "?");
});

test("a box is filled with every key in order; false-like sizes take 0.25", () => {
  const b = R.fillBox({ x: 0.1, width: 0, viewer_number: 2, clock_color: [1, 2, 3, 4], audio_bars_channel_count: 8 });
  assert.deepEqual(plain(Object.keys(b)), ["x", "y", "width", "height", "viewer_number", "viewer_type", "clock_size",
    "font_scale", "clock_letter", "timezone", "clock_color", "show_tz_label", "tz_label_mode", "tz_offset_mode",
    "date_format", "logo_path", "audio_bars_channel_count"]);
  assert.deepEqual(plain(b), { x: 0.1, y: 0, width: 0.25, height: 0.25, viewer_number: 2, viewer_type: "NdiSource",
    clock_size: "Normal", font_scale: null, clock_letter: null, timezone: null, clock_color: [1, 2, 3, 4],
    show_tz_label: false, tz_label_mode: "City", tz_offset_mode: "None", date_format: "Dmy", logo_path: null,
    audio_bars_channel_count: 8 });
});

test("the layout chosen after loading, its list line, its export text and colours", () => {
  assert.equal(R.chooseLayout(["1x1", "2x2", "Mine"], "Mine", "2x2"), "Mine");
  assert.equal(R.chooseLayout(["1x1", "2x2"], "Gone", "2x2"), "2x2");
  assert.equal(R.chooseLayout(["1x1", "2x2"], null, "Gone"), "1x1");
  assert.equal(R.chooseLayout([], null, null), null);
  assert.equal(R.layoutSubline({ custom: true, boxes: [{}, {}] }), "Custom · 2 boxes");
  assert.equal(R.layoutSubline({ custom: false, boxes: [] }), "Built-in · 0 boxes");
  const text = R.exportText({ name: "Mine", custom: true, boxes: [R.fillBox({ viewer_number: 1 })] });
  assert.deepEqual(Object.keys(JSON.parse(text)), ["name", "boxes"]);
  assert.match(text, /^\{\n {2}"name": "Mine",\n {2}"boxes": \[/);
  assert.equal(R.colorHex(null), "#202020");
  assert.equal(R.colorHex([255, 0, 16, 9]), "#ff0010");
  assert.deepEqual(plain(R.colorFromHex("#ff0010", "300")), [255, 0, 16, 255]);
});

test("imports: name from the file, boxes checked by the API's rules before anything is sent", () => {
  const box = { x: 0, y: 0, width: 0.5, height: 0.5, viewer_number: 1 };
  const ok = R.parseImport(JSON.stringify({ name: "  Wall ", boxes: [box] }), "x.json");
  assert.equal(ok.name, "Wall");
  assert.equal(ok.boxes[0].viewer_type, "NdiSource");
  assert.equal(R.parseImport(JSON.stringify({ boxes: [] }), "Desk.json").name, "Desk");
  assert.equal(R.parseImport(JSON.stringify({ name: " ", boxes: [] }), ".json").name, "Imported");
  const refused = [
    [{ name: "A" }, "Invalid layout JSON: missing boxes array"],
    [{ boxes: {} }, "Invalid layout JSON: missing boxes array"],
    [{ boxes: [{ x: 0, y: 0, width: 0.5, height: 0.5 }] }, "Invalid layout JSON: box 0: missing field `viewer_number`"],
    [{ boxes: [box, { ...box, x: 0.7 }] }, "Invalid layout JSON: box 1: x + width 1.2 is outside -0.001..1.001"],
    [{ boxes: [{ ...box, viewer_number: 33 }] }, "Invalid layout JSON: box 0: viewer_number 33 is outside 1..32"],
    [{ boxes: [{ ...box, viewer_type: "Camera" }] }, "Invalid layout JSON: box 0: viewer_type has an invalid value"],
    [{ boxes: [{ ...box, clock_letter: "AB" }] }, "Invalid layout JSON: box 0: clock_letter has an invalid value"],
    [{ boxes: [{ ...box, clock_color: [0, 0, 0, 256] }] }, "Invalid layout JSON: box 0: clock_color has an invalid value"],
    [{ boxes: [{ ...box, x: "0" }] }, "Invalid layout JSON: box 0: x is not a finite number"],
    [{ boxes: [{ ...box, viewer_type: "Logo", logo_path: "../etc/passwd" }] },
      "Invalid layout JSON: box 0: logo_path must be the name of a file in the logos folder"],
    [{ boxes: Array.from({ length: 65 }, () => box) }, "Invalid layout JSON: 65 boxes; at most 64 are allowed"],
    [{ boxes: [{ ...box, x: 0.8, width: 0 }] }, "Invalid layout JSON: box 0: x + width 1.05 is outside -0.001..1.001"],
  ];
  for (const [doc, message] of refused) assert.deepEqual(plain(R.parseImport(JSON.stringify(doc), "f.json")), { error: message });
  assert.match(R.parseImport("{nope", "f.json").error, /^Import failed: /);
  const logo = R.parseImport(JSON.stringify({ boxes: [{ ...box, viewer_type: "Logo", viewer_number: 0, logo_path: "a.png" }] }), "f.json");
  assert.equal(logo.boxes[0].logo_path, "a.png");
});
