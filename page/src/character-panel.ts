// The character panel: the selector beside Play, the Quick Play button's count, and
// the dialog that lists, adds and deletes the saved characters.
import { showAlert, showConfirm } from "./alert-dialog";
import { type Character, CharacterManager, characterManager } from "./character-store";
import { closeDialog, openDialog } from "./dialogs";
import { element, escapeHtml } from "./dom";
import { setDisabledReason } from "./disabled-reason";
import { setButtonDisabled } from "./focus-keeper";
import { errorText } from "./shell";
import "./styles/characters.css";

export function refreshCharacterUi(): void {
  renderCharacterSelect();
  renderCharacterTable();
  updateCharacterCount();
  updateQuickPlayButton();
}

function renderCharacterSelect(): void {
  const select = element<HTMLSelectElement>("characterSelect");
  select.replaceChildren();
  const characters = characterManager.getAllCharacters();
  if (characters.length === 0) {
    select.add(new Option("No character selected", ""));
    select.disabled = true;
    return;
  }
  const selectedId = characterManager.getSelectedCharacter()?.id;
  for (const character of characters) {
    const chosen = character.id === selectedId;
    const option = new Option(optionLabel(character, kShownNameLength), character.id, chosen, chosen);
    // A name shortened for the list is still read and shown whole on request.
    const full = optionLabel(character, Infinity);
    if (option.text !== full) {
      option.title = full;
      option.setAttribute("aria-label", full);
    }
    select.add(option);
  }
  select.title = select.selectedOptions[0]?.title ?? "";
  select.disabled = false;
}

// Names a player types fit (the field takes 20 characters); older or edited stores
// may hold any length, which would stretch the option list across the screen.
const kShownNameLength = 24;

function optionLabel(character: Character, length: number): string {
  const name =
    character.username.length > length ? `${character.username.slice(0, length - 1)}…` : character.username;
  return character.quickLaunch ? `${name} (Quick Launch)` : name;
}

function characterRow(character: Character): string {
  const id = escapeHtml(character.id);
  const name = escapeHtml(character.username);
  // The badge is drawn in capitals; assistive technology reads the words as written.
  const badge = character.quickLaunch
    ? '<span class="quick-launch-badge"><span aria-hidden="true">Quick Launch</span><span class="visually-hidden">Quick Launch</span></span>'
    : "";
  return `<tr>
    <td><span class="character-username">${name}</span>${badge}</td>
    <td><label class="quick-launch-toggle"><input type="checkbox" class="quick-launch-checkbox" data-id="${id}"
      aria-label="Quick Launch for ${name}"${character.quickLaunch ? " checked" : ""}></label></td>
    <td><div class="character-actions"><button type="button" class="delete-btn" data-id="${id}"
      aria-label="Delete ${name}">Delete</button></div></td>
  </tr>`;
}

// The table is drawn anew after every change, which would drop the keyboard's place.
// Focus goes back to the same kind of control in the same row (after a deletion, the
// row that took its place), or to the first field when the table is empty.
function keepTableFocus(body: HTMLElement, render: () => void): void {
  const focused = document.activeElement;
  const inTable = focused instanceof HTMLElement && body.contains(focused) ? focused : null;
  const kind = inTable?.classList.contains("delete-btn") ? ".delete-btn" : ".quick-launch-checkbox";
  const row = inTable ? Array.from(body.querySelectorAll(kind)).indexOf(inTable) : -1;
  render();
  if (!inTable) return;
  const controls = body.querySelectorAll<HTMLElement>(kind);
  const target = controls[Math.min(Math.max(row, 0), controls.length - 1)] ?? element("newUsername");
  target.focus();
}

function renderCharacterTable(): void {
  const body = element<HTMLTableSectionElement>("characterTableBody");
  keepTableFocus(body, () => drawCharacterTable(body));
}

function drawCharacterTable(body: HTMLTableSectionElement): void {
  const characters = characterManager.getAllCharacters();
  if (characters.length === 0) {
    body.innerHTML = '<tr class="no-characters"><td colspan="3">No characters added yet</td></tr>';
    return;
  }
  body.innerHTML = characters.map(characterRow).join("");
  body.querySelectorAll<HTMLInputElement>(".quick-launch-checkbox").forEach((box) => {
    box.addEventListener("change", () => void onQuickLaunchToggled(box));
  });
  body.querySelectorAll<HTMLButtonElement>(".delete-btn").forEach((button) => {
    button.addEventListener("click", () => void onDeletePressed(button.dataset.id ?? ""));
  });
}

