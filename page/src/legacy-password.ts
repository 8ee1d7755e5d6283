import { cbc } from "@noble/ciphers/aes.js";
import { md5 } from "@noble/hashes/legacy.js";

// Older launchers encrypted saved passwords with this pass phrase. It is kept only so
// their lists can still be read; it protects nothing and is never used to encrypt.
export const LEGACY_PASS_PHRASE = "$2b$11$Tq3HwNe8XbLr5UoZp1GdYc";

// Base64 of "Salted__", the marker of the OpenSSL salted format.
const LEGACY_PREFIX = "U2FsdGVkX1";
const SALTED_MARKER = "Salted__";
const KEY_LENGTH = 32;
const IV_LENGTH = 16;

export interface StoredPassword {
  password?: string;
  passwordHash?: string;
}

export function isLegacyEncrypted(value: string): boolean {
  return value.startsWith(LEGACY_PREFIX);
}

// OpenSSL's classic key derivation: MD5 over the previous block, the pass phrase and
// the salt, repeated until key and IV are filled (one iteration each).
function deriveKeyAndIv(passPhrase: Uint8Array, salt: Uint8Array): { key: Uint8Array; iv: Uint8Array } {
  const derived = new Uint8Array(KEY_LENGTH + IV_LENGTH);
  let block = new Uint8Array(0);
  for (let filled = 0; filled < derived.length; filled += block.length) {
    const input = new Uint8Array(block.length + passPhrase.length + salt.length);
    input.set(block, 0);
    input.set(passPhrase, block.length);
    input.set(salt, block.length + passPhrase.length);
    block = md5(input);
    derived.set(block.subarray(0, Math.min(block.length, derived.length - filled)), filled);
  }
  return { key: derived.subarray(0, KEY_LENGTH), iv: derived.subarray(KEY_LENGTH) };
}

function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  return Uint8Array.from(binary, (char) => char.charCodeAt(0));
}

// Throws when the value is not a well-formed salted ciphertext for this pass phrase.
export function decryptLegacyPassword(value: string, passPhrase: string = LEGACY_PASS_PHRASE): string {
  const data = base64ToBytes(value);
  const marker = new TextDecoder().decode(data.subarray(0, SALTED_MARKER.length));
  if (marker !== SALTED_MARKER || data.length < 16) throw new Error("not in the salted format");
  const salt = data.subarray(8, 16);
  const { key, iv } = deriveKeyAndIv(new TextEncoder().encode(passPhrase), salt);
  const plain = cbc(key, iv).decrypt(data.subarray(16));
  // A wrong key can still leave valid padding; garbage then fails as UTF-8.
  return new TextDecoder("utf-8", { fatal: true }).decode(plain);
}

// The password to hand to the game client: decrypted when an older launcher stored it
// encrypted, else as stored. A value that does not decrypt is used as stored.
export function getPlainPassword(character: StoredPassword | null | undefined): string {
  if (!character) return "";
  const value = character.password || character.passwordHash || "";
  if (!value || !isLegacyEncrypted(value)) return value;
  try {
    const plain = decryptLegacyPassword(value);
    if (plain) return plain;
  } catch (error) {
    console.warn("Failed to migrate encrypted password; treating as plaintext", error);
  }
  return value;
}
