// A fake browser for the runner's tests: speaks the DevTools pipe protocol
// on descriptors 3 (commands in) and 4 (answers and events out).
//
// argv[2] is a JSON scenario file, read again at each page navigation:
//   log        file that receives one line per frame read, and the argv
//   requests   URLs the page asks for after each navigation to a page
//   dialog     a dialog type opened during that navigation ("" : none)
//   popup      open a window during that navigation
//   evaluate   {"value": "<json text>"} | "exception" | "exit" | "hang"
//   failAt     a method answered with an error
//   stderr     bytes written to the error output at start
//   blankLoad  how the navigation back to about:blank after that page ends:
//              a number of milliseconds before its load event, or "never"
"use strict";
const fs = require("fs");
let scenario = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const log = (line) => fs.appendFileSync(scenario.log, line + "\n");
log(JSON.stringify({argv: process.argv.slice(3)}));
if (scenario.stderr) process.stderr.write(scenario.stderr);

const send = (msg) => fs.writeSync(4, JSON.stringify(msg) + "\0");
const open = new Set();  // paused requests and dialogs not yet answered
let deferred = null;     // the evaluate answer waiting for them

function maybeAnswerEvaluate() {
  if (deferred && open.size === 0) {
    const d = deferred;
    deferred = null;
    d();
  }
}

function handle(msg) {
  log(JSON.stringify(msg));
  const p = msg.params || {};
  const answer = (result) => send({id: msg.id, result: result || {}, sessionId: msg.sessionId});
  if (msg.method === scenario.failAt) {
    return send({id: msg.id, error: {code: -32000, message: "Cannot " + msg.method}});
  }
  switch (msg.method) {
    case "Target.createTarget": return answer({targetId: "T1"});
    case "Target.attachToTarget": return answer({sessionId: "S1"});
    case "Fetch.continueRequest":
    case "Fetch.failRequest":
    case "Page.handleJavaScriptDialog":
      open.delete(p.requestId || "dialog");
      answer();
      return maybeAnswerEvaluate();
    case "Page.navigate": {
      answer({frameId: "F1"});
      if (p.url !== "about:blank") {
        scenario = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
        (scenario.requests || []).forEach((url, i) => {
          open.add("r" + i);
          send({method: "Fetch.requestPaused", sessionId: "S1", params: {requestId: "r" + i, request: {url}}});
        });
        if (scenario.dialog) {
          open.add("dialog");
          send({method: "Page.javascriptDialogOpening", sessionId: "S1", params: {type: scenario.dialog}});
        }
        if (scenario.popup) {
          send({method: "Target.targetCreated", params: {targetInfo: {targetId: "T2", openerId: "T1"}}});
        }
      }
      const loaded = () => send({method: "Page.loadEventFired", sessionId: "S1", params: {}});
      if (p.url !== "about:blank" || scenario.blankLoad === undefined) return loaded();
      if (typeof scenario.blankLoad === "number") setTimeout(loaded, scenario.blankLoad);
      return;
    }
    case "Runtime.evaluate": {
      const e = scenario.evaluate;
      if (e === "exit") process.exit(0);
      if (e === "hang") return;
      deferred = () => e === "exception"
        ? answer({result: {type: "object"}, exceptionDetails: {text: "Uncaught"}})
        : answer({result: {type: "string", value: e.value}});
      return maybeAnswerEvaluate();
    }
    default: return answer();
  }
}

let buf = Buffer.alloc(0);
const input = fs.createReadStream(null, {fd: 3});
input.on("data", (chunk) => {
  buf = Buffer.concat([buf, chunk]);
  let zero;
  while ((zero = buf.indexOf(0)) >= 0) {
    const frame = buf.subarray(0, zero).toString("utf8");
    buf = buf.subarray(zero + 1);
    handle(JSON.parse(frame));
  }
});
input.on("end", () => process.exit(0));
