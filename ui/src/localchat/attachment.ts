// The file that goes with the next local message, with a picture of it for
// images. The picture's address lives exactly as long as the file is in the
// bar: a file that goes out gives it up, and one put back after a failed send
// gets a new one.
import { useEffect, useState } from "react";
import { isInlineImage } from "../chat/messages";

export interface Attached {
  file: File;
  previewUrl: string | null;
}

const attachedOf = (file: File): Attached => ({ file, previewUrl: isInlineImage(file.type) ? URL.createObjectURL(file) : null });

export function useAttachment() {
  const [attached, setAttached] = useState<Attached | null>(null);
  useEffect(() => () => void (attached?.previewUrl && URL.revokeObjectURL(attached.previewUrl)), [attached]);
  return {
    attached,
    attach: (file: File) => setAttached(attachedOf(file)),
    remove: () => setAttached(null),
    /** Takes the file out of the bar to send it. */
    take: (): File | null => {
      setAttached(null);
      return attached?.file ?? null;
    },
    /** Puts a file that did not go back into the bar, unless another took its place. */
    putBack: (file: File) => setAttached((a) => a ?? attachedOf(file)),
  };
}
