// An https server for tests of outside scripts, whose answers the test sets.
//   node script_host.js CERT KEY ADDRESS
// Prints "listening PORT" once it listens on ADDRESS. Every request is
// logged; the test drives it over the same server:
//   PUT /_route?path=P   body {"status":200,"headers":{...},"body":"text",
//                        "size":N (N bytes of "a" in place of body)}
//   GET /_log            every request so far as JSON lines {path, origin}
//   POST /_clear         forgets the log
// A path without a route answers 404.
'use strict';
const https = require('https');
const fs = require('fs');

const [cert, key, address] = process.argv.slice(2);
const routes = new Map();
let seen = [];

function readBody(req) {
  return new Promise((resolve) => {
    const parts = [];
    req.on('data', (c) => parts.push(c));
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
  });
}

const server = https.createServer({cert: fs.readFileSync(cert), key: fs.readFileSync(key)}, async (req, res) => {
  const url = new URL(req.url, 'https://x');
  if (url.pathname === '/_route' && req.method === 'PUT') {
    routes.set(url.searchParams.get('path'), JSON.parse(await readBody(req)));
    res.writeHead(204);
    res.end();
    return;
  }
  if (url.pathname === '/_log') {
    res.writeHead(200, {'Content-Type': 'text/plain'});
    res.end(seen.map((s) => JSON.stringify(s)).join('\n'));
    return;
  }
  if (url.pathname === '/_clear' && req.method === 'POST') {
    seen = [];
    res.writeHead(204);
    res.end();
    return;
  }
  seen.push({path: url.pathname, origin: req.headers['origin'] === undefined ? null : req.headers['origin'],
             peer: req.socket.remotePort});
  const r = routes.get(url.pathname);
  if (!r) {
    res.writeHead(404, {'Content-Type': 'text/plain'});
    res.end('no route');
    return;
  }
  const body = r.size !== undefined ? Buffer.alloc(r.size, 'a') : Buffer.from(r.body || '', 'utf8');
  res.writeHead(r.status || 200, Object.assign({'Content-Type': 'text/javascript', 'Content-Length': body.length},
                                               r.headers || {}));
  res.end(body);
});
server.keepAliveTimeout = 1000;
server.listen(0, address, () => console.log('listening ' + server.address().port));
