// The saved characters: reading and migrating the stored list, the rules for adding,
// deleting and marking them for Quick Play, and the character chosen for Play.
import { isObject } from "./answers";
import { getPlainPassword, isLegacyEncrypted } from "./legacy-password";
import { pageLog } from "./log";
import { invoke } from "./shell";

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
  if (!isObject(entry)) return "not an object";
  const id = typeof entry.id === "number" && Number.isFinite(entry.id) ? String(entry.id) : entry.id;
  if (typeof id !== "string" || id === "") return "no usable id";
  if (typeof entry.username !== "string" || entry.username === "") return "no usable username";
  const character: Character = {
    ...entry,
    id,
    username: entry.username,
    passwordHash: typeof entry.passwordHash === "string" ? entry.passwordHash : "",
    quickLaunch: entry.quickLaunch === true,
    createdAt: typeof entry.createdAt === "string" ? entry.createdAt : "",
  };
  if (typeof entry.password !== "string") delete character.password;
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
