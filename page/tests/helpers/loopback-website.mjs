// The game website on loopback, serving what the native side reads at start-up.
import { createHash } from "node:crypto";
import { createServer } from "node:http";

import { kLauncherVersion } from "./launcher-version.mjs";
import { makeZip } from "./zip.mjs";

export const kWebsiteClientVersion = "2025.06.1";
export const kWebsiteCacheVersion = "7";

export function makeClientJar() {
  return makeZip([
    ["META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: Client\r\n\r\n"],
    ["Client.class", Buffer.alloc(2048, 0xca)],
  ]);
}

export function makeCacheArchive() {
  return makeZip([
    ["cache_version.txt", kWebsiteCacheVersion],
    ["maps/", ""],
    ["maps/kelvaran.dat", Buffer.alloc(4096, 0x5a)],
  ]);
}

function routes(jar, cache) {
  const json = (value) => ({ type: "application/json", body: JSON.stringify(value) });
  return {
    "/download/launcher/published.json": json({ version: kLauncherVersion, mandatory: false, changelog: "", platforms: {} }),
    "/manifest.json": json({
      latest: { standalone: kWebsiteClientVersion },
      files: [
        {
          os: "standalone",
          version: kWebsiteClientVersion,
          size: jar.length,
          hash: createHash("sha256").update(jar).digest("hex"),
          changelog: null,
        },
      ],
    }),
    [`/download/standalone/${kWebsiteClientVersion}`]: { type: "application/java-archive", body: jar },
    "/download/morvane/cache_version.txt": { type: "text/plain", body: `${kWebsiteCacheVersion}\n` },
    "/download/morvane/cache.zip": { type: "application/zip", body: cache },
    "/api/updates/latest": json({
      success: true,
      updates: [
        { id: 1, title: "Storm season", slug: "storm-season", date: "2025-05-30T10:00:00+00:00", excerpt: "Skies darken." },
      ],
    }),
  };
}

// Everything else, the remote configuration and the launcher manifest included, is 404.
export async function startLoopbackWebsite() {
  const jar = makeClientJar();
  const table = routes(jar, makeCacheArchive());
  const requests = [];
  const server = createServer((request, response) => {
    const path = new URL(request.url, "http://127.0.0.1").pathname;
    requests.push(path);
    const route = table[path];
    if (!route) return response.writeHead(404, { "content-type": "text/plain" }).end("Not Found");
    response.writeHead(200, { "content-type": route.type, "content-length": Buffer.byteLength(route.body) });
    response.end(route.body);
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    jar,
    requests,
    close: () => new Promise((done) => server.close(done)),
  };
}
