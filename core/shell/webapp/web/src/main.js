// The dashboard's entry module: reads the page token the server put into the
// page and mounts the application into #workspace-root.
import { startApp } from "./app.js";

const meta = document.querySelector('meta[name="workspace-token"]');
const mount = document.getElementById("workspace-root");
if (mount) {
  if (!meta || !meta.content) {
    mount.textContent = "To open the workspace, choose Open Workspace in the Fernwick menu.";
  } else {
    startApp({ win: window, mount, token: meta.content });
  }
}
