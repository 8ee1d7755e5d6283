// Answers of the native side and stored records are data that may be anything; a
// record is only read as one once it is an object with named fields.
export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
