// Text contrast where axe cannot judge it: text over gradients (axe leaves those
// "incomplete") and placeholders. Every colour that may lie behind a text, from its
// own background up through its ancestors' (each gradient stop counted), is held
// against the text's colour; WCAG's AA minimum is 4.5:1, 3:1 for large text.

// Runs in the page.
function findContrastFailures() {
  const kPageGround = [7, 6, 9, 1];
  const parse = (text) =>
    [...text.matchAll(/rgba?\(([^)]+)\)/g)].map((match) => {
      const parts = match[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return [parts[0], parts[1], parts[2], parts[3] ?? 1];
    });
  const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
  const luminance = ([r, g, b]) => {
    const [lr, lg, lb] = [r, g, b].map((value) => {
      const v = value / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
  };
  const ratio = (a, b) => {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
  };
  const grounds = (element) => {
    if (!element || element === document.documentElement) return [kPageGround];
    const style = getComputedStyle(element);
    const colour = parse(style.backgroundColor)[0];
    const stops = style.backgroundImage.includes("gradient") ? parse(style.backgroundImage) : [];
    const opaque = stops.length > 0 ? stops.every((stop) => stop[3] === 1) : colour?.[3] === 1;
    let layers = opaque ? [[0, 0, 0, 1]] : grounds(element.parentElement);
    if (colour && colour[3] > 0) layers = layers.map((under) => over(colour, under));
    if (stops.length > 0) layers = stops.flatMap((stop) => layers.map((under) => over(stop, under)));
    return layers;
  };
  const isLarge = (style) => {
    const size = parseFloat(style.fontSize);
    return size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
  };
  const shown = (element) =>
    element.getClientRects().length > 0 &&
    getComputedStyle(element).visibility !== "hidden" &&
    !element.closest("[aria-hidden='true'], :disabled, [inert]");
  const describe = (element) =>
    element.id ? `#${element.id}` : `${element.tagName.toLowerCase()}.${[...element.classList].join(".")}`;

  const failures = [];
  const check = (element, colourText, style, what) => {
    const text = parse(colourText)[0];
    const worst = Math.min(...grounds(element).map((ground) => ratio(over(text, ground), ground)));
    const needed = isLarge(style) ? 3 : 4.5;
    if (worst < needed) failures.push(`${describe(element)}${what}: ${worst.toFixed(2)}:1 < ${needed}:1`);
  };
  for (const element of document.querySelectorAll("body *")) {
    if (!shown(element)) continue;
    const style = getComputedStyle(element);
    const ownText = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim());
    if (ownText) check(element, style.color, style, "");
    if (element.matches("input[placeholder]") && !element.value) {
      check(element, getComputedStyle(element, "::placeholder").color, style, "::placeholder");
    }
  }
  return failures;
}

export function contrastFailures(page) {
  return page.evaluate(findContrastFailures);
}
