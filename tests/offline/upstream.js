// A scriptable stand-in for the remote servers pages load files from, on
// 127.0.0.1 only. Prints "listening PORT" once it listens. GET /_log answers
// every request seen so far as JSON lines (path and If-None-Match).
//   /s.css ... /d4.css   a chain of stylesheets, each importing the next
//   /img.png             a PNG named by url() in /s.css
//   /etag.js             ETag "v1", answered 304 when the copy is current
//   /r0 ... /r5          redirects to the next, /r5 a stylesheet
//   /stall.js            half a body, then silence
'use strict';
const http = require('http');

const seen = [];
const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(64, 7)]);
const sheets = {
  '/s.css': "@import 'd1.css';\nbody{background:url(img.png)}\n",
  '/d1.css': "@import url(d2.css);\n",
  '/d2.css': "@import 'd3.css';\n",
  '/d3.css': "@import 'd4.css';\n",
  '/d4.css': 'x{}\n',
  '/r5': 'r{}\n',
};

const server = http.createServer((req, res) => {
  const path = req.url.split('?')[0];
  if (path === '/_log') {
    res.writeHead(200, {'Content-Type': 'text/plain'});
    res.end(seen.map((s) => JSON.stringify(s)).join('\n'));
    return;
  }
  seen.push({path, inm: req.headers['if-none-match'] || ''});
  if (sheets[path] !== undefined) {
    res.writeHead(200, {'Content-Type': 'text/css'});
    res.end(sheets[path]);
  } else if (path === '/img.png') {
    res.writeHead(200, {'Content-Type': 'image/png'});
    res.end(png);
  } else if (path === '/etag.js') {
    if (req.headers['if-none-match'] === '"v1"') {
      res.writeHead(304, {ETag: '"v1"'});
      res.end();
      return;
    }
    res.writeHead(200, {'Content-Type': 'text/javascript', ETag: '"v1"'});
    res.end('etag()\n');
  } else if (/^\/r[0-4]$/.test(path)) {
    res.writeHead(302, {Location: '/r' + (Number(path[2]) + 1)});
    res.end();
  } else if (path === '/stall.js') {
    res.writeHead(200, {'Content-Type': 'text/javascript', 'Content-Length': '2000'});
    res.write('x'.repeat(1000));  // and nothing more
  } else {
    res.writeHead(404);
    res.end();
  }
});
server.listen(Number(process.argv[2] || 0), '127.0.0.1', () => {
  process.stdout.write('listening ' + server.address().port + '\n');
});
