// Holds the launcher's signed metadata to the reference TypeScript implementation,
// both ways: a repository written with @tufjs/models is accepted by the launcher
// (morvane-cli) and its tampered variants refused; a repository written by
// morvane-publish is accepted by tuf-js's updater, target by target.
//   node tuf_interop.mjs MORVANE_PUBLISH MORVANE_CLI WORK_DIR
import { canonicalize } from '@tufjs/canonical-json';
import { Metadata, MetadataKind, Signature } from '@tufjs/models';
import { Updater } from 'tuf-js';
import { execFile, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const [publishTool, cli, work] = process.argv.slice(2);
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
let failures = 0;

function check(holds, what) {
  console.log(`${holds ? 'ok' : 'FAILED'}: ${what}`);
  if (!holds) failures += 1;
}

function write(file, bytes) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const inADay = () => new Date(Date.now() + 86400e3).toISOString().replace(/\.\d{3}Z$/, 'Z');

// Serves a folder on loopback, as the website would.
function serve(root) {
  const server = http.createServer((request, response) => {
    const file = path.join(root, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end('Not Found');
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function newKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32).toString('hex');
  const json = { keytype: 'ed25519', scheme: 'ed25519', keyval: { public: raw } };
  const keyID = sha256(canonicalize(json));
  const signer = (bytes) => new Signature({ keyID, sig: crypto.sign(null, bytes, privateKey).toString('hex') });
  return { keyID, json, signer };
}

function hashedPath(site, name, digest) {
  return path.join(site, path.dirname(name), `${digest}.${path.basename(name)}`);
}

// A repository written with @tufjs/models: one key a role, consistent snapshots.
function modelsRepository(site, documents) {
  const keys = { root: newKey(), timestamp: newKey(), snapshot: newKey(), targets: newKey() };
  const common = (type) => ({ _type: type, spec_version: '1.0.31', version: 1, expires: inADay() });
  const document = (kind, signed, key) => {
    const metadata = Metadata.fromJSON(kind, { signed, signatures: [] });
    metadata.sign(key.signer);
    return JSON.stringify(metadata.toJSON(), null, 1);
  };
  const root = document(MetadataKind.Root, {
    ...common('root'),
    consistent_snapshot: true,
    keys: Object.fromEntries(Object.values(keys).map((key) => [key.keyID, key.json])),
    roles: Object.fromEntries(Object.entries(keys).map(([role, key]) => [role, { keyids: [key.keyID], threshold: 1 }])),
  }, keys.root);
  const targetEntries = {};
  for (const [name, bytes] of Object.entries(documents)) {
    // Under consistent snapshots a client fetches HASH.NAME; the plain name stays too.
    write(path.join(site, name), bytes);
    write(hashedPath(site, name, sha256(bytes)), bytes);
    targetEntries[name] = { length: Buffer.byteLength(bytes), hashes: { sha256: sha256(bytes) } };
  }
  const targets = document(MetadataKind.Targets, { ...common('targets'), targets: targetEntries }, keys.targets);
  const about = (text) => ({ version: 1, length: Buffer.byteLength(text), hashes: { sha256: sha256(text) } });
  const snapshot = document(MetadataKind.Snapshot, { ...common('snapshot'), meta: { 'targets.json': about(targets) } }, keys.snapshot);
  const timestamp = document(MetadataKind.Timestamp, { ...common('timestamp'), meta: { 'snapshot.json': about(snapshot) } }, keys.timestamp);
  write(path.join(site, 'tuf/1.root.json'), root);
  write(path.join(site, 'tuf/1.targets.json'), targets);
  write(path.join(site, 'tuf/1.snapshot.json'), snapshot);
  write(path.join(site, 'tuf/timestamp.json'), timestamp);
}

let homes = 0;
// Runs the launcher's command harness in a home of its own; the loopback website
// answers from this process meanwhile.
function invoke(origin, root, command) {
  const home = path.join(work, `home-${++homes}`);
  fs.mkdirSync(home, { recursive: true });
  const env = { ...process.env, HOME: home };
  delete env.XDG_CONFIG_HOME;
  delete env.XDG_DATA_HOME;
  return new Promise((resolve) => {
    execFile(cli, ['--website', origin, '--trusted-root', root, 'invoke', command], { env }, (error, stdout, stderr) => {
      try {
        resolve(JSON.parse(stdout));
      } catch {
        resolve({ unreadable: stdout + stderr });
      }
    });
  });
}

async function launcherAcceptsModelsRepository() {
  const pristine = path.join(work, 'models-site');
  const news = JSON.stringify({ success: true, updates: [{ id: 1, title: 'Storm "season" \\ é' }] });
  modelsRepository(pristine, { 'api/updates/latest': news, 'download/morvane/cache_version.txt': 'm-1' });
  const site = path.join(work, 'served');
  const server = await serve(site);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const root = path.join(pristine, 'tuf/1.root.json');
  const variant = (change) => {
    fs.rmSync(site, { recursive: true, force: true });
    fs.cpSync(pristine, site, { recursive: true });
    change();
  };
  variant(() => {});
  check((await invoke(origin, root, 'check_cache_updates')).ok?.latestVersion === 'm-1', 'the launcher reads a version published with @tufjs/models');
  check(JSON.stringify((await invoke(origin, root, 'fetch_updates')).ok) === news, 'the launcher reads news published with @tufjs/models');
  const tampered = [
    ['a tampered target', () => write(hashedPath(site, 'api/updates/latest', sha256(news)), news.replace('Storm', 'Sturm')), 'fetch_updates', "the document's SHA-256 is"],
    ['a flipped timestamp signature', () => {
      const file = path.join(site, 'tuf/timestamp.json');
      const document = JSON.parse(fs.readFileSync(file, 'utf8'));
      const sig = document.signatures[0].sig;
      document.signatures[0].sig = (sig[0] === '0' ? '1' : '0') + sig.slice(1);
      write(file, JSON.stringify(document));
    }, 'check_cache_updates', 'timestamp is signed by 0 of its keys, 1 needed'],
    ['targets changed after signing', () => {
      const file = path.join(site, 'tuf/1.targets.json');
      const document = JSON.parse(fs.readFileSync(file, 'utf8'));
      document.signed.targets['download/morvane/cache_version.txt'].length = 4;
      write(file, JSON.stringify(document));
    }, 'check_cache_updates', "1.targets.json has "],
    ['a timestamp whose expiry was moved after signing', () => {
      const file = path.join(site, 'tuf/timestamp.json');
      const document = JSON.parse(fs.readFileSync(file, 'utf8'));
      document.signed.expires = '2020-01-01T00:00:00Z';
      write(file, JSON.stringify(document));
    }, 'check_cache_updates', 'timestamp is signed by 0 of its keys, 1 needed'],
  ];
  for (const [what, change, command, refusal] of tampered) {
    variant(change);
    const answer = await invoke(origin, root, command);
    check(typeof answer.error === 'string' && answer.error.includes(refusal), `the launcher refuses ${what}: ${JSON.stringify(answer)}`);
  }
  server.close();
}

async function tufJsAcceptsPublishedRepository() {
  const site = path.join(work, 'published-site');
  const keys = path.join(work, 'keys');
  const publish = (...words) => execFileSync(publishTool, ['--out', site, ...words], { stdio: 'inherit' });
  publish('init', '--keys', path.join(keys, 'online'), '--root-keys', path.join(keys, 'root'), '--root-count', '3', '--threshold', '2');
  write(path.join(work, 'inputs/news.json'), JSON.stringify({ success: true, updates: [{ title: 'Ünïcode \\ "quoted"' }] }));
  write(path.join(work, 'inputs/cache/data/maps.dat'), 'm'.repeat(5000));
  publish('news', '--from', path.join(work, 'inputs/news.json'), '--keys', path.join(keys, 'online'));
  publish('cache', '--dir', path.join(work, 'inputs/cache'), '--version', 'c-1', '--keys', path.join(keys, 'online'));
  const server = await serve(site);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const metadataDir = path.join(work, 'tufjs-metadata');
  write(path.join(metadataDir, 'root.json'), fs.readFileSync(path.join(site, 'tuf/1.root.json')));
  const fetchAll = async (round) => {
    const updater = new Updater({
      metadataDir,
      metadataBaseUrl: `${origin}/tuf`,
      targetBaseUrl: `${origin}/`,
      targetDir: path.join(work, `tufjs-targets-${round}`),
    });
    await updater.refresh();
    fs.mkdirSync(path.join(work, `tufjs-targets-${round}`), { recursive: true });
    for (const name of ['api/updates/latest', 'download/morvane/cache_version.txt', 'download/morvane/cache.zip']) {
      const info = await updater.getTargetInfo(name);
      const file = await updater.downloadTarget(info, path.join(work, `tufjs-targets-${round}`, name.replaceAll('/', '_')));
      check(Buffer.compare(fs.readFileSync(file), fs.readFileSync(path.join(site, name))) === 0, `tuf-js (${round}) fetches ${name} as published`);
    }
  };
  await fetchAll('first');
  publish('timestamp', '--keys', path.join(keys, 'online'));
  publish('rotate', '--keys', path.join(keys, 'online'), '--root-keys', path.join(keys, 'root'), '--role', 'timestamp', '--role', 'targets');
  await fetchAll('after rotation');
  server.close();
}

try {
  await launcherAcceptsModelsRepository();
  await tufJsAcceptsPublishedRepository();
} catch (error) {
  check(false, `the run ended early: ${error.stack}`);
}
console.log(failures === 0 ? 'all passed' : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
