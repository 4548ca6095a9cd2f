// Where and under which name a new document from a template is made.

// The file a new document from a template gets: "<id>.html".
export function templateFileName(id) {
  return id + ".html";
}

// The folders a new document may go into: trusted ones and served ones
// that are serving.
export function documentFolders(folders) {
  return (folders || []).filter((f) => f.state === "ok" && (f.trusted || (f.served && f.url)));
}
