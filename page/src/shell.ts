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

export function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!window.launcherShell) return Promise.reject("Preview Mode");
  return window.launcherShell.invoke<T>(name, args);
}

export function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void> {
  if (!window.launcherShell) return Promise.resolve(() => {});
  return window.launcherShell.listen<T>(event, handler);
}
