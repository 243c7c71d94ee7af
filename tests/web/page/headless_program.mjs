// The real program in headless mode on a temporary profile with its API on a loopback port, and
// NDI test sources on a private loopback rendezvous folder, for the control page's browser tests.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

export const PROGRAM = process.env.QUARN_OVREX_EXE;
export const TEST_SOURCE = process.env.NDI_TEST_SOURCE_EXE;

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long a test waits for the program, a source or the page before it calls it a hang. It
// bounds a hang, never a speed: a busy two-core machine stays far inside it.
export const HANG_MS = 60000;

// Polls `check` every 100 ms until it returns a truthy value; throws after `timeoutMs`.
export async function waitFor(check, timeoutMs = HANG_MS, what = "condition") {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(100);
  }
}

// A child process with its output collected.
class Child {
  constructor(program, args, options) {
    this.out = "";
    this.err = "";
    this.exited = null;
    this.proc = spawn(program, args, { ...options, stdio: ["ignore", "pipe", "pipe"] });
    this.proc.stdout.on("data", (d) => { this.out += d; });
    this.proc.stderr.on("data", (d) => { this.err += d; });
    this.done = new Promise((resolve) => this.proc.on("exit", (code, signal) => {
      this.exited = { code, signal };
      resolve(this.exited);
    }));
  }
  async stop(signal = "SIGINT") {
    if (this.exited) return this.exited;
    this.proc.kill(signal);
    const timer = setTimeout(() => { if (!this.exited) this.proc.kill("SIGKILL"); }, HANG_MS);
    const result = await this.done;
    clearTimeout(timer);
    return result;
  }
}

export class Profile {
  constructor() {
    this.dir = mkdtempSync(path.join(os.tmpdir(), "ovrex-page-"));
    this.db = path.join(this.dir, "config/ovrex/quarn-ovrex.db");
    mkdirSync(path.dirname(this.db), { recursive: true });
    this.children = [];
  }
  env() {
    return {
      ...process.env,
      HOME: path.join(this.dir, "home"),
      XDG_CONFIG_HOME: path.join(this.dir, "config"),
      XDG_DATA_HOME: path.join(this.dir, "data"),
      NDI_LOOPBACK_DIR: path.join(this.dir, "ndi"),
      NDI_CONFIG_DIR: this.ndiConfigDir(),
      OVREX_NDI_RUNTIME: process.env.OVREX_NDI_RUNTIME || "loopback",
      OVREX_WEB_BIND_ADDRESS: "127.0.0.1",
      OVREX_UPDATE_ENDPOINTS: "",  // never the product's update endpoint
    };
  }
  // The folder of the NDI configuration file the program reads and writes.
  ndiConfigDir() { return path.join(this.dir, "ndi-config"); }
  // A first run creates the database (without its API); then the API is switched on at `port`
  // and the given launchpads ({name, layout}, with empty sources) are stored, in that order.
  async prepare(port, launchpads = []) {
    const first = this.startProgram();
    await waitFor(() => first.out.includes("[headless] Running."), HANG_MS, "a first start");
    const exit = await first.stop("SIGINT");
    if (exit.code !== 0) throw new Error(`the first start ended with ${JSON.stringify(exit)}: ${first.err}`);
    const quote = (text) => "'" + String(text).replaceAll("'", "''") + "'";
    let sql = "INSERT OR REPLACE INTO settings (key, value) VALUES ('web_api_enabled', 'true');" +
      `INSERT OR REPLACE INTO settings (key, value) VALUES ('web_api_port', '${Number(port)}');`;
    launchpads.forEach((pad, i) => {
      sql += `INSERT INTO launchpads (name, layout, quadrant_sources) VALUES (${quote(pad.name)}, ${quote(pad.layout)}, '[null,null,null,null]');`;
      sql += `INSERT INTO launchpad_order (idx, name) VALUES (${i}, ${quote(pad.name)});`;
    });
    execFileSync("sqlite3", [this.db, sql]);
  }
  startProgram() {
    const c = new Child(PROGRAM, ["--headless"], { env: this.env(), cwd: this.dir });
    this.children.push(c);
    return c;
  }
  startSource(name, extraArgs = [], [width, height] = [320, 180]) {
    const c = new Child(TEST_SOURCE, [name, "--width", String(width), "--height", String(height), "--fps", "30", "--duration", "3600", ...extraArgs],
      { env: this.env(), cwd: this.dir });
    this.children.push(c);
    return c;
  }
  // Receives frames of the source called `name` (an NDI name, or the part in parentheses) with
  // ndi-test-source; resolves to its exit and output.
  async receive(name, frames = 2, timeoutMs = HANG_MS) {
    const c = new Child(TEST_SOURCE, ["--receive", name, "--frames", String(frames), "--timeout", String(timeoutMs)],
      { env: this.env(), cwd: this.dir });
    const exit = await c.done;
    return { ...exit, out: c.out, err: c.err };
  }
  async close() {
    for (const c of this.children.reverse()) await c.stop("SIGTERM");
    rmSync(this.dir, { recursive: true, force: true });
  }
}

// GET or change request to the API; resolves to the parsed JSON document (null on no reply).
export async function apiCall(port, method, target, body) {
  try {
    const r = await fetch(`http://127.0.0.1:${port}${target}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return await r.json();
  } catch {
    return null;
  }
}
