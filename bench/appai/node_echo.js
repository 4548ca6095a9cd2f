#!/usr/bin/env node
// The floor under any call through the stand-in window: a bare round trip
// of one small frame between node and another process over pipes, with no
// core behind it. Writes COUNT call frames to its standard output one after
// another, each once the line for the one before came back on its standard
// input (parsed as the window parses the core's lines), then one line
// {"fake":"echo","us":[N,...]}: each round trip's microseconds as node saw
// them, from writing the frame to reading its answer.
//
//   node node_echo.js COUNT
'use strict';
const count = Math.max(1, Number(process.argv[2]) || 200);
const us = [];
let at = 0;
let sent = 0n;
let rest = '';

function next() {
  if (at === count) {
    process.stdout.write(JSON.stringify({ fake: 'echo', us }) + '\n');
    return;
  }
  const text = JSON.stringify({ type: 'call', id: '1.' + at++, power: 'app', method: 'getBounds' });
  sent = process.hrtime.bigint();
  process.stdout.write(text + '\n');
}

process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  rest += chunk;
  let nl;
  while ((nl = rest.indexOf('\n')) >= 0) {
    const line = rest.slice(0, nl);
    rest = rest.slice(nl + 1);
    try { JSON.parse(line); } catch (_) {}
    us.push(Number(process.hrtime.bigint() - sent) / 1000);
    next();
  }
});
process.stdin.on('end', () => process.exit(0));
next();
