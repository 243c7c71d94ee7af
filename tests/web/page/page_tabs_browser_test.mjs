// The control page's configuration tabs (router matrix, preferences, discovery, layout designer)
// in a real browser (Debian's chromium, headless, driven by puppeteer-core) against one running
// program in headless mode on 127.0.0.1 with NDI test sources.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { HANG_MS, Profile, apiCall, freePort, waitFor } from "./headless_program.mjs";

const require = createRequire(path.join(process.env.OVREX_NODE_DIR, "package.json"));
const puppeteer = require("puppeteer-core");
const CHROMIUM = process.env.OVREX_CHROMIUM || "/usr/bin/chromium";
const ARTEFACTS = process.env.OVREX_TEST_ARTEFACTS;
const HOSTILE = "<img src=x onerror=window.__hostile=1>";

let profile, program, port, browser, page, downloads;
const consoleErrors = [];  // each with the address it names, so a failure says what went wrong
const foreignRequests = [];
// A port move: the port the page leaves, from the save that moves it until it reports "Connected"
// on the new port. Requests it had under way to the old port when the server moved are refused
// meanwhile (and only these are forgiven); the page itself asks the old port nothing more.
// {from, waiting: the page has probed the new port, asked: the requests it began on the old port since}
let move = null;
const dialogs = [];  // the dialogs a step expects: {message, answer}

const get = (target) => apiCall(port, "GET", target);
const routesDoc = async () => (await get("/api/router"))?.routes ?? [];
const designerDoc = async () => get("/api/layouts/designer");
const layoutBoxes = async (name) => (await designerDoc())?.layouts?.find((l) => l.name === name)?.boxes;
const onPort = (url, port) => { try { return new URL(url).port === String(port); } catch { return false; } };
const statusText = (id) => page.$eval(`#${id}`, (e) => ({ text: e.textContent, className: e.className }));

function expectDialog(message, answer) {
  dialogs.length = 0;  // one dialog expected at a time; an earlier failed step leaves nothing behind
  dialogs.push({ message, answer });
}
async function openTab(name) { await page.click(`#tabs button[data-tab="${name}"]`); }
// Sets a field's text as typing would (an input event), found and changed in one step.
async function setField(selector, value) {
  await page.$eval(selector, (e, v) => { e.value = v; e.dispatchEvent(new Event("input", { bubbles: true })); }, value);
}
async function choose(selector, value) {
  await page.$eval(selector, (e, v) => { e.value = v; e.dispatchEvent(new Event("change", { bubbles: true })); }, value);
}
async function clickText(selector, text) {
  await page.evaluate((s, t) => {
    const b = Array.from(document.querySelectorAll(s)).find((x) => x.textContent.trim() === t);
    if (!b) throw new Error(`nothing reads ${t} in ${s}`);
    b.click();
  }, selector, text);
}
async function waitStatus(id, text, className) {
  try {
    await page.waitForFunction((i, t) => document.getElementById(i).textContent === t, { timeout: HANG_MS }, id, text);
  } catch (e) {
    throw new Error(`${id} reads ${JSON.stringify((await statusText(id)).text)}, not ${JSON.stringify(text)}`);
  }
  if (className) assert.equal((await statusText(id)).className, `status-line ${className}`);
}

before(async () => {
  mkdirSync(ARTEFACTS, { recursive: true });
  downloads = path.join(ARTEFACTS, "page-downloads");
  rmSync(downloads, { recursive: true, force: true });
  mkdirSync(downloads, { recursive: true });
  profile = new Profile();
  port = await freePort();
  await profile.prepare(port, [{ name: "Studio", layout: "2x2" }]);
  profile.startSource("Camera 1");
  profile.startSource("Camera 2", [], [256, 144]);
  program = profile.startProgram();
  await waitFor(async () => (await get("/api/sources"))?.sources?.length === 2, HANG_MS, "two sources");

  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu", "--no-first-run"],
    timeout: HANG_MS,  // a browser's start on a busy machine
  });
  const session = await browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  page = await browser.newPage();
  page.setDefaultTimeout(HANG_MS);
  await page.setViewport({ width: 1400, height: 1000 });
  page.on("console", (m) => {
    if (m.type() !== "error") return;
    const url = m.location()?.url ?? "";
    if (move && m.text().includes("net::ERR_CONNECTION_REFUSED") && onPort(url, move.from)) {
      if (process.env.OVREX_TEST_DEBUG) console.log("refused while moving", url);
      return;
    }
    consoleErrors.push(url ? `${m.text()} [${url}]` : m.text());
  });
  page.on("pageerror", (e) => consoleErrors.push(String(e)));
  page.on("dialog", async (d) => {
    const want = dialogs.shift();
    if (!want || want.message !== d.message()) {
      consoleErrors.push(`unexpected dialog: ${d.message()}`);
      await d.dismiss();
      return;
    }
    await d.accept(want.answer);
  });
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (!["data:", "blob:"].includes(u.protocol) && u.hostname !== "127.0.0.1") foreignRequests.push(r.url());
  });
  page.on("framenavigated", (f) => { if (process.env.OVREX_TEST_DEBUG) console.log("navigated", f.url()); });
  await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: "domcontentloaded" });
  await page.waitForFunction(() => document.querySelector("#health-label").textContent === "Connected");
});

