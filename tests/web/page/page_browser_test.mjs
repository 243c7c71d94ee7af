// The control page in a real browser (Debian's chromium, headless, driven by puppeteer-core)
// against the real program in headless mode on 127.0.0.1 with NDI test sources.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { HANG_MS, Profile, apiCall, freePort, sleep, waitFor } from "./headless_program.mjs";

const require = createRequire(path.join(process.env.OVREX_NODE_DIR, "package.json"));
const puppeteer = require("puppeteer-core");
const CHROMIUM = process.env.OVREX_CHROMIUM || "/usr/bin/chromium";
const ARTEFACTS = process.env.OVREX_TEST_ARTEFACTS;
const HOSTILE = "<img src=x onerror=window.__hostile=1>";

let profile, program, port, browser, page;
const consoleErrors = [];
const foreignRequests = [];
const streamRequests = [];  // the preview stream's requests, in order

const viewersDoc = async () => (await apiCall(port, "GET", "/api/viewers"))?.viewers ?? [];
const statusDoc = async () => apiCall(port, "GET", "/api/status");
const cardSelector = (i) => `#viewer-grid .card[data-index="${i}"]`;
async function clickIn(selector, text) {
  await page.evaluate((s, t) => {
    const b = Array.from(document.querySelectorAll(s)).find((x) => x.textContent.trim() === t);
    if (!b) throw new Error(`no button ${t} in ${s}`);
    b.click();
  }, selector, text);
}
const connectionLabel = () => page.$eval("#health-label", (e) => e.textContent);

before(async () => {
  mkdirSync(ARTEFACTS, { recursive: true });
  profile = new Profile();
  port = await freePort();
  await profile.prepare(port, [{ name: "Studio", layout: "2x2" }, { name: "Late <b>show</b>", layout: "1x1" }]);
  profile.startSource("Camera 1");
  profile.startSource("Camera 2", ["--tally", "program"]);
  program = profile.startProgram();
  await waitFor(async () => (await apiCall(port, "GET", "/api/sources"))?.sources?.length === 2, HANG_MS, "two sources");

  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu", "--no-first-run"],
    timeout: HANG_MS,  // a browser's start on a busy machine
  });
  page = await browser.newPage();
  page.setDefaultTimeout(HANG_MS);
  await page.setViewport({ width: 1400, height: 900 });
  page.on("console", (m) => { if (m.type() === "error") consoleErrors.push(m.text()); });
  page.on("pageerror", (e) => consoleErrors.push(String(e)));
  page.on("dialog", (d) => { consoleErrors.push(`unexpected dialog: ${d.message()}`); d.dismiss(); });
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.protocol !== "data:" && u.hostname !== "127.0.0.1") foreignRequests.push(r.url());
    if (u.pathname === "/api/stream") streamRequests.push(r.url());
  });
  // The page's own clock at each status request it makes.
  await page.evaluateOnNewDocument(() => {
    const fetch = window.fetch;
    window.__statusPolls = [];
    window.fetch = function (resource, ...rest) {
      if (new URL(String(resource), location.href).pathname === "/api/status") window.__statusPolls.push(performance.now());
      return fetch.call(this, resource, ...rest);
    };
  });
  await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: "domcontentloaded" });
  await page.waitForFunction(() => document.querySelector("#health-label").textContent === "Connected");
});

after(async () => {
  if (browser) await browser.close();
  if (profile) await profile.close();
});

test("the page loads connected, with its title, header and status strip", async () => {
  assert.equal(await page.title(), "Quarn | Ovrex — Control");
  const status = await statusDoc();
  await page.waitForFunction((l) => document.querySelector("#st-layout").textContent === l, {}, status.layout);
  assert.equal(await page.$eval("#st-version", (e) => e.textContent), status.version);
  assert.equal(await page.$eval("header img", (e) => e.alt), "Ovrex logo");
  assert.equal(await page.$eval("#shutdown", (e) => e.title), "Shutdown Headless");
  assert.equal(await page.$eval("#shutdown svg", (e) => e.tagName.toLowerCase()), "svg");
  assert.equal(await page.$eval("#preview", (e) => new URL(e.src).pathname), "/api/stream");
});

