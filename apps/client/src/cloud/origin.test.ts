import { expect, it } from "vitest";
import { parseOrigin } from "./origin";

it.each([
  ["https://app.corvanta.com", "https://app.corvanta.com"],
  ["https://app.corvanta.com/", "https://app.corvanta.com"],
  ["https://app.corvanta.com:8443", "https://app.corvanta.com:8443"],
  ["http://127.0.0.1:8787", "http://127.0.0.1:8787"],
  ["http://localhost:8787/", "http://localhost:8787"],
  ["http://app.corvanta.com", null],
  ["https://app.corvanta.com/api", null],
  ["https://app.corvanta.com/?x=1", null],
  ["https://app.corvanta.com/#x", null],
  ["https://user:pw@app.corvanta.com", null],
  ["ftp://app.corvanta.com", null],
  ["app.corvanta.com", null],
])("the configured origin %s serialises to %s", (text, origin) => {
  expect(parseOrigin(text)).toBe(origin);
});
