// The peer of the bus benchmark: a plain Node.js server doing the same
// fan-out as the bus's send route, event streams on GET /sub and one JSON
// envelope per POST /send, framed once and written to every stream. Prints
// its port on its first line.
'use strict';
const http = require('http');

const subs = new Set();
let seq = 0;

const server = http.createServer((req, res) => {
  if (req.method === 'GET' && req.url.startsWith('/sub')) {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
    res.write(': open\n\n');
    subs.add(res);
    req.on('close', () => subs.delete(res));
    return;
  }
  if (req.method === 'POST' && req.url.startsWith('/send')) {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      let env;
      try {
        env = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      } catch {
        res.writeHead(400);
        res.end();
        return;
      }
      env.v = 1;
      env.from = 'process';
      seq += 1;
      const frame = `id: ${seq}\ndata: ${JSON.stringify(env)}\n\n`;
      for (const s of subs) s.write(frame);
      const body = JSON.stringify({ delivered: 0, observers: subs.size, ok: true }) + '\n';
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
      res.end(body);
    });
    return;
  }
  res.writeHead(404);
  res.end();
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