test("viewer cards show the layout's viewers with the discovered sources to choose", async () => {
  const viewers = await viewersDoc();
  const assignable = viewers.filter((v) => v.assignable !== false);
  const sources = (await apiCall(port, "GET", "/api/sources")).sources.map((s) => s.name);
  await page.waitForFunction((n) => document.querySelectorAll("#viewer-grid .card").length === n, {}, assignable.length);
  const options = await page.$eval(cardSelector(0), (c) => Array.from(c.querySelectorAll("select option")).map((o) => o.textContent));
  assert.deepEqual(options, ["Assign source...", ...sources]);
  assert.equal(await page.$eval("#st-viewers", (e) => e.textContent), String(assignable.length));
});

test("the page polls the status every 2 seconds", async () => {
  // Counted, not timed: three more polls come however long a busy machine takes. They are paced:
  // the page's timer never fires twice in one 2 s interval, so the first and the third of them
  // (timed by the page itself) lie more than one interval apart (less a margin for the page's
  // own work before each request).
  const polls = () => page.evaluate(() => window.__statusPolls.slice());
  const from = (await polls()).length;
  await waitFor(async () => (await polls()).length >= from + 3, HANG_MS, "three status polls");
  const times = (await polls()).slice(from, from + 3);
  const span = times[2] - times[0];
  assert.ok(span > 1500, `three polls within ${Math.round(span)} ms`);
});

test("choosing a source in a card assigns it to that viewer", async () => {
  const sources = (await apiCall(port, "GET", "/api/sources")).sources.map((s) => s.name);
  for (const [i, name] of [[0, sources[0]], [1, sources[1]]]) {
    await page.select(`${cardSelector(i)} select`, name);
    await waitFor(async () => (await viewersDoc())[i]?.source === name, HANG_MS, `viewer ${i} showing ${name}`);
    assert.equal(await page.$eval(`${cardSelector(i)} select`, (s) => s.value), "");
  }
  await page.waitForFunction((n) => document.querySelector('#viewer-grid .card[data-index="0"] .name').textContent === n, {}, sources[0]);
  await waitFor(async () => (await viewersDoc())[0]?.resolution, HANG_MS, "a resolution");
  await page.waitForFunction(() => /^320x180( \d+\.\dfps)?$/.test(document.querySelector('#viewer-grid .card[data-index="0"] .meta').textContent));
});

test("the tally dot is red for a source on program and grey otherwise", async () => {
  await waitFor(async () => (await viewersDoc())[1]?.tally === "program", HANG_MS, "program tally");
  await page.waitForFunction(() => document.querySelector('#viewer-grid .card[data-index="1"] .tally').classList.contains("program"));
  assert.equal(await page.$eval(`${cardSelector(0)} .tally`, (e) => e.className), "tally");
});

test("a screenshot of the page with two sources is kept", async () => {
  await page.waitForFunction(() => /fps$/.test(document.querySelector('#viewer-grid .card[data-index="1"] .meta').textContent), { timeout: HANG_MS });
  await page.screenshot({ path: path.join(ARTEFACTS, "control-page-two-sources.png"), fullPage: true });
});

test("the program preview shows the stream's 960x540 picture", async () => {
  await page.waitForFunction(() => {
    const img = document.querySelector("#preview");
    return img.naturalWidth === 960 && img.naturalHeight === 540 && !img.classList.contains("failed");
  }, { timeout: HANG_MS });
});

test("F toggles full screen of the preview, Escape leaves it", async () => {
  await page.click("#st-version");  // the focus on the page body, outside any field
  await page.keyboard.press("f");
  await page.waitForFunction(() => document.fullscreenElement?.id === "preview-box");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.fullscreenElement === null);
});

test("the bandwidth button cycles global, full, proxy, global", async () => {
  for (const mode of ["full", "proxy", "global"]) {
    // Found and clicked in one step: the 2 s poll may rebuild the card between two steps.
    await page.$eval(`${cardSelector(0)} button.bw`, (b) => b.click());
    await waitFor(async () => (await viewersDoc())[0]?.bandwidth_mode === mode, HANG_MS, `mode ${mode}`);
    const label = { full: "Full", proxy: "Pxy", global: "Gbl" }[mode];
    await page.waitForFunction((l) => document.querySelector('#viewer-grid .card[data-index="0"] button.bw').textContent === l, {}, label);
  }
});

