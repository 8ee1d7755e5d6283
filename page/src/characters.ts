import { closeDialog, openDialog } from "./dialogs";
import { getPlainPassword, isLegacyEncrypted } from "./legacy-password";
import { setButtonDisabled } from "./focus-keeper";
import { pageLog } from "./log";
import { errorText, invoke } from "./shell";
import { escapeHtml, showAlert, showConfirm } from "./ui";
import "./styles/characters.css";

export interface Character {
  id: string;
  username: string;
  // Despite its name this is the usable password; the native store protects it at rest.
  passwordHash: string;
  quickLaunch: boolean;
  createdAt: string;
  // Left by older launchers; removed by the migration at load.
  password?: string;
}

const MIN_PASSWORD_LENGTH = 3;

export class CharacterManager {
  static readonly MAX_CHARACTERS = 15;
  static readonly MAX_QUICK_PLAY = 2;

  characters: Character[] = [];
  selectedCharacter: Character | null = null;

  async loadCharacters(): Promise<void> {
    try {
      this.characters = await readStoredCharacters();
    } catch (error) {
      console.error("Failed to load characters:", error);
      this.characters = [];
    }
    giveEachItsOwnId(this.characters);
    holdQuickPlayLimit(this.characters);
    if (migrateLegacyPasswords(this.characters)) {
      // The migrated list stays in memory even when this save fails; the stored list
      // then migrates again at the next start.
      await this.saveCharacters().catch(() => {});
    }
    if (this.characters.length > 0 && !this.selectedCharacter) {
      this.selectedCharacter = this.characters.find((c) => c.quickLaunch) ?? this.characters[0];
    }
  }

  async saveCharacters(): Promise<void> {
    try {
      await writeStoredCharacters(this.characters);
    } catch (error) {
      console.error("Failed to save characters:", error);
      throw error;
    }
  }

  addCharacter(username: string, password: string, quickLaunch = false): Character {
    if (this.characters.length >= CharacterManager.MAX_CHARACTERS) {
      throw new Error(`Maximum ${CharacterManager.MAX_CHARACTERS} characters allowed`);
    }
    if (!username || !password) throw new Error("Username and password are required");
    if (password.length < MIN_PASSWORD_LENGTH) {
      throw new Error("Password must be at least 3 characters for auto-login");
    }
    const lowered = username.toLowerCase();
    if (this.characters.some((c) => c.username.toLowerCase() === lowered)) {
      throw new Error("Character with this username already exists");
    }
    // A new Quick Play character becomes the only one, whatever the count was.
    if (quickLaunch) this.characters.forEach((c) => (c.quickLaunch = false));
    const now = new Date();
    const character: Character = {
      id: freshId(this.characters, now.getTime()),
      username,
      passwordHash: password,
      quickLaunch,
      createdAt: now.toISOString(),
    };
    this.characters.push(character);
    this.saveInBackground();
    if (!this.selectedCharacter) this.selectedCharacter = character;
    return character;
  }

  deleteCharacter(id: string): void {
    const index = this.characters.findIndex((c) => c.id === id);
    if (index < 0) throw new Error("Character not found");
    const [removed] = this.characters.splice(index, 1);
    if (this.selectedCharacter === removed) this.selectedCharacter = this.characters[0] ?? null;
    this.saveInBackground();
  }

  selectCharacter(id: string): Character {
    const character = this.find(id);
    this.selectedCharacter = character;
    return character;
  }

  toggleQuickLaunch(id: string): void {
    const character = this.find(id);
    if (!character.quickLaunch && this.getQuickPlayCount() >= CharacterManager.MAX_QUICK_PLAY) {
      throw new Error(`Maximum ${CharacterManager.MAX_QUICK_PLAY} characters can have Quick Play enabled`);
    }
    character.quickLaunch = !character.quickLaunch;
    this.saveInBackground();
  }

  getPlainPassword(character: Character | null): string {
    return getPlainPassword(character);
  }

  getQuickPlayCount(): number {
    return this.characters.filter((c) => c.quickLaunch).length;
  }

  getMaxQuickPlay(): number {
    return CharacterManager.MAX_QUICK_PLAY;
  }

  getSelectedCharacter(): Character | null {
    return this.selectedCharacter;
  }

  getAllCharacters(): Character[] {
    return this.characters;
  }

