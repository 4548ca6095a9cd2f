// The peer of bench_dataroutes' reads: cheerio loads the same page and reads
// the first h1's trimmed text. Usage: node cheerio_read.js PAGE ITERATIONS
// Prints "peer_ms=<mean milliseconds per read>".
const fs = require('fs');
const cheerio = require('cheerio');

const [page, iterArg] = process.argv.slice(2);
const iterations = Number(iterArg || 10);
let value = null;
const t0 = process.hrtime.bigint();
for (let i = 0; i < iterations; i++) {
  // Each read takes the page from disk, as the site does.
  const $ = cheerio.load(fs.readFileSync(page, 'utf8'));
  value = JSON.stringify({t: $('h1').first().text().trim()});
}
const ms = Number(process.hrtime.bigint() - t0) / 1e6 / iterations;
if (value !== '{"t":"Title 1000000"}') {
  console.error('cheerio read ' + value);
  process.exit(1);
}
console.log('peer_ms=' + ms.toFixed(3));
