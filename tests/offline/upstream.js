// A scriptable stand-in for the remote servers pages load files from, on
// 127.0.0.1 only. Prints "listening PORT" once it listens. GET /_log answers
// every request seen so far as JSON lines (path and If-None-Match).
//   /s.css ... /d4.css   a chain of stylesheets, each importing the next
//   /img.png             a PNG named by url() in /s.css
//   /etag.js             ETag "v1", answered 304 when the copy is current
//   /r0 ... /r5          redirects to the next, /r5 a stylesheet
//   /stall.js            half a body, then silence
// For the browser: /page.css (a rule and an @font-face naming /font.ttf), a
// real font, /pic.png, a 1x1 PNG, and /data.json, all "no-store" so that the browser's
// cache never answers for them. A second argument delays every answer by
// that many milliseconds. The log also tells the request's Sec-Fetch-Dest
// (the browser sends it; the host's own fetches do not).
'use strict';
const http = require('http');
const fs = require('fs');

const delay = Number(process.argv[3] || 0);
const pic = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
const browserFiles = {
  '/page.css': ['text/css', '@font-face{font-family:"Held";src:url(font.ttf)}\n#p{color:rgb(1, 2, 3);font-family:"Held"}\n'],
  '/pic.png': ['image/png', pic],
  '/data.json': ['application/json', '{"a":1}\n'],
  '/font.ttf': ['font/ttf', () => fs.readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf')],
};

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
  seen.push({path, inm: req.headers['if-none-match'] || '', dest: req.headers['sec-fetch-dest'] || ''});
  if (browserFiles[path] !== undefined) {
    const [type, body] = browserFiles[path];
    setTimeout(() => {
      res.writeHead(200, {'Content-Type': type, 'Cache-Control': 'no-store', 'Access-Control-Allow-Origin': '*'});
      res.end(typeof body === 'function' ? body() : body);
    }, delay);
  } else if (sheets[path] !== undefined) {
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
