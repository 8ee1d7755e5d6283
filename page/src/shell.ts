// The one module that knows the window shell's bridge. Everything else goes through it.
import { previewInvoke } from "./preview";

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

// Without the shell (the page opened in a browser) the few commands that only keep
// state are served from local storage; everything else is refused.
export function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!window.launcherShell) return previewInvoke<T>(name, args);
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