  canAddMore(): boolean {
    return this.characters.length < CharacterManager.MAX_CHARACTERS;
  }

  private find(id: string): Character {
    const character = this.characters.find((c) => c.id === id);
    if (!character) throw new Error("Character not found");
    return character;
  }

  // Saves after a change are not awaited; each carries the whole list as it stood, and
  // the store applies them in the order they were made.
  private saveInBackground(): void {
    this.saveCharacters().catch(() => {});
  }
}

// An entry is usable when it is an object with an id and a username. Ids that are
// numbers become texts, so that the selector's values find their character again.
function usableCharacter(entry: unknown): Character | string {
  if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return "not an object";
  const record = entry as Record<string, unknown>;
  const id = typeof record.id === "number" && Number.isFinite(record.id) ? String(record.id) : record.id;
  if (typeof id !== "string" || id === "") return "no usable id";
  if (typeof record.username !== "string" || record.username === "") return "no usable username";
  const character: Character = {
    ...record,
    id,
    username: record.username,
    passwordHash: typeof record.passwordHash === "string" ? record.passwordHash : "",
    quickLaunch: record.quickLaunch === true,
    createdAt: typeof record.createdAt === "string" ? record.createdAt : "",
  };
  if (typeof record.password !== "string") delete character.password;
  return character;
}

// Without the window shell, invoke keeps the list in local storage instead. Entries
// that cannot be characters are left out and logged (never with their contents,
// which may hold a password).
async function readStoredCharacters(): Promise<Character[]> {
  const stored = await invoke<unknown>("get_characters");
  const characters: Character[] = [];
  for (const [index, entry] of (Array.isArray(stored) ? stored : []).entries()) {
    const usable = usableCharacter(entry);
    if (typeof usable === "string") await pageLog(`Skipped character entry ${index}: ${usable}`, "ERROR");
    else characters.push(usable);
  }
  return characters;
}

async function writeStoredCharacters(characters: Character[]): Promise<void> {
  await invoke("save_characters", { characters });
}

// An id is the time the character was added, in milliseconds; two additions within
// one millisecond, or a clock set back, must still give two ids.
function freshId(characters: Character[], time: number): string {
  const taken = new Set(characters.map((c) => c.id));
  let candidate = time;
  while (taken.has(String(candidate))) candidate += 1;
  return String(candidate);
}

// Every action names its character by id, so two records with one id would log in,
// toggle or delete the first of them whichever was chosen. The later ones get ids of
// their own here; the store keeps them from the next save on.
function giveEachItsOwnId(characters: Character[]): void {
  const seen = new Set<string>();
  for (const character of characters) {
    if (seen.has(character.id)) character.id = freshId(characters, Date.now());
    seen.add(character.id);
  }
}

// A stored list may mark more characters for Quick Play than the page allows; the
// first ones in list order keep it, as if the player had ticked them in that order.
function holdQuickPlayLimit(characters: Character[]): void {
  let kept = 0;
  for (const character of characters) {
    if (!character.quickLaunch) continue;
    if (kept < CharacterManager.MAX_QUICK_PLAY) kept += 1;
    else character.quickLaunch = false;
  }
}

// Turns passwords of older launchers into the plain passwordHash form. A value that
// does not decrypt stays as stored and is used as the password as it is.
function migrateLegacyPasswords(characters: Character[]): boolean {
  let changed = false;
  for (const character of characters) {
    const plain = getPlainPassword(character);
    const raw = character.password || character.passwordHash || "";
    if (plain && isLegacyEncrypted(raw)) character.passwordHash = plain;
    else if (character.password && !character.passwordHash) character.passwordHash = character.password;
    else continue;
    delete character.password;
    changed = true;
  }
  return changed;
}

export const characterManager = new CharacterManager();

export async function loadCharacters(): Promise<void> {
  await characterManager.loadCharacters();
}

export function getSelectedCharacter(): Character | null {
  return characterManager.getSelectedCharacter();
}

export function getQuickPlayCharacters(): Character[] {
  return characterManager
    .getAllCharacters()
    .filter((c) => c.quickLaunch)
    .slice(0, CharacterManager.MAX_QUICK_PLAY);
}

export { getPlainPassword };

function element<T extends HTMLElement>(id: string): T {
  return document.getElementById(id) as T;
}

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
  setButtonDisabled(element<HTMLButtonElement>("quickPlayButton"), count === 0);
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