after(async () => {
  if (browser) await browser.close();
  if (profile) await profile.close();
});

test("a route made by clicking a matrix cell appears in /api/router and ndi-test-source receives its target", async () => {
  await openTab("router");
  await page.waitForFunction(() => document.querySelector("#router-matrix").textContent === "No router outputs yet. Add an output below.");
  await setField("#router-new-name", "  Out ");
  await page.click("#router-add");
  await waitFor(async () => (await routesDoc()).length === 1, HANG_MS, "a route");
  assert.equal((await routesDoc())[0].name, "Out");
  await page.waitForFunction(() => document.querySelector("#router-new-name").value === "");

  // The routing output itself is discovered as a source, and left out of the rows.
  await waitFor(async () => (await get("/api/sources")).sources.some((s) => s.name.endsWith(" (Out)")), HANG_MS, "the route as a source");
  const sources = (await get("/api/sources")).sources.map((s) => s.name).filter((s) => !s.endsWith(" (Out)"));
  const camera2 = sources.find((s) => s.endsWith("(Camera 2)"));
  await page.waitForFunction(() => document.querySelectorAll("#router-matrix th.src").length === 2, { timeout: HANG_MS });
  assert.deepEqual(await page.$$eval("#router-matrix th.src", (l) => l.map((e) => e.textContent)), sources);

  await page.evaluate((name) => {
    const row = Array.from(document.querySelectorAll("#router-matrix tr")).find((r) => r.querySelector("th.src")?.textContent === name);
    row.querySelector("button.cell").click();
  }, camera2);
  await waitFor(async () => (await routesDoc())[0].target === camera2, HANG_MS, "the route's target");
  await page.waitForFunction((name) => {
    const row = Array.from(document.querySelectorAll("#router-matrix tr")).find((r) => r.querySelector("th.src")?.textContent === name);
    const cell = row?.querySelector("button.cell");
    return cell?.classList.contains("on") && cell.textContent === "✓" && cell.title === `Clear "${name}" from "Out"`;
  }, { timeout: HANG_MS }, camera2);

  const received = await profile.receive("Out", 2);
  assert.equal(received.code, 0, received.err);
  assert.match(received.out, /256x144 /);
});

test("routes are renamed (as text, kept on their source) and deleted from the matrix", async () => {
  const target = (await routesDoc())[0].target;
  // The matrix is drawn again by every poll: its buttons are found and clicked in one step.
  expectDialog("Rename route:", HOSTILE);
  await page.$eval('#router-matrix th.route button[title="Rename"]', (b) => b.click());
  await waitFor(async () => (await routesDoc())[0]?.name === HOSTILE, HANG_MS, "the new name");
  assert.equal((await routesDoc())[0].target, target);
  await page.waitForFunction((n) => document.querySelector("#router-matrix .vname")?.textContent === n, { timeout: HANG_MS }, HOSTILE);
  await page.screenshot({ path: path.join(ARTEFACTS, "control-page-router.png") });

  expectDialog("Delete this output?", undefined);
  await page.$eval('#router-matrix th.route button[title="Delete"]', (b) => b.click());
  await waitFor(async () => (await routesDoc()).length === 0, HANG_MS, "no routes");
  await page.waitForFunction(() => document.querySelector("#router-matrix").textContent === "No router outputs yet. Add an output below.");
  assert.equal(await page.evaluate(() => window.__hostile), undefined);
  assert.equal(dialogs.length, 0);
});

