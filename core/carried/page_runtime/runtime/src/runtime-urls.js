// The runtime map the server puts into a served page records which hosted
// address each local runtime address replaced; a saved page must carry the
// hosted ones again.

// Reads the map block's text into local -> original. Entries whose members are
// missing or not strings are passed over; text that is no map gives an empty map.
// The map's deferred set holds the local addresses whose scripts serving
// gave defer and blocking="render" of its own (an entry's "deferred": true),
// its inlined set those whose scripts serving gave nomodule, having put
// their text into the page ("inlined": true): no save keeps either.
export function runtimeMapFromText(text) {
  const map = new Map();
  map.deferred = new Set();
  map.inlined = new Set();
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return map;
  }
  if (!value || typeof value !== "object" || !Array.isArray(value.entries)) return map;
  for (const e of value.entries) {
    if (e && typeof e.local === "string" && typeof e.original === "string" && !map.has(e.local)) {
      map.set(e.local, e.original);
      if (e.deferred === true) map.deferred.add(e.local);
      else if (e.inlined === true) map.inlined.add(e.local);
    }
  }
  return map;
}

// The attributes serving adds to a script it defers, and to one whose text
// it put into the page.
export const SERVING_DEFER_ATTRIBUTES = ["defer", "blocking"];
export const SERVING_INLINE_ATTRIBUTES = ["nomodule"];

// The attributes of el that are serving's, not the page's: those above when
// el is a script whose src the map marks deferred or inlined.
export function servingAttributes(el, map) {
  if (!map || el.localName !== "script") return [];
  const src = el.getAttribute("src");
  if (map.deferred && map.deferred.has(src)) return SERVING_DEFER_ATTRIBUTES;
  if (map.inlined && map.inlined.has(src)) return SERVING_INLINE_ATTRIBUTES;
  return [];
}

// The address to write for an attribute value: the original it stood for, or
// the value itself when the map does not name it.
export function originalAddress(value, map) {
  const original = map.get(value);
  return original === undefined ? value : original;
}
