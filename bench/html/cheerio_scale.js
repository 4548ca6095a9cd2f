// The peer of bench_html_scale: cheerio loads a page once and runs one
// selector on it. Usage: node cheerio_scale.js NAME PAGE SELECTOR ITERATIONS
// Prints "<name>\t<selector>\t<mean ms>\t<matches>"; a run over two seconds
// is not repeated.
const fs = require('fs');
const cheerio = require('cheerio');

const [name, path, sel, iterArg] = process.argv.slice(2);
const iterations = Number(iterArg || 5);
const $ = cheerio.load(fs.readFileSync(path, 'utf8'));
let matches = 0;
const run = () => { matches = $(sel).length; };
let start = process.hrtime.bigint();
run();
let ms = Number(process.hrtime.bigint() - start) / 1e6;
if (ms <= 2000 && iterations > 1) {
  start = process.hrtime.bigint();
  for (let i = 0; i < iterations; i++) run();
  ms = Number(process.hrtime.bigint() - start) / 1e6 / iterations;
}
console.log(`${name}\t${sel}\t${ms.toFixed(3)}\t${matches}`);