test("preferences are saved and read back, a stored 48 fps is kept and a new port moves the page", async () => {
  assert.equal((await apiCall(port, "PATCH", "/api/preferences", { output_fps: 48 }))?.ok, true);
  const before = await get("/api/preferences");
  await openTab("preferences");
  await page.waitForSelector('#prefs-cards select[data-key="output_fps"]');
  assert.equal(await page.$eval('#prefs-cards select[data-key="output_fps"]', (s) => s.value), "48");
  assert.deepEqual(await page.$$eval('#prefs-cards select[data-key="output_fps"] option', (l) => l.map((o) => o.textContent)),
    ["24", "25", "30", "48", "50", "60"]);
  assert.equal(await page.$eval('#prefs-cards input[data-key="web_api_port"]', (e) => e.value), String(port));
  await page.screenshot({ path: path.join(ARTEFACTS, "control-page-preferences.png"), fullPage: true });

  await page.click('#prefs-cards input[data-key="dark_mode"]');
  await setField('#prefs-cards input[data-key="output_name"]', "Wall Out");
  await choose('#prefs-cards select[data-key="viewer_info_mode"]', "NameOnly");
  await setField('#prefs-cards input[data-key="web_api_port"]', "19a0");
  await page.click("#prefs-save");
  await waitStatus("prefs-status", "Invalid port", "err");
  assert.deepEqual(await get("/api/preferences"), before);

  // The status line is watched from here: the page may have moved before a poll could read it.
  const seen = [];
  await page.exposeFunction("ovrexTestSawStatus", (text) => seen.push(text));
  await page.$eval("#prefs-status", (line) => new MutationObserver(() => window.ovrexTestSawStatus(line.textContent))
    .observe(line, { childList: true, characterData: true, subtree: true }));
  const newPort = await freePort();
  await setField('#prefs-cards input[data-key="web_api_port"]', ` ${newPort} `);
  // The new port answers the page's first eight icon probes with something that is not an image,
  // as a server still on its way would: the page waits there more than a poll period by its own
  // clock (a probe each 350 ms) and asks the old port nothing in that time.
  const probe = `http://127.0.0.1:${newPort}/icon.ico?t=`;
  let probes = 0;
  const waitAtNewPort = (r) => {
    if (r.isInterceptResolutionHandled()) return;
    if (move && move.waiting && onPort(r.url(), move.from)) move.asked.push(r.url());
    if (!r.url().startsWith(probe) || ++probes > 8) { r.continue(); return; }
    r.respond({ status: 200, contentType: "image/png", body: "not yet" });
    move.waiting = true;
  };
  await page.setRequestInterception(true);
  page.on("request", waitAtNewPort);
  move = { from: port, waiting: false, asked: [] };
  await page.click("#prefs-save");
  await page.waitForFunction((p) => location.port === String(p) && location.search === "" &&
    document.querySelector("#health-label").textContent === "Connected", { timeout: HANG_MS }, newPort);
  const asked = move.asked;
  move = null;
  page.off("request", waitAtNewPort);
  await page.setRequestInterception(false);
  port = newPort;
  assert.deepEqual(asked, []);
  assert.ok(probes > 8, `${probes} probes`);
  assert.ok(seen.includes("Saved. Switching to new port..."), JSON.stringify(seen));
  const after = await get("/api/preferences");
  assert.equal(after.output_fps, 48);
  assert.equal(after.dark_mode, !before.dark_mode);
  assert.equal(after.output_name, "Wall Out");
  assert.equal(after.viewer_info_mode, "NameOnly");
  assert.equal(after.web_api_port, newPort);
  for (const key of ["output_ndi", "router_enabled", "bandwidth_mode", "decklink_mode_id", "web_api_enabled"]) {
    assert.deepEqual(after[key], before[key], key);
  }

  await openTab("preferences");
  await page.waitForFunction(() => document.querySelector('#prefs-cards select[data-key="output_fps"]')?.value === "48");
  await page.click("#prefs-save");
  await waitStatus("prefs-status", "Saved", "ok");
  assert.equal((await get("/api/preferences")).output_fps, 48);
});

