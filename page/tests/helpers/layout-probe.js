// What a player would find wrong with the page's layout at the window's present size:
// a control outside the window, cut off by a region that scrolls or clips, or lying
// over another; a part of the page that scrolls although it is no list. The main view,
// the main view during a download and after a failed one, the character dialog, both
// settings tabs and an alert over the character dialog.
// One expression, evaluated as it is by Chromium (page tests) and by the launcher's
// own window (window tests); it answers { scenes: { name: [problem, ...] }, viewport }.
async () => {
  // Lists may scroll within themselves; everything else has to fit.
  const kLists = [".character-table-container", ".update-cards", ".settings-content:has(#whatsNewTab.active)"];
  // Clipped on purpose: the Play button's sweep, the excerpt's two lines, text for
  // assistive technology only.
  const kClippedByDesign = ".play-button, .update-excerpt, .visually-hidden, .storm-backdrop, .storm-backdrop *";
  const kControls = "button, a[href], input, select, [tabindex='0'], #status, #versionText, .progress-bar";
  const pause = () => new Promise((resolve) => setTimeout(resolve, 120));
  const describe = (element) =>
    element.id ? `#${element.id}` : `${element.tagName.toLowerCase()}.${[...element.classList].join(".")}` +
      (element.textContent.trim() ? ` "${element.textContent.trim().slice(0, 24)}"` : "");
  const shown = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden";
  const isList = (element) => kLists.some((selector) => element.matches(selector));
  const clips = (element) => {
    const style = getComputedStyle(element);
    return style.overflowX !== "visible" || style.overflowY !== "visible";
  };
  const inside = (inner, outer) =>
    inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 &&
    inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
  const overlap = (a, b) =>
    Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;

  function problemsIn(scope) {
    const problems = [];
    const window_ = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    const page = document.scrollingElement;
    if (page.scrollHeight > page.clientHeight + 1 || page.scrollWidth > page.clientWidth + 1) {
      problems.push(`the page scrolls (${page.scrollWidth} × ${page.scrollHeight})`);
    }
    for (const element of scope.querySelectorAll("*")) {
      if (!shown(element) || isList(element) || !clips(element) || element.matches(kClippedByDesign)) continue;
      if (element.scrollHeight > element.clientHeight + 1 || element.scrollWidth > element.clientWidth + 1) {
        if (getComputedStyle(element).textOverflow === "ellipsis" || element.matches("select")) {
          problems.push(`${describe(element)}: text cut`);
        } else {
          problems.push(`${describe(element)}: scrolls (${element.scrollHeight} > ${element.clientHeight})`);
        }
      }
    }
    const controls = [...scope.querySelectorAll(kControls)].filter(
      (element) => shown(element) && !element.closest(kLists.join(", ")),
    );
    for (const list of scope.querySelectorAll(kLists.join(", "))) {
      if (shown(list) && list.clientHeight < 40) problems.push(`${describe(list)}: only ${list.clientHeight} px high`);
    }
    const rects = new Map(controls.map((element) => [element, element.getBoundingClientRect()]));
    for (const [element, rect] of rects) {
      if (!inside(rect, window_)) problems.push(`${describe(element)}: outside the window`);
      for (let parent = element.parentElement; parent && parent !== document.body; parent = parent.parentElement) {
        if (clips(parent) && !inside(rect, parent.getBoundingClientRect())) {
          problems.push(`${describe(element)}: cut by ${describe(parent)}`);
          break;
        }
      }
    }
    const list = [...rects];
    for (let i = 0; i < list.length; i += 1) {
      for (let j = i + 1; j < list.length; j += 1) {
        const [a, ra] = list[i];
        const [b, rb] = list[j];
        if (a.contains(b) || b.contains(a)) continue;
        if (overlap(ra, rb)) problems.push(`${describe(a)} overlaps ${describe(b)}`);
      }
    }
    return problems;
  }

  const click = async (selector) => {
    document.querySelector(selector).click();
    await pause();
  };
  const scenes = {};
  const app = document.querySelector(".app");
  scenes.main = problemsIn(app);

  // A download with every line of the progress area in use (the figures at their
  // widest), then a failure with its Retry.
  const status = document.getElementById("status");
  const shownStatus = [status.textContent, status.className];
  const progress = document.getElementById("progressContainer");
  const progressTexts = ["progressDetails", "progressNote"].map((id) => document.getElementById(id));
  const shownTexts = progressTexts.map((node) => node?.textContent);
  status.textContent = "Downloading game cache...";
  progress.hidden = false;
  progressTexts[0] && (progressTexts[0].textContent = "Client — 57% · 1843.2 KB/s · ETA 172s");
  progressTexts[1] && (progressTexts[1].textContent = "Connection lost — resuming (2 of 5)…");
  await pause();
  scenes.download = problemsIn(app);
  progress.hidden = true;
  progressTexts.forEach((node, index) => node && (node.textContent = shownTexts[index]));
  const retry = document.getElementById("retryButton");
  status.textContent = "Download failed: Failed to download https://morvane.example/download/linux/2025.06.1: timed out";
  status.className = "status-text status-error";
  if (retry) retry.hidden = false;
  await pause();
  scenes.failed = problemsIn(app);
  if (retry) retry.hidden = true;
  [status.textContent, status.className] = shownStatus;

  await click("#characterManagement");
  scenes.characters = problemsIn(document.getElementById("characterModal"));
  await click("#addCharacterBtn");
  scenes.alert = problemsIn(document.getElementById("customAlertModal"));
  await click("#alertOkBtn");
  await click("#closeCharacterModalBtn");

  await click("#settingsButton");
  scenes.general = problemsIn(document.getElementById("settingsModal"));
  await click("#whatsNewTabButton");
  scenes.whatsNew = problemsIn(document.getElementById("settingsModal"));
  await click("#generalTabButton");
  await click("#closeSettings");
  return { scenes, viewport: [innerWidth, innerHeight] };
}
