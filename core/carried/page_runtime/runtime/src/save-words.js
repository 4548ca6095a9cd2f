// The sentences the runtime shows a person about saving. The save route's
// own messages are written for people when they are sentences; short codes
// of the server ("write error") are put into one.

// While saves cannot reach the program (it stopped, or the network failed).
export const FAILING_TEXT =
  "Your latest changes are not saved yet: Fernwick cannot be reached. They stay in this tab and are saved once it is back.";

// Whether a message reads as a sentence for a person: it begins with a
// capital letter or a file name and ends with a full stop.
export function isSentence(msg) {
  return /^\S.*[.!?]$/s.test(msg) && /[A-Z]/.test(msg[0]) && /\s/.test(msg);
}

// The text of a save the route refused for good.
export function refusalText(status, code, msg) {
  if (msg && isSentence(msg)) return msg;
  const why = msg || code || "status " + status;
  return "Your changes could not be saved (" + why + "). They stay in this tab; try again or copy them somewhere safe.";
}

// The file's name as the page's address ends, for the notices.
export function fileNameOf(pathname) {
  const last = String(pathname).split("/").pop();
  try {
    return decodeURIComponent(last) || "This page";
  } catch {
    return last || "This page";
  }
}

// While a file emptied on disk settles (a rewrite may be on its way).
export function emptiedText(fileName) {
  return fileName + " was emptied on disk just now. Your changes stay in this tab and are saved once the file settles.";
}
