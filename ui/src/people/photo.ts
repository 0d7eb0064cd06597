// Turns a chosen picture into the 256 × 256 JPEG stored as the avatar.

export const PHOTO_MAX_BYTES = 8_388_608;
export const PHOTO_SIZE = 256;
export const PHOTO_QUALITY = 0.86;

/** Where to draw a w × h image so that it covers the square, centred. */
export function coverRect(w: number, h: number, size = PHOTO_SIZE): { x: number; y: number; w: number; h: number } {
  const scale = Math.max(size / w, size / h);
  const dw = w * scale;
  const dh = h * scale;
  return { x: (size - dw) / 2, y: (size - dh) / 2, w: dw, h: dh };
}

export function checkPhoto(file: { type: string; size: number }): string | null {
  if (!file.type.startsWith("image/")) return "Choose an image file.";
  if (file.size > PHOTO_MAX_BYTES) return "Choose an image under 8 MB.";
  return null;
}

/** The prepared photo as an inline data link. */
export async function preparePhoto(file: File): Promise<string> {
  const problem = checkPhoto(file);
  if (problem) throw new Error(problem);
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error("Could not read that image.");
  }
  const canvas = document.createElement("canvas");
  canvas.width = PHOTO_SIZE;
  canvas.height = PHOTO_SIZE;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("Could not use that image.");
  const r = coverRect(bitmap.width, bitmap.height);
  ctx.drawImage(bitmap, r.x, r.y, r.w, r.h);
  bitmap.close();
  return canvas.toDataURL("image/jpeg", PHOTO_QUALITY);
}
