// The development profile of the client's build settings: the stand-in serves what that build
// expects to find.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const file = fileURLToPath(new URL("../../../config/build-settings.json", import.meta.url));

export const developmentSettings: { uploadHostPort: number } = JSON.parse(readFileSync(file, "utf8")).development;
