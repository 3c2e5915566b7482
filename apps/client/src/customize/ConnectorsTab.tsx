export function ConnectorsTab() {
  return null;
}
