#include "core/dashboard/minimal_app.h"

namespace fernwick::dashboard {
namespace {

constexpr std::string_view kManifest = R"({"version":1,"protocol":1,"package":"0.0.0-minimal",)"
                                       R"("entry":{"javascript":"assets/minimal.js","css":[]},)"
                                       R"("assets":[{"path":"assets/minimal.js","bytes":0,"sha256":""}]})";

constexpr std::string_view kEntry = R"JS(// The dashboard's smallest application: the summary, following the events.
const meta = document.querySelector('meta[name="workspace-token"]');
const token = meta ? meta.content : "";
const root = document.getElementById("workspace-root");

function show(snapshot) {
  root.textContent = "";
  const h = document.createElement("h1");
  h.textContent = "Fernwick";
  const p = document.createElement("p");
  p.id = "summary";
  const folders = (snapshot.folders || []).length;
  const documents = (snapshot.documents || []).length;
  p.textContent = `${folders} folders, ${documents} recent documents`;
  root.append(h, p);
}

async function follow() {
  for (let wait = 500; ; wait = Math.min(wait * 2, 10000)) {
    try {
      const answer = await fetch("/api/app/events", {headers: {"X-Workspace-Token": token}});
      const reader = answer.body.getReader();
      const decoder = new TextDecoder();
      let text = "";
      for (;;) {
        const {value, done} = await reader.read();
        if (done) break;
        wait = 500;
        text += decoder.decode(value, {stream: true});
        let end;
        while ((end = text.indexOf("\n\n")) >= 0) {
          const event = text.slice(0, end);
          text = text.slice(end + 2);
          const data = event.split("\n").find((line) => line.startsWith("data: "));
          if (data) show(JSON.parse(data.slice(6)).snapshot);
        }
      }
    } catch (e) {
      root.dataset.error = String(e);
    }
    await new Promise((done) => setTimeout(done, wait));
  }
}

if (token) follow();
)JS";

}  // namespace

const Files& MinimalAppFiles() {
  static const Files files = {{"manifest.json", kManifest}, {"assets/minimal.js", kEntry}};
  return files;
}

}  // namespace fernwick::dashboard
