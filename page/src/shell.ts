// The one module that knows the window shell's bridge. Everything else goes through it.

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

interface LauncherShell {
  invoke<T>(name: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void>;
  currentWindow: { minimize(): Promise<void>; close(): Promise<void> };
}

declare global {
  interface Window {
    launcherShell?: LauncherShell;
  }
}

export function hasShell(): boolean {
  return typeof window.launcherShell === "object" && window.launcherShell !== null;
}

export type CommandHandler = <T>(name: string, args: Record<string, unknown>) => Promise<T>;

let answerWithoutShell: CommandHandler = () => Promise.reject("Preview Mode");

// Without the shell (the page opened in a browser) commands go to the stand-in that
// main.ts hands in; the bridge itself knows nothing of the page above it.
export function answerCommandsWithoutShell(handler: CommandHandler): void {
  answerWithoutShell = handler;
}

export function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!window.launcherShell) return answerWithoutShell<T>(name, args);
  return window.launcherShell.invoke<T>(name, args);
}

export function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void> {
  if (!window.launcherShell) return Promise.resolve(() => {});
  return window.launcherShell.listen<T>(event, handler);
}

export async function minimizeWindow(): Promise<void> {
  if (!window.launcherShell) return;
  await window.launcherShell.currentWindow.minimize();
}

export async function closeWindow(): Promise<void> {
  if (!window.launcherShell) return;
  await window.launcherShell.currentWindow.close();
}

// Commands fail with a plain text; anything else thrown on the way is turned into one.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
