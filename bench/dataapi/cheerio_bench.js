// The peer of bench_dataapi: cheerio loads the same page and reads the same
// data with the same selectors and text rules (trimmed texts, first match,
// attributes, the list of tag texts, elements in no-data regions left out).
// Usage: node cheerio_bench.js PAGE ITERATIONS JSON_OUT
// Prints "peer_ms=<mean milliseconds per read> items=<count>".
const fs = require('fs');
const cheerio = require('cheerio');

const [page, iterArg, jsonOut] = process.argv.slice(2);
const html = fs.readFileSync(page, 'utf8');
const iterations = Number(iterArg || 10);

// Script white space, as String.prototype.trim removes it.
const trim = (s) => s.trim();
const read = () => {
  const $ = cheerio.load(html);
  const visible = (i, el) => $(el).closest('[no-data]').length === 0;
  const firstText = ($ctx, sel) => {
    const m = $ctx.find(sel).filter(visible).first();
    return m.length ? trim(m.text()) : null;
  };
  const attr = ($el, name) => {
    const v = $el.attr(name);
    return v === undefined ? null : v;
  };
  const root = $.root();
  const time = root.find('time').filter(visible).first();
  return {
    title: firstText(root, 'h1'),
    count: firstText(root, '#count'),
    updated: time.length ? attr(time, 'datetime') : null,
    items: root.find('.item').filter(visible).map((i, el) => {
      const $el = $(el);
      const link = $el.find('a.link').filter(visible).first();
      return {
        name: firstText($el, '.name'),
        price: firstText($el, '.price'),
        sku: attr($el, 'data-sku'),
        link: link.length ? attr(link, 'href') : null,
        tags: $el.find('.tag').filter(visible).map((j, t) => trim($(t).text())).get(),
        desc: firstText($el, '.desc'),
      };
    }).get(),
  };
};
let data = read(); // warm-up
const start = process.hrtime.bigint();
for (let i = 0; i < iterations; i++) data = read();
const ms = Number(process.hrtime.bigint() - start) / 1e6 / iterations;
fs.writeFileSync(jsonOut, JSON.stringify(data) + '\n');
console.log(`peer_ms=${ms.toFixed(2)} items=${data.items.length}`);
