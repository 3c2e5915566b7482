export function AuthPendingBanner({ onCancel }: { onCancel: () => void }) {
  return (
    <div className="auth-pending" role="status">
      <span>In your browser, click “Open Corvanta” to finish signing in.</span>
      <button type="button" className="text-button" onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}