test("discovery servers are saved to the NDI configuration file", async () => {
  const file = path.join(profile.ndiConfigDir(), "ndi-config.v1.json");
  await openTab("discovery");
  await page.waitForFunction((f) => document.querySelector("#disc-path")?.textContent === `Config path: ${f}`, { timeout: HANG_MS }, file);
  await choose("#disc-cards select", "discovery_server");
  await page.waitForSelector("#disc-servers");
  const servers = () => (existsSync(file) ? JSON.parse(readFileSync(file, "utf8")).ndi?.networks?.discovery ?? null : null);
  await page.click("#disc-save");
  await waitStatus("disc-status", "Enter at least one discovery server", "err");
  assert.equal(servers(), null);

  await setField("#disc-servers", " 127.0.0.1, ,127.0.0.2:6000 ");
  await setField("#disc-groups", " cams ");
  await page.click("#disc-save");
  await waitStatus("disc-status", "Saved and applied", "ok");
  const stored = JSON.parse(readFileSync(file, "utf8"));
  assert.equal(stored.ndi.networks.discovery, "127.0.0.1:5959,127.0.0.2:6000");
  assert.equal(stored.ndi.groups.recv, "cams");
  await page.waitForFunction(() => document.querySelector("#disc-servers")?.value === "127.0.0.1:5959,127.0.0.2:6000");
  await page.screenshot({ path: path.join(ARTEFACTS, "control-page-discovery.png") });

  await choose("#disc-cards select", "mdns");
  await setField("#disc-groups", "");
  await page.click("#disc-save");
  await waitFor(() => servers() === null, HANG_MS, "mDNS again");
  await waitStatus("disc-status", "Saved and applied", "ok");
});

const boxSelector = (i) => `#designer-canvas .box[data-index="${i}"]`;
const canvasBoxes = () => page.$$eval("#designer-canvas .box", (l) => l.map((b) => b.textContent));
const prop = (key) => page.$eval(`#designer-props [data-prop="${key}"]`, (e) => e.value);
// The designer's list as drawn now is marked, so that a wait can tell when it has been drawn
// again from a new load of the layouts.
const markDesignerList = () => page.$eval("#designer-list", (e) => { e.firstElementChild.dataset.before = "1"; });
const designerListReloaded = (name) => page.waitForFunction((n) => {
  const active = document.querySelector("#designer-list button.active");
  return active?.getAttribute("data-name") === n && !document.querySelector("#designer-list [data-before]");
}, { timeout: HANG_MS }, name);

test("in the designer, a new layout's box snaps to 0.05 when dragged and a new box gets the smallest unused number", async () => {
  await openTab("designer");
  await page.waitForFunction(() => document.querySelector('#designer-list button.active')?.getAttribute("data-name") === "2x2");
  assert.equal(await page.$eval('#designer-list button[data-name="2x2"] .sub', (e) => e.textContent), "Built-in · 4 boxes");
  expectDialog("New layout name:", " Wall ");
  await clickText("#designer-toolbar button", "New Layout");
  await waitStatus("designer-status", "Layout created", "dim");
  await page.waitForFunction(() => document.querySelector('#designer-list button.active')?.getAttribute("data-name") === "Wall");
  assert.deepEqual(await canvasBoxes(), ["V1", "V2", "V3", "V4"]);

  await page.click(boxSelector(2));
  await clickText("#designer-toolbar button", "Delete Box");
  await clickText("#designer-toolbar button", "+ NDI Box");
  assert.deepEqual(await canvasBoxes(), ["V1", "V2", "V4", "V3"]);
  assert.equal(await prop("viewer_number"), "3");
  assert.deepEqual([await prop("x"), await prop("y"), await prop("width")], ["0.05", "0.05", "0.25"]);

  const canvas = await page.$eval("#designer-canvas", (e) => { const r = e.getBoundingClientRect(); return { w: r.width, h: r.height }; });
  assert.ok(canvas.w <= 1100 && Math.abs(canvas.w / canvas.h - 16 / 9) < 0.01, JSON.stringify(canvas));
  // The new box (index 3, on top of the others at 0.05, 0.05) dragged by 0.137 and 0.062 of the
  // canvas lands on the 5 % grid at 0.2, 0.1.
  const box = await (await page.$(boxSelector(3))).boundingBox();
  const start = { x: box.x + 15, y: box.y + 15 };
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + 0.137 * canvas.w, start.y + 0.062 * canvas.h, { steps: 4 });
  await page.mouse.up();
  assert.deepEqual([await prop("x"), await prop("y")], ["0.2", "0.1"]);
  // Past the right edge the box stops at it.
  const moved = await (await page.$(boxSelector(3))).boundingBox();
  await page.mouse.move(moved.x + 15, moved.y + 15);
  await page.mouse.down();
  await page.mouse.move(moved.x + 15 + canvas.w, moved.y + 15, { steps: 3 });
  await page.mouse.up();
  assert.deepEqual([await prop("x"), await prop("y"), await prop("width")], ["0.75", "0.1", "0.25"]);
  await page.screenshot({ path: path.join(ARTEFACTS, "control-page-designer.png") });
});

