// The storm backdrop as a still picture, for players who ask for less motion and
// while the motion rests (rest.ts). An animated image cannot be paused from the
// stylesheet, so a frame of it is copied into a canvas; the stylesheet shows one or
// the other.
let drawStill: (() => void) | undefined;

export function prepareStillBackdrop(): void {
  const image = document.querySelector<HTMLImageElement>("img.storm-gif");
  if (!image) return;
  const still = document.createElement("canvas");
  still.className = "storm-gif";
  image.after(still);
  drawStill = (): void => {
    if (!image.naturalWidth) return;
    still.width = image.naturalWidth;
    still.height = image.naturalHeight;
    still.getContext("2d")?.drawImage(image, 0, 0);
  };
  if (image.complete) drawStill();
  else image.addEventListener("load", drawStill, { once: true });
}

// Copies the frame on show now, where the engine draws the current frame of an
// animated image, so that the storm stops where it was instead of jumping.
export function refreshStillBackdrop(): void {
  drawStill?.();
}
