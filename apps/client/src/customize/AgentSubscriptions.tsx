export function AgentSubscriptions() {
  return null;
}