test("Solo projects the viewer and Solo On ends it", async () => {
  await clickIn(`${cardSelector(1)} .buttons button`, "Solo");
  await waitFor(async () => (await statusDoc())?.projected_viewer === 1, HANG_MS, "projection");
  await page.waitForFunction(() => !document.querySelector("#st-projected-item").classList.contains("hidden") &&
    document.querySelector("#st-projected").textContent === "V2");
  await clickIn(`${cardSelector(1)} .buttons button`, "Solo On");
  await waitFor(async () => (await statusDoc())?.projected_viewer == null, HANG_MS, "projection ended");
});

test("Audio Out chooses the viewer and a second click clears it", async () => {
  await clickIn(`${cardSelector(0)} .buttons button`, "Audio Out");
  await waitFor(async () => (await viewersDoc())[0]?.audio_output === true, HANG_MS, "audio output on viewer 1");
  await page.waitForFunction(() => document.querySelector('#viewer-grid .card[data-index="0"] .buttons button:nth-child(4)').classList.contains("on"));
  await clickIn(`${cardSelector(0)} .buttons button`, "Audio Out");
  await waitFor(async () => (await viewersDoc()).every((v) => v.audio_output === false), HANG_MS, "audio output cleared");
});

test("stereo pair buttons: 4, or 8 with 16-channel audio; a click flips one pair", async () => {
  await clickIn(`${cardSelector(0)} .buttons button`, "Mixer");
  const labels = () => page.$$eval(`${cardSelector(0)} .pairs button`, (bs) => bs.map((b) => b.textContent));
  await page.waitForFunction(() => document.querySelectorAll('#viewer-grid .card[data-index="0"] .pairs button').length === 4);
  assert.deepEqual(await labels(), ["1-2", "3-4", "5-6", "7-8"]);
  await clickIn(`${cardSelector(0)} .pairs button`, "3-4");
  await waitFor(async () => JSON.stringify((await viewersDoc())[0]?.stereo_pairs) ===
    JSON.stringify([true, false, true, true, true, true, true, true]), HANG_MS, "pair 3-4 off");

  const set = await apiCall(port, "PATCH", "/api/preferences", { enable_16ch_audio: true });
  assert.equal(set?.ok, true, JSON.stringify(set));
  await page.waitForFunction(() => document.querySelectorAll('#viewer-grid .card[data-index="0"] .pairs button').length === 8, { timeout: HANG_MS });
  assert.equal((await labels())[7], "15-16");
  await page.waitForFunction(() => !document.querySelectorAll('#viewer-grid .card[data-index="0"] .pairs button')[1].classList.contains("on"));
  await clickIn(`${cardSelector(0)} .pairs button`, "15-16");
  await waitFor(async () => JSON.stringify((await viewersDoc())[0]?.stereo_pairs) ===
    JSON.stringify([true, false, true, true, true, true, true, false]), HANG_MS, "pair 15-16 off");
});

test("a caption saved with Enter and cleared with Clear", async () => {
  await clickIn("#subtabs button", "Captions / UMD");
  const input = '#caption-rows .caption-row[data-index="0"] input';
  await page.waitForSelector(input);
  // Focus and select in one step: a poll may rebuild the rows between finding the field and a click.
  await page.$eval(input, (e) => { e.focus(); e.select(); });
  await page.type(input, "  Studio A {source}  ");
  await page.keyboard.press("f");  // typing F in the field is text, not full screen
  assert.equal(await page.evaluate(() => document.fullscreenElement), null);
  await page.keyboard.press("Enter");
  await waitFor(async () => (await viewersDoc())[0]?.caption === "Studio A {source}  f".trim(), HANG_MS, "caption saved");
  await clickIn('#caption-rows .caption-row[data-index="0"] button', "Clear");
  await waitFor(async () => (await viewersDoc())[0]?.caption == null, HANG_MS, "caption cleared");
  await clickIn("#subtabs button", "Layout");
});