function updateCharacterCount(): void {
  const count = characterManager.getAllCharacters().length;
  element("characterCount").textContent = `${count} / ${CharacterManager.MAX_CHARACTERS} characters`;
  element<HTMLButtonElement>("addCharacterBtn").disabled = !characterManager.canAddMore();
  updateQuickPlayLimitInfo();
}

function updateQuickPlayLimitInfo(): void {
  const atLimit = characterManager.getQuickPlayCount() >= characterManager.getMaxQuickPlay();
  element("quickPlayLimitInfo").style.display = atLimit ? "flex" : "none";
}

export function updateQuickPlayButton(): void {
  const count = characterManager.getQuickPlayCount();
  const button = element<HTMLButtonElement>("quickPlayButton");
  setButtonDisabled(button, count === 0);
  setDisabledReason(button, count === 0 ? "No characters with Quick Play enabled" : "");
  element("quickPlayCount").textContent = `${count} character${count === 1 ? "" : "s"} enabled`;
}

async function onQuickLaunchToggled(box: HTMLInputElement): Promise<void> {
  try {
    characterManager.toggleQuickLaunch(box.dataset.id ?? "");
    refreshCharacterUi();
  } catch (error) {
    box.checked = !box.checked;
    await showAlert(errorText(error), "Quick Play Limit");
  }
}

// Characters whose deletion is being confirmed: a second press on the same Delete
// (a repeated key, a click that slipped through) must not ask again.
const confirmingDeletion = new Set<string>();

async function onDeletePressed(id: string): Promise<void> {
  const character = characterManager.getAllCharacters().find((c) => c.id === id);
  if (!character || confirmingDeletion.has(id)) return;
  confirmingDeletion.add(id);
  const message = `Are you sure you want to delete character "${character.username}"?`;
  let confirmed: boolean;
  try {
    confirmed = await showConfirm(message, "Delete Character");
  } finally {
    confirmingDeletion.delete(id);
  }
  // The list may have changed while the question was on screen.
  if (!confirmed || !characterManager.getAllCharacters().includes(character)) return;
  characterManager.deleteCharacter(id);
  refreshCharacterUi();
}

// One press adds at most one character: presses that arrive while the answer to the
// last one is still on screen are ignored.
let addInProgress = false;

async function onAddPressed(): Promise<void> {
  if (addInProgress) return;
  addInProgress = true;
  try {
    await addFromFields();
  } finally {
    addInProgress = false;
  }
}

async function addFromFields(): Promise<void> {
  const usernameInput = element<HTMLInputElement>("newUsername");
  const passwordInput = element<HTMLInputElement>("newPassword");
  const quickLaunchInput = element<HTMLInputElement>("newQuickLaunch");
  const username = usernameInput.value.trim();
  let character: Character;
  try {
    character = characterManager.addCharacter(username, passwordInput.value, quickLaunchInput.checked);
  } catch (error) {
    await showAlert(errorText(error), "Error");
    return;
  }
  usernameInput.value = "";
  passwordInput.value = "";
  quickLaunchInput.checked = false;
  refreshCharacterUi();
  await showAlert(`Character "${character.username}" added successfully!`, "Success");
}

export function setupCharacterListeners(): void {
  const modal = element("characterModal");
  const close = () => closeDialog(modal);
  // A link opens on Enter by itself; this one stands for a button, so Space opens it too.
  element("characterManagement").addEventListener("keydown", (event) => {
    if (event.key !== " ") return;
    event.preventDefault();
    element("characterManagement").click();
  });
  element("characterManagement").addEventListener("click", (event) => {
    event.preventDefault();
    refreshCharacterUi();
    // The rows' boxes come first in the dialog, but what a player opens it for is to
    // add a character.
    openDialog(modal, element("newUsername"));
  });
  element("closeCharacterModal").addEventListener("click", close);
  element("closeCharacterModalBtn").addEventListener("click", close);
  modal.addEventListener("click", (event) => {
    if (event.target === modal) close();
  });
  element("addCharacterBtn").addEventListener("click", () => void onAddPressed());
  element<HTMLSelectElement>("characterSelect").addEventListener("change", (event) => {
    const select = event.target as HTMLSelectElement;
    if (select.value) characterManager.selectCharacter(select.value);
    select.title = select.selectedOptions[0]?.title ?? "";
  });
}
