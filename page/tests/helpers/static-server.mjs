// Serves the built page on loopback the way the window shell does: the file of the
// path, else the root index.html, with the launcher's content security policy on HTML.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const kPageRoot = resolve(fileURLToPath(new URL("../..", import.meta.url)));
export const kPageDist = resolve(process.env.PAGE_DIST || join(kPageRoot, "dist"));

// The policy of the launcher's default build settings.
export const kContentSecurityPolicy = [
  "default-src 'self'",
  "connect-src 'self' https://morvane.example https://www.morvane.example https://cdn.morvane.example https://forum.morvane.example",
  "img-src 'self' data: blob: https://morvane.example https://www.morvane.example https://cdn.morvane.example",
  "style-src 'self' 'unsafe-inline'",
  "font-src 'self' data:",
  "script-src 'self' 'unsafe-inline'",
].join("; ");

const kContentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".gif": "image/gif",
  ".ico": "image/x-icon",
  ".svg": "image/svg+xml",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
  ".json": "application/json",
};

async function readPageFile(urlPath) {
  const relative = normalize(decodeURIComponent(urlPath)).replace(/^(\.\.[/\\])+/, "");
  const candidate = join(kPageDist, relative);
  if (candidate.startsWith(kPageDist) && extname(candidate)) {
    try {
      return { path: candidate, body: await readFile(candidate) };
    } catch {
      // Falls through to the root document, as the shell does.
    }
  }
  const index = join(kPageDist, "index.html");
  return { path: index, body: await readFile(index) };
}

export async function startStaticServer() {
  const server = createServer(async (request, response) => {
    try {
      const { path, body } = await readPageFile(new URL(request.url, "http://127.0.0.1").pathname);
      const type = kContentTypes[extname(path)] || "application/octet-stream";
      const headers = { "content-type": type, "cache-control": "no-store" };
      if (type.startsWith("text/html")) headers["content-security-policy"] = kContentSecurityPolicy;
      response.writeHead(200, headers).end(body);
    } catch (error) {
      response.writeHead(500).end(String(error));
    }
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, close: () => new Promise((done) => server.close(done)) };
}
