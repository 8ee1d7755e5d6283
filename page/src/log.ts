import { errorText, hasShell, invoke } from "./shell";

export type LogLevel = "INFO" | "ERROR";

// Callers await this so the page's lines reach the launcher log in the order made.
export async function pageLog(message: string, level: LogLevel = "INFO"): Promise<void> {
  const line = `[${new Date().toISOString()}] [${level}] ${message}`;
  console.log(line);
  if (!hasShell()) return;
  try {
    await invoke("write_log", { message: line });
  } catch (error) {
    console.error("Failed to write log:", errorText(error));
  }
}