test("PTZ: a press and release steer the camera and a preset is recalled", async () => {
  await waitFor(async () => (await viewersDoc())[0]?.ptz_supported === true, HANG_MS, "PTZ offered");
  await clickIn("#subtabs button", "PTZ");
  await page.waitForFunction(() => !document.querySelector("#ptz-panel").classList.contains("hidden"));
  await clickIn("#ptz-candidates button", (await page.$eval("#ptz-candidates button", (b) => b.textContent)));
  const viewer = (await page.$eval("#ptz-active", (e) => e.textContent)).match(/^Active PTZ Source: V(\d+) - /);
  assert.ok(viewer, "the active PTZ source is named");
  const source = profile.children.find((c) => c.proc.spawnargs.includes(viewer[1] === "1" ? "Camera 1" : "Camera 2"));

  const up = await page.$('[data-ptz="up"]');
  const box = await up.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await waitFor(() => /pan_speed="0(\.0+)?" tilt_speed="0\.5/.test(source.out) || /ptz_pan_tilt_speed[^>]*tilt_speed="0\.5/.test(source.out), HANG_MS, "pan/tilt press");
  await page.mouse.up();
  await waitFor(() => /ptz_pan_tilt_speed[^>]*tilt_speed="0(\.0+)?"/.test(source.out), HANG_MS, "pan/tilt release");
  await clickIn("#ptz-presets button", "3");
  await waitFor(() => /ptz_recall_preset[^>]*index="2"/.test(source.out), HANG_MS, "preset recall");
  await clickIn("#subtabs button", "Layout");
});

test("a hostile source name is shown as text", async () => {
  const hostile = profile.startSource(HOSTILE);
  const fullName = await waitFor(async () =>
    (await apiCall(port, "GET", "/api/sources"))?.sources?.map((s) => s.name).find((n) => n.includes(HOSTILE)), HANG_MS, "hostile source");
  await page.waitForFunction((n) => Array.from(document.querySelectorAll('#viewer-grid .card[data-index="2"] option')).some((o) => o.textContent === n), { timeout: HANG_MS }, fullName);
  await page.select(`${cardSelector(2)} select`, fullName);
  await waitFor(async () => (await viewersDoc())[2]?.source === fullName, HANG_MS, "hostile source assigned");
  await page.waitForFunction((n) => document.querySelector('#viewer-grid .card[data-index="2"] .name').textContent === n, {}, fullName);
  assert.equal(await page.$$eval("#viewer-grid img", (l) => l.length), 0);
  assert.equal(await page.evaluate(() => window.__hostile), undefined);
  await apiCall(port, "DELETE", "/api/viewers/2");
  await hostile.stop("SIGTERM");
});

test("launchpad buttons activate their launchpad and the switches act on it", async () => {
  const names = (await apiCall(port, "GET", "/api/launchpads")).launchpads.map((p) => p.name);
  assert.deepEqual(names.slice(0, 2), ["Studio", "Late <b>show</b>"]);
  assert.deepEqual(await page.$$eval("#launchpads button", (l) => l.map((b) => b.textContent)), names);
  assert.equal(await page.$$eval("#launchpads b", (l) => l.length), 0);
  await clickIn("#launchpads button", "Late <b>show</b>");
  await waitFor(async () => (await statusDoc())?.launchpad === "Late <b>show</b>", HANG_MS, "the second launchpad active");
  await page.waitForFunction(() => document.querySelector("#st-launchpad").textContent === "Late <b>show</b>" &&
    document.querySelector("#launchpads button.on").textContent === "Late <b>show</b>");
  await clickIn("#launchpads button", "Studio");
  await waitFor(async () => (await statusDoc())?.launchpad === "Studio", HANG_MS, "Studio active");
  await page.waitForFunction(() => document.querySelector("#st-launchpad").textContent === "Studio" &&
    document.querySelector("#sw-pad").textContent === "Pad Enabled");

  const pad = async (name) => (await apiCall(port, "GET", "/api/launchpads"))?.launchpads?.find((p) => p.name === name);
  await page.click("#sw-pad");
  await waitFor(async () => (await pad("Studio"))?.disabled === true, HANG_MS, "Studio disabled");
  // Disabling the active launchpad leaves none active: the switch reads "No Active Pad" and does
  // nothing, the launchpad's button is red-tinted.
  await page.waitForFunction(() => document.querySelector("#sw-pad").textContent === "No Active Pad" &&
    document.querySelector("#st-launchpad").textContent === "—" &&
    document.querySelector("#launchpads button").classList.contains("disabled-pad"));
  assert.equal((await statusDoc()).launchpad, "");
  await page.click("#sw-pad");
  await sleep(300);
  assert.equal((await pad("Studio")).disabled, true);
  assert.equal((await apiCall(port, "POST", "/api/launchpad/enabled", { name: "Studio", enabled: true }))?.ok, true);
  await clickIn("#launchpads button", "Studio");
  await waitFor(async () => (await statusDoc())?.launchpad === "Studio", HANG_MS, "Studio active again");
  await page.waitForFunction(() => document.querySelector("#sw-pad").textContent === "Pad Enabled");

  // The NDI switch shows while the global NDI target is on, the DeckLink one only while its target is.
  const status = await statusDoc();
  assert.equal(await page.$eval("#sw-ndi", (b) => !b.classList.contains("hidden")), status.output_ndi);
  assert.equal(await page.$eval("#sw-decklink", (b) => !b.classList.contains("hidden")), status.output_decklink);
  if (status.output_ndi) {
    const before = (await pad("Studio")).output_ndi;
    await page.click("#sw-ndi");
    await waitFor(async () => (await pad("Studio"))?.output_ndi === !before, HANG_MS, "NDI switch flipped");
    await page.waitForFunction((on) => document.querySelector("#sw-ndi").textContent === (on ? "NDI On" : "NDI Off"), {}, !before);
  }
});