test("in the designer, save then apply changes the engine's layout", async () => {
  await clickText("#designer-toolbar button", "Save Layout");
  await waitStatus("designer-status", "Layout saved", "dim");
  const boxes = await layoutBoxes("Wall");
  assert.deepEqual(boxes.map((b) => b.viewer_number), [1, 2, 4, 3]);
  assert.deepEqual([boxes[3].x, boxes[3].y, boxes[3].width], [0.75, 0.1, 0.25].map((v) => Math.fround(v)));
  await clickText("#designer-toolbar button", "Apply Layout");
  await waitStatus("designer-status", "Layout applied", "dim");
  await waitFor(async () => (await get("/api/status"))?.layout === "Wall", HANG_MS, "the layout Wall");
  assert.equal((await get("/api/viewers")).viewers.length, 4);
  await page.waitForFunction(() => document.querySelector("#st-layout").textContent === "Wall", { timeout: HANG_MS });
});

test("in the designer, stored positions read to 4 places and a typed one is sent as typed", async () => {
  // Loaded again from the API, which gives the stored 32-bit values widened (0.1 as 0.10000000149011612).
  await markDesignerList();
  await openTab("control");
  await openTab("designer");
  await designerListReloaded("Wall");
  assert.equal((await layoutBoxes("Wall"))[3].y, Math.fround(0.1));
  await page.click(boxSelector(3));
  assert.deepEqual([await prop("x"), await prop("y"), await prop("width"), await prop("height")], ["0.75", "0.1", "0.25", "0.25"]);

  // Snapping off: a typed value is kept and sent as typed; the field shows it to 4 places.
  await clickText("#designer-toolbar button", "Snap On");
  await choose('#designer-props [data-prop="height"]', "0.3333");
  await choose('#designer-props [data-prop="y"]', "0.12345");
  assert.deepEqual([await prop("y"), await prop("height")], ["0.1235", "0.3333"]);
  await markDesignerList();
  await clickText("#designer-toolbar button", "Save Layout");
  await waitStatus("designer-status", "Layout saved", "dim");
  await designerListReloaded("Wall");
  const saved = (await layoutBoxes("Wall"))[3];
  assert.deepEqual([saved.y, saved.height], [Math.fround(0.12345), Math.fround(0.3333)]);
  await clickText("#designer-toolbar button", "Snap On");  // snapping back on for the tests that follow
  await page.click(boxSelector(3));
  assert.deepEqual([await prop("y"), await prop("height")], ["0.1235", "0.3333"]);
});

test("in the designer, export then import gives the same layout", async () => {
  const exported = path.join(downloads, "Wall.json");
  await clickText("#designer-toolbar button", "Export JSON");
  await waitFor(() => existsSync(exported) && readFileSync(exported, "utf8").endsWith("}"), HANG_MS, "the exported file");
  const doc = JSON.parse(readFileSync(exported, "utf8"));
  assert.equal(doc.name, "Wall");
  assert.deepEqual(doc.boxes, await layoutBoxes("Wall"));

  const copy = path.join(downloads, "Wall Copy.json");
  writeFileSync(copy, JSON.stringify({ ...doc, name: "" }, null, 2));
  const input = await page.$("#designer-file");
  await input.uploadFile(copy);
  await waitStatus("designer-status", "Layout imported", "dim");
  await page.waitForFunction(() => document.querySelector('#designer-list button.active')?.getAttribute("data-name") === "Wall Copy");
  assert.deepEqual(await layoutBoxes("Wall Copy"), await layoutBoxes("Wall"));
});

test("in the designer, an invalid import is refused with a message and nothing is sent", async () => {
  const names = async () => (await designerDoc()).layouts.map((l) => l.name);
  const known = await names();
  const cases = [
    [{ name: "Broken" }, "Invalid layout JSON: missing boxes array"],
    [{ name: "Broken", boxes: [{ x: 0, y: 0, width: 0.5, height: 0.5, viewer_number: 40 }] },
      "Invalid layout JSON: box 0: viewer_number 40 is outside 1..32"],
  ];
  for (const [i, [doc, message]] of cases.entries()) {
    const file = path.join(downloads, `broken-${i}.json`);
    writeFileSync(file, JSON.stringify(doc));
    await page.$eval("#designer-status", (e) => { e.textContent = ""; });
    await (await page.$("#designer-file")).uploadFile(file);
    await waitStatus("designer-status", message, "err");
  }
  assert.deepEqual(await names(), known);
});

test("no console error, no unexpected dialog and no request to another host", () => {
  assert.deepEqual(consoleErrors, []);
  assert.deepEqual(foreignRequests, []);
  assert.deepEqual(dialogs, []);
});
