// One set of lint rules for the interface (ui/), the backend stand-in
// (backend/) and the JavaScript that tests, benchmarks and builds them.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  {
    ignores: ["**/node_modules/", "**/dist/", "build/", "build-*/", ".local/"],
  },
  {
    files: [
      "ui/src/**/*.{ts,tsx}",
      "ui/*.ts",
      "ui/e2e/*.mjs",
      "ui/public/*.js",
      "backend/src/**/*.ts",
      "backend/test/**/*.ts",
      "bench/**/*.{mjs,ts}",
      "core/tests/desktop/*.mjs",
      "resilience/tests/desktop/*.mjs",
      "scripts/*.mjs",
      "eslint.config.js",
    ],
    extends: [js.configs.recommended, tseslint.configs.recommended],
    languageOptions: { globals: globals.node },
    rules: {
      // A leading underscore marks a value left out on purpose.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", ignoreRestSiblings: true }],
      // An empty catch ignores a failure that does not matter (a process that went away, a file not there yet).
      "no-empty": ["error", { allowEmptyCatch: true }],
    },
  },
  {
    files: ["ui/src/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      // An effect that leaves a value out of its dependencies on purpose says why, on the line before.
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    // Browser tests hand functions to the page to run there.
    files: ["ui/e2e/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    // The realtime worker runs as a worker of the web view.
    files: ["ui/public/*.js"],
    languageOptions: { globals: globals.worker },
  },
  {
    // The stand-in's contract tests drive a client and a browser page that know no table types.
    files: ["backend/test/**/*.ts"],
    rules: { "@typescript-eslint/no-explicit-any": "off" },
  },
);
