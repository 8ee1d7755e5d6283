// Why a button is disabled, for a screen reader (its description) and for the pointer
// (its tooltip); its label stays as it is. Each such button holds a hidden note,
// `{id}Reason`, that its description points at while there is a reason.
import { element } from "./dom";

export function setDisabledReason(button: HTMLButtonElement, reason: string): void {
  const noteId = `${button.id}Reason`;
  element(noteId).textContent = reason;
  const others = (button.getAttribute("aria-describedby") ?? "").split(" ").filter((id) => id && id !== noteId);
  const described = reason ? [noteId, ...others] : others;
  if (described.length > 0) button.setAttribute("aria-describedby", described.join(" "));
  else button.removeAttribute("aria-describedby");
  if (reason) button.title = reason;
  else button.removeAttribute("title");
}
