// The storm backdrop as a still picture for players who ask for less motion and for
// while the motion rests (rest.ts). An animated image cannot be paused from the
// stylesheet, so its first frame is copied into a canvas once; the stylesheet shows
// one or the other.
export function prepareStillBackdrop(): void {
  const image = document.querySelector<HTMLImageElement>("img.storm-gif");
  if (!image) return;
  const still = document.createElement("canvas");
  still.className = "storm-gif";
  image.after(still);
  const draw = (): void => {
    if (!image.naturalWidth) return;
    still.width = image.naturalWidth;
    still.height = image.naturalHeight;
    still.getContext("2d")?.drawImage(image, 0, 0);
  };
  if (image.complete) draw();
  else image.addEventListener("load", draw, { once: true });
}
