export function ConnectionCards() { return null; }
