// The decorative motion (the storm, the drifting embers, the pulsing status line)
// rests while the player is elsewhere: a few seconds after the window loses focus or
// is hidden it stands still, and it moves again as soon as the window is back. A
// launcher left open beside the game then costs next to nothing, and a quick glance
// away does not make the page stutter. The stylesheet does the resting, on the class
// below; the storm shows as the still picture that backdrop.ts keeps ready (its first
// frame: a canvas is given only that frame of an animated image).

const kRestDelayMs = 3000;
const kRestingClass = "motion-resting";

export function restMotionWhileAway(): void {
  let focused = true;
  let timer: number | undefined;
  const update = (): void => {
    const away = document.hidden || !focused;
    if (!away) {
      window.clearTimeout(timer);
      timer = undefined;
      document.documentElement.classList.remove(kRestingClass);
    } else if (timer === undefined) {
      timer = window.setTimeout(() => document.documentElement.classList.add(kRestingClass), kRestDelayMs);
    }
  };
  window.addEventListener("blur", () => {
    focused = false;
    update();
  });
  window.addEventListener("focus", () => {
    focused = true;
    update();
  });
  document.addEventListener("visibilitychange", update);
}