test("Rename Pad renames the active launchpad", async () => {
  page.removeAllListeners("dialog");
  const prompts = [];
  page.on("dialog", (d) => { prompts.push([d.message(), d.defaultValue()]); d.accept("Studio B"); });
  await page.click("#rename-pad");
  await waitFor(async () => (await statusDoc())?.launchpad === "Studio B", HANG_MS, "renamed");
  assert.deepEqual(prompts, [["Rename launchpad:", "Studio"]]);
  page.removeAllListeners("dialog");
  page.on("dialog", (d) => { consoleErrors.push(`unexpected dialog: ${d.message()}`); d.dismiss(); });
});

test("choosing a layout applies it, and the cards follow", async () => {
  const option = await page.$eval("#layout-select", (s) => Array.from(s.options).find((o) => o.value === "3x3").textContent);
  assert.equal(option, "3x3 (9)");
  await page.select("#layout-select", "3x3");
  await waitFor(async () => (await statusDoc())?.layout === "3x3", HANG_MS, "layout 3x3");
  await page.waitForFunction(() => document.querySelectorAll("#viewer-grid .card").length === 9 &&
    document.querySelector("#st-viewers").textContent === "9");
  await page.select("#layout-select", "2x2");
  await waitFor(async () => (await statusDoc())?.layout === "2x2", HANG_MS, "layout 2x2");
});

test("the audio dialog saves embedded audio off and the docked meter strip", async () => {
  await clickIn("#subtabs button", "Audio");
  await page.waitForFunction(() => document.querySelector("#audio-rows strong")?.textContent === "Studio B");
  assert.deepEqual(await page.$$eval("#audio-rows .chip", (l) => l.map((c) => c.textContent)), ["Embedded (NDI)"]);
  await clickIn("#audio-rows button", "Configure");
  await page.waitForFunction(() => !document.querySelector("#audio-modal").classList.contains("hidden"));
  assert.equal(await page.$eval("#audio-card h2", (e) => e.textContent), "Audio Source — Studio B");
  const toggle = (text) => page.evaluate((t) => {
    const l = Array.from(document.querySelectorAll("#audio-card label")).find((x) => x.textContent === t);
    l.querySelector("input").click();
  }, text);
  await toggle("Embedded (NDI) audio");
  await page.waitForFunction(() => document.querySelector("#audio-card .warning")?.textContent === "No audio source selected — output will be silent.");
  await toggle("Dock a meter strip on the right edge");
  await clickIn("#audio-card button", "Save");
  await page.waitForFunction(() => document.querySelector("#audio-modal").classList.contains("hidden"));
  const pad = (await apiCall(port, "GET", "/api/launchpads")).launchpads.find((p) => p.name === "Studio B");
  assert.equal(pad.audio_source.embedded, false);
  assert.equal(pad.audio_source.external, null);
  assert.equal(pad.dock_meter_strip, true);
  await page.waitForFunction(() => Array.from(document.querySelectorAll("#audio-rows .chip")).map((c) => c.textContent).join("|") === "Embedded off|Meter strip");
  await clickIn("#subtabs button", "Layout");
});

