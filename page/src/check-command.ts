// The launcher and client checks: a command of either that cannot answer, or answers
// with something other than a record, fails the whole update check.
import { isObject } from "./answers";
import { errorText, invoke } from "./shell";

export class CheckFailure extends Error {}

export async function checkCommand<T>(name: string): Promise<T> {
  let result: unknown;
  try {
    result = await invoke<unknown>(name);
  } catch (error) {
    throw new CheckFailure(errorText(error));
  }
  if (!isObject(result)) throw new CheckFailure(`${name} answered ${JSON.stringify(result)}`);
  return result as T;
}
