// The page's modules import only downwards: the bridge and the state at the bottom,
// the feature modules above them, main.ts wiring them together. An import cycle makes
// the order in which modules start depend on who is imported first, so none may exist.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, test } from "node:test";
import ts from "typescript";

const kSourceRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../src");

function sourceFiles(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return entry.name.endsWith(".ts") ? [path] : [];
  });
}

function moduleName(path) {
  return relative(kSourceRoot, path).replace(/\.ts$/, "");
}

// The compiler's own scanner finds every static import, re-export and import(),
// and skips comments and strings. Packages and style sheets are not page modules.
function importsOf(path, known) {
  const { importedFiles } = ts.preProcessFile(readFileSync(path, "utf8"), true, true);
  return importedFiles
    .map(({ fileName }) => fileName)
    .filter((name) => name.startsWith("."))
    .map((name) => resolve(dirname(path), name).replace(/\.(ts|js)$/, ""))
    .flatMap((base) => [`${base}.ts`, join(base, "index.ts")].filter((candidate) => known.has(candidate)).slice(0, 1))
    .map(moduleName);
}

export function importGraph(root = kSourceRoot) {
  const files = sourceFiles(root);
  const known = new Set(files);
  return new Map(files.map((path) => [moduleName(path), [...new Set(importsOf(path, known))].sort()]));
}

// Every cycle once, written from its alphabetically first module round to it again.
export function findCycles(graph) {
  const cycles = new Map();
  const visit = (path) => {
    for (const next of graph.get(path[path.length - 1]) ?? []) {
      const start = path.indexOf(next);
      if (start >= 0) {
        const loop = path.slice(start);
        const first = loop.indexOf([...loop].sort()[0]);
        const rotated = [...loop.slice(first), ...loop.slice(0, first)];
        cycles.set(rotated.join(" -> "), [...rotated, rotated[0]].join(" -> "));
      } else if (path.length < graph.size) {
        visit([...path, next]);
      }
    }
  };
  for (const name of graph.keys()) visit([name]);
  return [...cycles.values()].sort();
}

describe("module imports", () => {
  test("the cycle finder names each cycle once and passes a layered graph", () => {
    const cases = [
      [{ main: ["flow"], flow: ["shell"], shell: [] }, []],
      [{ flow: ["settings"], settings: ["flow"] }, ["flow -> settings -> flow"]],
      [
        { main: ["flow"], flow: ["menu", "ui"], menu: ["flow"], ui: ["dialogs"], dialogs: ["ui"] },
        ["dialogs -> ui -> dialogs", "flow -> menu -> flow"],
      ],
      [{ a: ["b"], b: ["c"], c: ["a"] }, ["a -> b -> c -> a"]],
      [{ a: ["a"] }, ["a -> a"]],
    ];
    for (const [graph, expected] of cases) {
      assert.deepEqual(findCycles(new Map(Object.entries(graph))), expected, JSON.stringify(graph));
    }
  });

  test("page/src has no import cycle", () => {
    const graph = importGraph();
    // A scanner that found nothing would pass any tree.
    assert.ok(graph.get("main")?.includes("update-check"), `main.ts imports ${graph.get("main")}`);
    assert.deepEqual(findCycles(graph), []);
  });

  test("the bridge and the state import no other page module", () => {
    const graph = importGraph();
    for (const bottom of ["shell", "state"]) assert.deepEqual(graph.get(bottom), [], `${bottom}.ts`);
  });
});
