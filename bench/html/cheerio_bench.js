// The peer of bench_html: cheerio loads the same page and runs the same
// selector. Usage: node cheerio_bench.js PAGE SELECTOR ITERATIONS
// Prints "peer_ms=<mean milliseconds per run> matches=<count>".
const fs = require('fs');
const cheerio = require('cheerio');

const [page, selector, iterArg] = process.argv.slice(2);
const html = fs.readFileSync(page, 'utf8');
const iterations = Number(iterArg || 10);
let matches = 0;
const run = () => {
  const $ = cheerio.load(html);
  matches = $(selector).length;
};
run(); // warm-up
const start = process.hrtime.bigint();
for (let i = 0; i < iterations; i++) run();
const ms = Number(process.hrtime.bigint() - start) / 1e6 / iterations;
console.log(`peer_ms=${ms.toFixed(2)} matches=${matches}`);
