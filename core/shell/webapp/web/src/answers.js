// The answers a waiting question offers here and the words on their buttons.

// Answers that need a chosen file or folder: the dashboard cannot send a
// path, so it does not offer them.
const NEEDS_PATH = new Set(["choose-file", "choose-folder"]);

// Text that came from a page or an app, made safe to show on one line:
// control characters dropped, runs of white space made one space.
export function cleanText(s) {
  return String(s ?? "")
    .replace(/[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2066-\u2069]/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

const lastComponent = (p) => {
  const t = String(p ?? "").replace(/\/+$/, "");
  const i = t.lastIndexOf("/");
  return i < 0 ? t : t.slice(i + 1);
};

export function documentName(r) {
  const d = r.document || "";
  return cleanText(d.includes("/") ? lastComponent(d) : d);
}

export function fileName(r) {
  return cleanText(lastComponent(r.path) || r.program || "");
}

const offersOwn = (r, key) => Array.isArray(r.answers) && r.answers.includes(key);

function isServiceInstallClaim(r) {
  return r.kind === "installApp" && r.service === true && (r.typed === true || (offersOwn(r, "installMine") && !offersOwn(r, "install")));
}

function fixAction(r) {
  return (r.fixes || []).some((f) => f && f.action === "copy") ? "copy" : "pin";
}

// The button title of an answer key for a request.
export function answerTitle(key, r) {
  if (isServiceInstallClaim(r)) {
    if (key === "deny") return "Don't Trust";
    if (key === "installMine") return "This File Is Mine";
  }
  if (r.kind === "installApp" && r.service === true) {
    if (key === "deny") return "Cancel";
    if (key === "install") return "Install Service";
  }
  switch (r.kind) {
    case "claimDocument":
      if (key === "deny") return "Not Now";
      if (key === "allow") return "This File Is Mine";
      break;
    case "appFullAccess":
      if (key === "deny") return r.typed === true ? "Keep Limited" : "Not Now";
      if (key === "never")
        return r.service === true ? "Never for This Service" : String(r.program || "").startsWith("page-") ? "Never for This Page" : "Never for This App";
      if (key === "allow") return "Allow Full Access";
      break;
    case "appUnpinned":
      if (key === "deny") return offersOwn(r, "fix-scripts") ? "Not Now" : "OK";
      if (key === "fix-scripts") return fixAction(r) === "copy" ? "Copy Into File" : "Pin These Scripts";
      break;
    case "serviceCaller":
      if (key === "deny") return "Don't Allow";
      if (key === "never") return "Never";
      if (key === "allow-file") return "Allow This HTML File";
      if (key === "allow-folder") return "Allow for Folder " + cleanText(r.folder);
      break;
  }
  if (r.kind === "appPower" || r.kind === "appCodeChange") {
    if (key === "deny") return "Not Now";
    if (key === "never" && r.kind === "appPower") return "Never for This App";
    if (key === "allow") return r.kind === "appPower" && r.power === "ai-hourly" ? "Keep Asking Today" : "Allow";
    return key;
  }
  switch (key) {
    case "deny":
      return r.kind === "installApp" ? "Cancel" : "Don't allow";
    case "deny-document":
      return "Don't allow";
    case "allow-once":
      return "Allow once";
    case "trust-folder":
      return r.kind === "folderReadAgain" ? "Trust " + cleanText(r.folder) : "Trust this folder";
    case "allow-document":
      if (["teamDocument", "builtinProgram", "unknownDocument"].includes(r.kind)) return "Allow for this HTML file";
      if (r.kind === "found") return "Allow " + fileName(r);
      return "Allow";
    case "allow-all-trusted":
      return "All HTML files in my trusted folders";
    case "choose-file":
      return r.kind === "noFile" ? "Choose a file\u2026" : "Choose another";
    case "choose-folder":
      return "Choose a folder\u2026";
    case "allow-anyway":
      return "Allow anyway";
    case "trust-document":
      return "Trust it like a file I made";
    case "claim-document":
      return "This File Is Mine";
    case "install":
      return "Install";
    case "installMine":
      return "I made this";
  }
  return key;
}

// The answers this page offers for a request, in the core's order:
// [{answer, title}].
export function offeredChoices(r) {
  return (Array.isArray(r.answers) ? r.answers : [])
    .filter((k) => !NEEDS_PATH.has(k))
    .map((k) => ({ answer: k, title: answerTitle(k, r) }));
}

// The answers that carry the typed words of a request that asks for them.
const TYPED_ANSWERS = new Set(["allow", "allow-follow", "installMine"]);
export function carriesText(key, r) {
  return r.typed === true && TYPED_ANSWERS.has(key);
}

// The words a person types to confirm an answer that needs them.
export const CONFIRM_WORDS = "R HRINYKUJCK";

// The words typed before allowing, as they are sent: trimmed at both ends.
export function typedWords(text) {
  return String(text ?? "").trim();
}

// The question's heading, as the request window words it.
export function questionTitle(r) {
  const doc = documentName(r) || fileName(r);
  switch (r.kind) {
    case "claimDocument":
      return `Treat ${doc} as an HTML file you made?`;
    case "found":
      return `Allow ${cleanText(r.program) || "this program"} to work on ${doc}?`;
    case "noFile":
      return `Which file should ${cleanText(r.program) || "the program"} work on?`;
    case "folderRead":
    case "folderReadAgain":
      return `Let ${doc || "this page"} read ${cleanText(r.folder || r.path)}?`;
    case "installApp":
      return `Install ${cleanText(r.detail) || doc || "HTML file app"}?`;
    case "appPower":
    case "appCodeChange":
    case "appFullAccess":
    case "appUnpinned":
      return `${cleanText(r.detail) || doc || "HTML file app"} is asking`;
    case "serviceCaller":
      return `${doc || fileName(r)} wants to use ${cleanText(r.serviceName) || "a service"}`;
    default:
      return doc ? `About ${doc}` : "A question for you";
  }
}
