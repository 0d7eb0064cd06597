// Turns the built interface (ui/dist) into a C++ table of Brotli-compressed
// files: URL path -> compressed bytes, size and media type, sorted by path.
// Usage: node embed-assets.mjs <dist folder> <output .cpp>
// The output is rewritten only when it changes, so an unchanged interface
// does not rebuild the program.
import { brotliCompressSync, constants } from "node:zlib";
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync, mkdirSync } from "node:fs";
import { dirname, extname, join, relative, sep } from "node:path";

const [dist, output] = process.argv.slice(2);
if (!dist || !output) {
  console.error("usage: embed-assets.mjs <dist folder> <output .cpp>");
  process.exit(2);
}
if (!existsSync(join(dist, "index.html"))) {
  console.error(`embed-assets: ${dist}/index.html is missing; build the interface first (make ui)`);
  process.exit(1);
}

const mediaTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".webp": "image/webp",
  ".ico": "image/x-icon",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
  ".txt": "text/plain; charset=utf-8",
};

function walk(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

const files = walk(dist)
  .map((path) => ({ path, url: "/" + relative(dist, path).split(sep).join("/") }))
  .filter(({ url }) => !url.endsWith(".map"))
  .sort((a, b) => (Buffer.from(a.url) < Buffer.from(b.url) ? -1 : 1));

const lines = [
  "// Generated from the built interface by scripts/embed-assets.mjs. Do not edit.",
  '#include "core/shell/embedded_assets.h"',
  "",
  "namespace tallowin {",
  "namespace {",
  "",
];
const entries = [];
files.forEach(({ path, url }, i) => {
  const type = mediaTypes[extname(path).toLowerCase()];
  if (!type) {
    console.error(`embed-assets: no media type for ${url}`);
    process.exit(1);
  }
  const raw = readFileSync(path);
  const packed = brotliCompressSync(raw, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
  });
  const bytes = [];
  for (let at = 0; at < packed.length; at += 24) bytes.push("  " + [...packed.subarray(at, at + 24)].join(",") + ",");
  lines.push(`const unsigned char kAsset${i}[] = {`, ...bytes, "};");
  entries.push(`  {${JSON.stringify(url)}, ${JSON.stringify(type)}, kAsset${i}, sizeof(kAsset${i}), ${raw.length}},`);
});
lines.push(
  "",
  "const EmbeddedAsset kAssets[] = {",
  ...entries,
  "};",
  "",
  "}  // namespace",
  "",
  "std::span<const EmbeddedAsset> embedded_assets() { return kAssets; }",
  "",
  "}  // namespace tallowin",
  "",
);
const text = lines.join("\n");
mkdirSync(dirname(output), { recursive: true });
if (!existsSync(output) || readFileSync(output, "utf8") !== text) writeFileSync(output, text);
