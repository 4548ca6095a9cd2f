// An https server for the update tests: serves the files of a folder.
//   node feed_server.cjs CERT KEY ROOT
// Prints "port N" once listening. GET /name answers ROOT/name (404 when
// missing).
const https = require('https');
const fs = require('fs');
const path = require('path');
const [cert, key, root] = process.argv.slice(2);
const server = https.createServer({cert: fs.readFileSync(cert), key: fs.readFileSync(key)}, (req, res) => {
  const name = path.join(root, path.normalize(decodeURIComponent(req.url.split('?')[0])).replace(/^(\.\.[/\\])+/, ''));
  fs.readFile(name, (err, data) => {
    if (err) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {'Content-Length': data.length});
    res.end(data);
  });
});
server.listen(0, '127.0.0.1', () => console.log('port ' + server.address().port));
