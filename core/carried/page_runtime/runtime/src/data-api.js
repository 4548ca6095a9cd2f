// window.wisp.data: the page's own data through the data interface of its
// site (/_/api/ followed by the page's path).

// The query text for a query given as a string ("meta", "?meta") or as an
// object of parameters (values that are not strings are sent as JSON).
export function queryText(query) {
  if (query === undefined || query === null || query === "") return "";
  if (typeof query === "string") return query.startsWith("?") ? query : "?" + query;
  const params = new URLSearchParams();
  for (const [k, v] of Object.entries(query)) params.append(k, typeof v === "string" ? v : JSON.stringify(v));
  const s = params.toString();
  return s ? "?" + s : "";
}

// A refused request: an Error carrying the answer's status and body.
export function dataRefusal(status, body) {
  const text = body && typeof body === "object" ? body.message || body.msg || body.error : body;
  const e = new Error("wisp.data: " + (text ? String(text) : "the request was refused (" + status + ")"));
  e.status = status;
  e.body = body;
  return e;
}

async function answerBody(r) {
  const text = await r.text();
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// saver: the page's saver; waitForPage(etag): fulfils once the page with
// that etag is taken in.
export function createDataAPI({ win, saver, waitForPage }) {
  const apiPath = () => "/_/api" + win.location.pathname;

  async function read(query) {
    const r = await win.fetch(apiPath() + queryText(query), { headers: { Accept: "application/json" }, cache: "no-store" });
    const body = await answerBody(r);
    if (!r.ok) throw dataRefusal(r.status, body);
    return body;
  }

  // Stores value as the page's data: unsaved edits are saved first, and the
  // promise fulfils with the written data once this tab shows the written page.
  async function write(value, query) {
    await saver.flush();
    const r = await win.fetch(apiPath() + queryText(query), {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        "Save-Token": saver.token,
        "Document-URL": win.location.origin + win.location.pathname,
        "If-Match": saver.etag(),
      },
      body: JSON.stringify(value),
    });
    const body = await answerBody(r);
    if (!r.ok) throw dataRefusal(r.status, body);
    await waitForPage(r.headers.get("ETag") || "");
    return body;
  }

  return { read, write };
}
