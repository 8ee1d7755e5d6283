// Runs axe-core inside the page and keeps the violations that matter most.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const kAxeSource = await readFile(require.resolve("axe-core/axe.min.js"), "utf8");

// The critical and serious violations in the part of the page a player can reach now,
// each as "rule: selectors of the failing nodes".
export async function seriousViolations(page) {
  // Evaluated through the browser's debugging channel, so the page's content security
  // policy has no say in it.
  await page.evaluate(kAxeSource);
  const violations = await page.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ["violations"] });
    return results.violations
      .filter((violation) => violation.impact === "critical" || violation.impact === "serious")
      .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
  });
  return violations;
}
