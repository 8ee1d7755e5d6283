// Connects the page's bridge to the real native side: every call goes as a JSON line
// to `morvane-cli bridge`, which speaks the window's own bridge protocol, and its
// answers and download-progress events come back the same way. The harness runs it with a temporary HOME and a loopback website.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const kProxyVariables = ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"];

function bridgeEnvironment(home) {
  const env = { ...process.env, HOME: home, TMPDIR: home, NO_PROXY: "127.0.0.1,localhost", no_proxy: "127.0.0.1,localhost" };
  for (const name of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", ...kProxyVariables]) delete env[name];
  return env;
}

export class RelayBackend {
  // cli: path of morvane-cli; website: the origin it treats as the game website.
  constructor({ cli, website, home }) {
    this.pending = new Map();
    this.nextId = 1;
    this.events = [];
    this.stderr = "";
    this.eventHandler = () => {};
    this.child = spawn(cli, ["--website", website, "bridge"], {
      env: bridgeEnvironment(home),
      stdio: ["pipe", "pipe", "pipe"],
    });
    this.exited = new Promise((done) => this.child.once("exit", (code, signal) => done({ code, signal })));
    this.child.stderr.on("data", (chunk) => (this.stderr += chunk));
    createInterface({ input: this.child.stdout }).on("line", (line) => this.receive(line));
  }

  receive(line) {
    const message = JSON.parse(line);
    if (typeof message.event === "string") {
      this.events.push(message);
      this.eventHandler(message.event, message.payload);
      return;
    }
    const waiter = this.pending.get(message.id);
    if (!waiter) return;
    this.pending.delete(message.id);
    waiter(Object.prototype.hasOwnProperty.call(message, "error") ? { error: message.error } : { ok: message.ok });
  }

  // The page's calls in the shell's own bridge protocol; the harness answers window
  // operations as done, having no window.
  invoke(name, args) {
    const id = this.nextId++;
    const request = name.startsWith("window:")
      ? { kind: "window", id, action: name.slice("window:".length) }
      : { kind: "invoke", id, name, args };
    return new Promise((answer) => {
      this.pending.set(id, answer);
      this.child.stdin.write(`${JSON.stringify(request)}\n`);
    });
  }

  onEvent(handler) {
    this.eventHandler = handler;
  }

  // Ends the harness by closing its input; kills it only if it does not finish.
  async close() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 10_000);
    await this.exited;
    clearTimeout(timer);
  }
}
