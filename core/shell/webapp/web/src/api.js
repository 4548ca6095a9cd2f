// Calls to the dashboard interface: every request carries the page token.

// Makes a client. fetchFn and newId are the window's fetch and
// crypto.randomUUID, given so that tests can stand in for them.
export function createClient({ fetchFn, token, newId }) {
  const headers = (extra) => ({ "X-Workspace-Token": token, ...extra });

  async function request(method, path, { body, headers: extra } = {}) {
    return fetchFn(path, { method, headers: headers(extra), body, credentials: "same-origin", cache: "no-store" });
  }

  // The status and decoded JSON body of an answer (null when it has none).
  async function answer(res) {
    let body = null;
    try {
      body = await res.json();
    } catch {
      body = null;
    }
    return { status: res.status, body };
  }

  // The calls below never throw: an answer that did not come is status 0.
  const lost = { status: 0, body: null };

  async function getJSON(path) {
    try {
      return await answer(await request("GET", path));
    } catch {
      return lost;
    }
  }

  async function sendJSON(path, value, extra) {
    return answer(
      await request("POST", path, {
        body: JSON.stringify(value),
        headers: { "Content-Type": "application/json", ...extra },
      }),
    );
  }

  async function postJSON(path, value, extra) {
    try {
      return await sendJSON(path, value, extra);
    } catch {
      return lost;
    }
  }

  // A POST without a body, with extra headers.
  async function post(path, extra) {
    try {
      return await answer(await request("POST", path, { headers: extra }));
    } catch {
      return lost;
    }
  }

  // Runs one action. The id is drawn once and sent again unchanged when the
  // answer was lost on the way (a network failure), so the core runs the
  // action at most once. Gives {status, body} of the first answer that came
  // back, or throws after the last try.
  async function act(type, args = {}, { tries = 3, id = newId() } = {}) {
    let lastError = null;
    for (let i = 0; i < tries; i++) {
      try {
        return { id, ...(await sendJSON("/api/app/actions", { id, type, args })) };
      } catch (e) {
        lastError = e;
      }
    }
    throw lastError;
  }

  async function getText(path) {
    try {
      const res = await request("GET", path);
      return { status: res.status, text: res.ok ? await res.text() : "" };
    } catch {
      return { status: 0, text: "" };
    }
  }

  async function upload(folderID, parent, files) {
    const form = new FormData();
    for (const f of files) form.append("files", f, f.name);
    const q = parent ? "?parent=" + encodeURIComponent(parent) : "";
    try {
      return await answer(await request("POST", `/api/app/folders/${encodeURIComponent(folderID)}/upload${q}`, { body: form }));
    } catch {
      return lost;
    }
  }

  return { getJSON, postJSON, post, getText, act, upload };
}

// What an action's answer means for the person: "done", "pending" (with the
// text to show while it waits) or "refused" (with the refusal: code, text,
// field). Any other answer is "failed" with a text.
export function actionOutcome({ status, body }) {
  if (status === 200) return { kind: "done", snapshot: body && body.snapshot };
  if (status === 202) return { kind: "pending", text: (body && body.text) || "", snapshot: body && body.snapshot };
  if (status === 409 && body && body.refusal) return { kind: "refused", refusal: body.refusal };
  if (status === 400) return { kind: "failed", text: "Something was missing from that request. Try again." };
  return { kind: "failed", text: "Fernwick could not do that. Try again." };
}