test("no console error and no request to another host so far", () => {
  assert.deepEqual(consoleErrors, []);
  assert.deepEqual(foreignRequests, []);
});

test("the page shows Disconnected while the API is gone and reconnects when it returns", async () => {
  await program.stop("SIGINT");
  await page.waitForFunction(() => document.querySelector("#health-label").textContent === "Disconnected", { timeout: HANG_MS });
  assert.equal(await page.$eval("#shutdown", (b) => b.disabled), true);
  assert.equal(await page.$eval("#shutdown", (b) => b.title), "Shutdown unavailable while disconnected");
  program = profile.startProgram();
  await page.waitForFunction(() => document.querySelector("#health-label").textContent === "Connected", { timeout: HANG_MS });
  assert.equal(await page.$eval("#shutdown", (b) => b.disabled), false);
});

test("the program preview is asked for again and shows the picture once the API returns", async () => {
  const showing = () => {
    const img = document.querySelector("#preview");
    return img.naturalWidth === 960 && img.naturalHeight === 540 && !img.classList.contains("failed");
  };
  await page.waitForFunction(showing, { timeout: HANG_MS });
  await program.stop("SIGINT");
  await page.waitForFunction(() => document.querySelector("#health-label").textContent === "Disconnected", { timeout: HANG_MS });
  const before = streamRequests.length;
  program = profile.startProgram();
  await page.waitForFunction(() => document.querySelector("#health-label").textContent === "Connected", { timeout: HANG_MS });
  await waitFor(() => streamRequests.length > before, HANG_MS, "the preview stream asked for again");
  assert.equal(new URL(streamRequests.at(-1)).pathname, "/api/stream");
  await page.waitForFunction(showing, { timeout: HANG_MS });
  await page.screenshot({ path: path.join(ARTEFACTS, "control-page-preview-after-reconnection.png") });
});

test("the page follows the API to its new port after a port switch", async () => {
  const newPort = await freePort();
  const reply = await apiCall(port, "PATCH", "/api/preferences", { web_api_port: newPort });
  assert.equal(reply?.ok, true, JSON.stringify(reply));
  await page.evaluate((p) => window.ovrexSwitchToPort(p), newPort);
  await page.waitForFunction((p) => location.port === String(p) && location.search === "" &&
    document.querySelector("#health-label").textContent === "Connected", { timeout: HANG_MS }, newPort);
  assert.equal(await page.evaluate(() => sessionStorage.getItem("ovrexDesiredApiPort")), String(newPort));
  port = newPort;
});

test("port recovery finds the API on the desired port when it moves", async () => {
  const newPort = await freePort();
  // Wanted port stored by an earlier switch; the API moves there without the page's help.
  await page.evaluate((p) => sessionStorage.setItem("ovrexDesiredApiPort", String(p)), newPort);
  await page.reload({ waitUntil: "domcontentloaded" });
  await page.evaluate((p) => { history.replaceState(null, "", "/?target_port=" + p); }, newPort);
  const reply = await apiCall(port, "PATCH", "/api/preferences", { web_api_port: newPort });
  assert.equal(reply?.ok, true, JSON.stringify(reply));
  await page.waitForFunction((p) => location.port === String(p) &&
    document.querySelector("#health-label").textContent === "Connected", { timeout: HANG_MS }, newPort);
  port = newPort;
});

test("the shutdown button stops the headless program", async () => {
  page.removeAllListeners("dialog");
  page.on("dialog", (d) => d.accept());
  await page.click("#shutdown");
  await page.waitForFunction(() => ["Shutting down...", "Disconnected"].includes(document.querySelector("#health-label").textContent));
  const exit = await Promise.race([program.done, sleep(HANG_MS).then(() => null)]);
  assert.deepEqual(exit, { code: 0, signal: null });
  assert.match(program.out, /\[headless\] Shutdown requested via Web API\./);
});
